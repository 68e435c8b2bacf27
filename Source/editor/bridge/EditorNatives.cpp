/*
 * Answers the page's native calls from one table that pairs each page-visible name with a member
 * function; getNames, addTo and invoke all walk that table, so a new native needs one row there
 * and a declaration. Handlers that need arguments read them by position and fall back when too few
 * arrive or the preset manager is null, then call the completion once with a plain value or a
 * small object built by makeObject. Effects on the editor go through the optional hooks, settings
 * through writeUiSetting and loadUiSettings, presets through the manager and undo through the
 * processor.
 */
#include "EditorNatives.h"

#include "FolderOpener.h"
#include "PresetFile.h"
#include "PresetFolder.h"
#include "UiSettings.h"
#include "Version.h"

#include <cmath>

namespace
{
    using Method = void (EditorNatives::*) (const EditorNatives::Arguments&, const EditorNatives::Completion&);

    // One row of the table: a string literal that lives for the whole program, and the member that
    // answers a call by that name.
    struct NativeEntry
    {
        const char* name;
        Method method;
    };

    // The row order here is the order getNames reports and addTo registers in; invoke takes the
    // first row whose name matches.
    const NativeEntry natives[] {
        { "setEditorSize",      &EditorNatives::setEditorSize },
        { "getBuildInfo",       &EditorNatives::getBuildInfo },
        { "getUiSettings",      &EditorNatives::getUiSettings },
        { "setUiSetting",       &EditorNatives::setUiSetting },
        { "getPresetList",      &EditorNatives::getPresetList },
        { "refreshPresets",     &EditorNatives::refreshPresets },
        { "loadPreset",         &EditorNatives::loadPreset },
        { "loadAdjacent",       &EditorNatives::loadAdjacent },
        { "savePreset",         &EditorNatives::savePreset },
        { "deletePreset",       &EditorNatives::deletePreset },
        { "renamePreset",       &EditorNatives::renamePreset },
        { "setFavorite",        &EditorNatives::setFavorite },
        { "revealPresetFolder", &EditorNatives::revealPresetFolder },
        { "setPresetFilter",    &EditorNatives::setPresetFilter },
        { "setKeyboardOwner",   &EditorNatives::setKeyboardOwner },
        { "undoMark",           &EditorNatives::undoMark },
        { "undo",               &EditorNatives::undo },
        { "redo",               &EditorNatives::redo },
        { "getUndoState",       &EditorNatives::getUndoState }
    };

    // Sets the properties in list order on a new object; the returned var holds it by reference
    // count, so nothing here deletes it.
    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* object = new juce::DynamicObject();

        for (const auto& [key, value] : members)
            object->setProperty (key, value);

        return juce::var (object);
    }
}

// Only a reference to the processor is kept, so it must outlive this object; presets may be null
// and any hook may be empty, and each native checks before use.
EditorNatives::EditorNatives (DrumvaneVoveAudioProcessor& p, obrun::PresetManager* manager, EditorHooks h)
    : processor (p), presets (manager), hooks (std::move (h))
{
}

std::optional<int> EditorNatives::clampEditorSize (const juce::var& size)
{
    if (size.isString())
    {
        // A text counts by its leading integer, as the framework's var rules read a text as an
        // integer ("1e9" is 1, "1100px" is 1100, "wide" is 0). The digits are gathered here only
        // as far as they can matter: the framework's own reading wraps a long run around.
        const auto text = size.toString();
        // Leading whitespace is skipped before the sign, so " 900" counts as 900.
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (negative)
            ++p;

        int value = 0;

        // Each step is capped at maxEditorSize + 1, so value stays at most 2401 and value * 10 + 9
        // never leaves the int range: "99999999999" stops climbing at 2401 and clamps to 2400.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = juce::jmin (value * 10 + (int) (*p - '0'), maxEditorSize + 1);

        // A minus sign or a text with no digits ends below the minimum: "-50" and "wide" both give
        // 320, "1100px" gives 1100.
        return juce::jlimit (minEditorSize, maxEditorSize, negative ? -value : value);
    }

    // Every other kind is read as a double, so an empty value or false becomes 0 and clamps to
    // 320.
    const auto value = static_cast<double> (size);

    // Infinite and NaN values are turned down rather than clamped, and setEditorSize then leaves
    // the size alone.
    if (! std::isfinite (value))
        return std::nullopt;

    // Clamped while still a double: converting one beyond the int range is undefined.
    return (int) juce::jlimit ((double) minEditorSize, (double) maxEditorSize, value);
}

// Read straight from the table, so no name can be listed that addTo does not register.
juce::StringArray EditorNatives::getNames()
{
    juce::StringArray names;

    for (const auto& n : natives)
        names.add (n.name);

    return names;
}

// Each lambda captures this and the member pointer, so this object must outlive any web view built
// from the returned options; the caller's options are copied, not changed.
juce::WebBrowserComponent::Options EditorNatives::addTo (const juce::WebBrowserComponent::Options& options)
{
    auto result = options;

    for (const auto& n : natives)
        result = result.withNativeFunction (n.name, [this, method = n.method] (const Arguments& args, Completion done)
                                                    {
                                                        (this->*method) (args, done);
                                                    });

    return result;
}

// Linear search over the same table the web view uses, so a caller reaches exactly the handler the
// page would; an unknown name returns before done is touched.
bool EditorNatives::invoke (const juce::String& name, const Arguments& args, const Completion& done)
{
    for (const auto& n : natives)
    {
        if (name == n.name)
        {
            (this->*n.method) (args, done);
            return true;
        }
    }

    return false;
}

// Built afresh from the processor at each call, so undo, redo, getUndoState and the undoMark event
// all report the history as it stands after the step.
juce::var EditorNatives::buildUndoState()
{
    return makeObject ({ { "canUndo", processor.canUndo() },
                         { "canRedo", processor.canRedo() } });
}

//==============================================================================
void EditorNatives::setEditorSize (const Arguments& args, const Completion& done)
{
    // With fewer than two arguments or no resize hook nothing is resized, yet the page still gets
    // its empty answer below.
    if (args.size() >= 2 && hooks.applyEditorSizeLater != nullptr)
    {
        // Both sides are clamped on their own: ("5000", 200) becomes 2400 by 320.
        const auto width = clampEditorSize (args[0]);
        const auto height = clampEditorSize (args[1]);

        // A size that is no number at all says nothing about the one wanted: the editor keeps its own.
        if (width.has_value() && height.has_value())
            hooks.applyEditorSizeLater (*width, *height);
    }

    done ({});
}

// The answer is an object with the version text and the build stamp.
void EditorNatives::getBuildInfo (const Arguments&, const Completion& done)
{
    done (makeObject ({ { "version", Version::string },
                        { "stamp", Version::buildStamp() } }));
}

void EditorNatives::getUiSettings (const Arguments&, const Completion& done)
{
    done (loadUiSettings());
}

void EditorNatives::setUiSetting (const Arguments& args, const Completion& done)
{
    // The key is taken as text, so a number key 3 is stored under "3"; an empty text is turned
    // down by writeUiSetting.
    if (args.size() >= 2)
    {
        const auto key = args[0].toString();
        const auto result = writeUiSetting (key, args[1]);

        // The theme reaches the editor whatever became of the write, so it follows the page for
        // this session; only the exact value "white" selects the white background.
        if (key == "theme" && hooks.applyThemeLater != nullptr)
            hooks.applyThemeLater (args[1].toString() == "white");

        // The page learns of a value the file could never give back; a failed disk write is
        // not its business.
        if (result == UiSettingWrite::refused)
            return done (false);
    }

    done ({});
}

// Without a manager the page gets an undefined value instead of a preset state.
void EditorNatives::getPresetList (const Arguments&, const Completion& done)
{
    done (presets != nullptr ? presets->buildPresetStateVar() : juce::var());
}

void EditorNatives::refreshPresets (const Arguments&, const Completion& done)
{
    if (presets == nullptr)
        return done ({});

    // The folder is rescanned only when it changed; the answer is the full state either way.
    presets->refreshIfFolderChanged();
    done (presets->buildPresetStateVar());
}

void EditorNatives::loadPreset (const Arguments& args, const Completion& done)
{
    // The checks short-circuit, so a null manager or a missing argument answers false without
    // calling the manager.
    done (presets != nullptr && args.size() >= 1 && presets->loadPresetByUuid (args[0].toString()));
}

void EditorNatives::loadAdjacent (const Arguments& args, const Completion& done)
{
    // The argument is read as an int step; the answer is true whether or not a step was taken.
    if (presets != nullptr && args.size() >= 1)
        presets->stepPreset ((int) args[0]);

    done (true);
}

void EditorNatives::savePreset (const Arguments& args, const Completion& done)
{
    // The first two arguments are required; anything shorter answers {"ok": false} with no error
    // text.
    if (presets == nullptr || args.size() < 2)
        return done (makeObject ({ { "ok", false } }));

    // Tags, description and author are optional trailing arguments, taken by position; tags arrive
    // as one text and are split by parseTagList.
    const auto tags = args.size() >= 3 ? obrun::parseTagList (args[2].toString()) : juce::StringArray();
    const auto description = args.size() >= 4 ? args[3].toString() : juce::String();
    const auto author = args.size() >= 5 ? args[4].toString() : juce::String();

    const auto result = presets->saveUserPreset (args[0].toString(), args[1].toString(), tags, description, author);

    if (result.wasOk())
        return done (makeObject ({ { "ok", true } }));

    // The manager's error message goes to the page beside ok false.
    done (makeObject ({ { "ok", false }, { "error", result.getErrorMessage() } }));
}

void EditorNatives::deletePreset (const Arguments& args, const Completion& done)
{
    done (presets != nullptr && args.size() >= 1 && presets->deleteUserPreset (args[0].toString()));
}

void EditorNatives::renamePreset (const Arguments& args, const Completion& done)
{
    done (presets != nullptr && args.size() >= 2 && presets->renameUserPreset (args[0].toString(), args[1].toString()));
}

void EditorNatives::setFavorite (const Arguments& args, const Completion& done)
{
    // The second argument is read as a bool; the answer is true even when nothing was set.
    if (presets != nullptr && args.size() >= 2)
        presets->setFavourite (args[0].toString(), (bool) args[1]);

    done (true);
}

void EditorNatives::revealPresetFolder (const Arguments&, const Completion& done)
{
    // The folder is made when missing; success is judged afterwards by isDirectory, not by
    // createDirectory's result.
    const auto folder = obrun::presetsFolder ("OBRUN", "Drumvane Vove");
    folder.createDirectory();
    done (folder.isDirectory() && openFolderInFileBrowser (folder));
}

void EditorNatives::setPresetFilter (const Arguments& args, const Completion& done)
{
    // Without a manager or an argument the filter stays as it is and the answer is empty.
    if (presets == nullptr || args.size() < 1)
        return done ({});

    presets->setFilter (obrun::PresetFilter::fromVar (args[0]));
    done (presets->buildPresetStateVar());
}

void EditorNatives::setKeyboardOwner (const Arguments& args, const Completion& done)
{
    // A missing argument hands the keyboard back to the page, as false does.
    const bool pluginOwnsKeyboard = args.size() >= 1 && (bool) args[0];

    if (hooks.setKeyboardOwner != nullptr)
        hooks.setKeyboardOwner (pluginOwnsKeyboard);

    done ({});
}

void EditorNatives::undoMark (const Arguments&, const Completion& done)
{
    // The event tells the page the new state even though this answer is empty; it is sent only
    // when a hook is set.
    processor.markUndo();

    if (hooks.emitEvent != nullptr)
        hooks.emitEvent ("undoState", buildUndoState());

    done ({});
}

void EditorNatives::undo (const Arguments&, const Completion& done)
{
    // The answer carries the state after the step, so the page's buttons can follow without
    // another call.
    processor.undo();
    done (buildUndoState());
}

void EditorNatives::redo (const Arguments&, const Completion& done)
{
    processor.redo();
    done (buildUndoState());
}

void EditorNatives::getUndoState (const Arguments&, const Completion& done)
{
    done (buildUndoState());
}
