#pragma once

#include "DrumvaneVoveAudioProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <optional>

/** The native functions the page calls: presets, undo and redo, UI settings, the editor's size,
    keyboard ownership and the build information.

    Each native takes the page's arguments and a completion, which it calls exactly once before
    it returns. They are plain methods so that they can be run without a web view; the editor
    registers them on its web view options with addTo().
*/
class EditorNatives
{
public:
    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    /** What the natives change in the editor. Any of them may be empty. */
    struct EditorHooks
    {
        /** Resizes the editor after the answer (posted; clamped values). */
        std::function<void (int width, int height)> applyEditorSizeLater;

        /** Switches the editor's background after the answer (posted). */
        std::function<void (bool white)> applyThemeLater;

        /** Records who owns the keyboard and runs the keyboard hand-back. */
        std::function<void (bool pluginOwnsKeyboard)> setKeyboardOwner;

        /** Sends an event to the page while the browser is visible. */
        std::function<void (const juce::Identifier& eventId, const juce::var& payload)> emitEvent;
    };

    /** The preset manager may be null: the preset natives then give their fallback answers. */
    EditorNatives (DrumvaneVoveAudioProcessor& processor, obrun::PresetManager* presetManager, EditorHooks hooks);

    /** The 19 native names in registration order. */
    static juce::StringArray getNames();

    /** Registers every native on the options, in registration order. */
    juce::WebBrowserComponent::Options addTo (const juce::WebBrowserComponent::Options& options);

    /** Runs the native of that name as a page call would. False, without calling the completion,
        for a name that is not one of the natives. */
    bool invoke (const juce::String& name, const Arguments& args, const Completion& done);

    /** {"canUndo", "canRedo"} of the processor's history. */
    juce::var buildUndoState();

    //==============================================================================
    void setEditorSize (const Arguments&, const Completion&);
    void getBuildInfo (const Arguments&, const Completion&);
    void getUiSettings (const Arguments&, const Completion&);
    void setUiSetting (const Arguments&, const Completion&);
    void getPresetList (const Arguments&, const Completion&);
    void refreshPresets (const Arguments&, const Completion&);
    void loadPreset (const Arguments&, const Completion&);
    void loadAdjacent (const Arguments&, const Completion&);
    void savePreset (const Arguments&, const Completion&);
    void deletePreset (const Arguments&, const Completion&);
    void renamePreset (const Arguments&, const Completion&);
    void setFavorite (const Arguments&, const Completion&);
    void revealPresetFolder (const Arguments&, const Completion&);
    void setPresetFilter (const Arguments&, const Completion&);
    void setKeyboardOwner (const Arguments&, const Completion&);
    void undoMark (const Arguments&, const Completion&);
    void undo (const Arguments&, const Completion&);
    void redo (const Arguments&, const Completion&);
    void getUndoState (const Arguments&, const Completion&);

    /** Smallest and largest editor width and height. */
    static constexpr int minEditorSize = 320, maxEditorSize = 2400;

    /** A width or height from the page or the settings file as the editor takes it, clamped to
        minEditorSize..maxEditorSize: a text by its leading integer (0 when it has none), a number
        while still a double, so that no value is out of the int range. Empty for an infinite or
        NaN number. */
    static std::optional<int> clampEditorSize (const juce::var& size);

private:
    DrumvaneVoveAudioProcessor& processor;
    obrun::PresetManager* const presets;
    EditorHooks hooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorNatives)
};
