/*
 * Tests EditorNatives, the set of named functions a page calls through invoke, each answering
 * through a callback. Every test gets a new processor and natives wired to its preset manager and
 * to EditorRecord hooks, which log size, theme, keyboard-owner and event requests instead of
 * touching an editor. The settings file is deleted before and after each test, and the presets
 * folder after it. The call helper expects invoke to accept the name and answer exactly once
 * before returning, and answers are compared as one-line JSON or "void". Row tables cover missing,
 * malformed and out-of-range arguments.
 */
#include "EditorNatives.h"
#include "FakeFolderOpener.h"
#include "ParamID.h"
#include "PresetFolder.h"
#include "PresetTestSupport.h"
#include "UiSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

namespace
{
    // Counts answers, so a native that answers twice or never fails in call.
    struct Answer
    {
        int calls = 0;
        juce::var value;

        /** "void" for an empty answer, else its one-line JSON. */
        juce::String text() const    { return value.isVoid() ? juce::String ("void") : juce::JSON::toString (value, true); }
    };

    /** What the natives asked of the editor. */
    struct EditorRecord
    {
        // Each hook call is appended, so tests check both what was requested and how many times.
        juce::Array<juce::Point<int>> sizes;
        juce::Array<bool> themes, keyboardOwners;
        juce::StringArray events;
        juce::Array<juce::var> payloads;

        // The lambdas capture this, so the record must outlive any natives built from these hooks;
        // the fixture declares it before natives for that reason.
        EditorNatives::EditorHooks hooks()
        {
            EditorNatives::EditorHooks h;
            h.applyEditorSizeLater = [this] (int w, int h2) { sizes.add ({ w, h2 }); };
            h.applyThemeLater = [this] (bool white) { themes.add (white); };
            h.setKeyboardOwner = [this] (bool owns) { keyboardOwners.add (owns); };
            h.emitEvent = [this] (const juce::Identifier& id, const juce::var& payload)
            {
                events.add (id.toString());
                payloads.add (payload);
            };
            return h;
        }
    };

    class EditorNativesTest : public ::testing::Test
    {
    protected:
        // Removing the settings file first keeps an earlier run's values out of getUiSettings and
        // out of the checks that the file was never written.
        void SetUp() override
        {
            uiSettingsFile().deleteFile();
            processor = std::make_unique<DrumvaneVoveAudioProcessor>();
            natives = std::make_unique<EditorNatives> (*processor, &processor->getPresetManager(), record.hooks());
        }

        // Natives are released before the processor they reference; the folder cleanup runs last
        // so every test starts from a missing folder.
        void TearDown() override
        {
            natives.reset();
            processor.reset();
            presettest::pumpMessages (20);
            uiSettingsFile().deleteFile();
            obrun::presetsFolder ("OBRUN", "Drumvane Vove").deleteRecursively();
        }

        static Answer call (EditorNatives& n, const juce::String& name, const juce::Array<juce::var>& args = {})
        {
            Answer a;
            // The answer lambda captures a by reference, and the count is checked right after
            // invoke, so an answer deferred past the return counts as none.
            EXPECT_TRUE (n.invoke (name, args, [&a] (juce::var v) { ++a.calls; a.value = v; }));
            EXPECT_EQ (a.calls, 1) << name << " must answer exactly once, before it returns";
            return a;
        }

        Answer call (const juce::String& name, const juce::Array<juce::var>& args = {})    { return call (*natives, name, args); }

        obrun::PresetManager& presets()    { return processor->getPresetManager(); }

        juce::RangedAudioParameter& parameter (const char* id)    { return *processor->getValueTreeState().getParameter (id); }

        std::unique_ptr<DrumvaneVoveAudioProcessor> processor;
        EditorRecord record;
        std::unique_ptr<EditorNatives> natives;
    };

    struct Row
    {
        const char* name;
        juce::Array<juce::var> args;
        const char* expected;
    };
}

// Exactly nineteen names, in this order; a name not in the list makes invoke return false without
// calling back.
TEST_F (EditorNativesTest, RegistersTheNineteenNativesOnce)
{
    const auto names = EditorNatives::getNames();
    EXPECT_EQ (names, juce::StringArray ({ "setEditorSize", "getBuildInfo", "getUiSettings", "setUiSetting",
                                           "getPresetList", "refreshPresets", "loadPreset", "loadAdjacent",
                                           "savePreset", "deletePreset", "renamePreset", "setFavorite",
                                           "revealPresetFolder", "setPresetFilter", "setKeyboardOwner",
                                           "undoMark", "undo", "redo", "getUndoState" }));

    bool called = false;
    // The British spelling is not registered, only "setFavorite".
    EXPECT_FALSE (natives->invoke ("setFavourite", {}, [&] (juce::var) { called = true; }));
    EXPECT_FALSE (called);
}

// Without a preset manager, the list, refresh and filter natives answer void, load, delete and
// rename answer false, adjacent and favourite answer true, and save answers {"ok": false}; neither
// the processor's preset state nor any file changes.
TEST_F (EditorNativesTest, FallbacksWithoutAPresetManager)
{
    EditorNatives alone (*processor, nullptr, record.hooks());

    const Row rows[] {
        { "getPresetList",   {},                    "void" },
        { "refreshPresets",  {},                    "void" },
        { "setPresetFilter", { juce::var() },       "void" },
        { "loadPreset",      { "factory-x" },       "false" },
        { "deletePreset",    { "factory-x" },       "false" },
        { "renamePreset",    { juce::var ("a"), "b" },          "false" },
        { "loadAdjacent",    { 1 },                 "true" },
        { "setFavorite",     { juce::var ("a"), juce::var (true) },         "true" },
        { "savePreset",      { juce::var ("Name"), "Cat" },     "{\"ok\": false}" },
    };

    const auto stateBefore = processor->getPresetState();

    for (const auto& row : rows)
        EXPECT_EQ (call (alone, row.name, row.args).text(), row.expected) << row.name;

    EXPECT_TRUE (processor->getPresetState().isEquivalentTo (stateBefore));
    EXPECT_FALSE (obrun::presetsFolder ("OBRUN", "Drumvane Vove").getChildFile ("Name.preset").exists());
}

// With too few arguments, each native gives the same answer as without a manager and has no
// effect: no notification, the same current preset, no favourites, no editor hook calls and no
// settings file.
TEST_F (EditorNativesTest, TooFewArgumentsChangeNothing)
{
    presettest::pumpMessages (20);
    int notifications = 0;
    presets().onStateChanged = [&] { ++notifications; };
    const auto currentBefore = presets().getCurrentUuid();

    const Row rows[] {
        { "loadPreset",      {},              "false" },
        { "deletePreset",    {},              "false" },
        { "renamePreset",    { "x" },         "false" },
        { "loadAdjacent",    {},              "true" },
        { "setFavorite",     { "x" },         "true" },
        { "savePreset",      { "Only" },      "{\"ok\": false}" },
        { "setPresetFilter", {},              "void" },
        { "setEditorSize",   { 1200 },        "void" },
        { "setUiSetting",    { "theme" },     "void" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (call (row.name, row.args).text(), row.expected) << row.name;

    // Messages are pumped so that any delayed state notification would have arrived before it is
    // counted.
    presettest::pumpMessages (100);
    EXPECT_EQ (notifications, 0);
    EXPECT_EQ (presets().getCurrentUuid(), currentBefore);
    EXPECT_TRUE (presets().getFavourites().empty());
    EXPECT_TRUE (record.sizes.isEmpty());
    EXPECT_TRUE (record.themes.isEmpty());
    EXPECT_FALSE (uiSettingsFile().exists());
}

// Preset natives answer with the manager's results; list and refresh both answer the full state
// var.
TEST_F (EditorNativesTest, PresetNativesAnswerWithTheManagersResults)
{
    presettest::pumpMessages (20);
    int notifications = 0;
    presets().onStateChanged = [&] { ++notifications; };

    const auto stateText = [this] { return juce::JSON::toString (presets().buildPresetStateVar(), true); };
    EXPECT_EQ (call ("getPresetList").text(), stateText());
    EXPECT_EQ (call ("refreshPresets").text(), stateText());

    const auto& first = presets().getEntries().front();
    EXPECT_EQ (call ("loadPreset", { first.uuid }).text(), "true");
    EXPECT_EQ (presets().getCurrentUuid(), first.uuid);
    EXPECT_EQ (call ("loadPreset", { "no-such-uuid" }).text(), "false");

    // An empty name is refused with the manager's error text.
    EXPECT_EQ (call ("savePreset", { juce::var (""), "Essentials" }).text(), "{\"ok\": false, \"error\": \"Invalid name\"}");
    // Save arguments are name, category, a tag text, description and author; the tag text is split
    // at commas, trimmed, with empty pieces dropped, so " deep ,, long " gives "deep" and "long".
    EXPECT_EQ (call ("savePreset", { juce::var ("My Rumble"), "Mine", " deep ,, long ", "words", "Me" }).text(), "{\"ok\": true}");

    const auto saved = presets().getCurrentUuid();
    const auto index = presets().indexOfUuid (saved);
    ASSERT_GE (index, 0);
    const auto& entry = presets().getEntries()[(size_t) index];
    EXPECT_EQ (entry.name, "My Rumble");
    EXPECT_EQ (entry.category, "Mine");
    EXPECT_EQ (entry.tags, juce::StringArray ({ "deep", "long" }));
    EXPECT_EQ (entry.description, "words");
    EXPECT_EQ (entry.author, "Me");

    EXPECT_EQ (call ("setFavorite", { juce::var (saved), juce::var (true) }).text(), "true");
    EXPECT_EQ (presets().getFavourites().count (saved), 1u);
    EXPECT_EQ (call ("renamePreset", { juce::var (saved), juce::var ("Renamed") }).text(), "true");
    // The first listed entry refuses rename and delete, while the newly saved preset accepts both.
    EXPECT_EQ (call ("renamePreset", { juce::var (first.uuid), juce::var ("Factory Rename") }).text(), "false");
    EXPECT_EQ (call ("deletePreset", { first.uuid }).text(), "false");
    EXPECT_EQ (call ("deletePreset", { saved }).text(), "true");
    EXPECT_EQ (presets().indexOfUuid (saved), -1);

    EXPECT_EQ (call ("loadAdjacent", { 1 }).text(), "true");
    EXPECT_FALSE (presets().getCurrentUuid().isEmpty());

    presettest::pumpMessages (100);
    // Load, save, favourite, rename, delete and step each change selection or list, so at least
    // five notifications arrive.
    EXPECT_GE (notifications, 5) << "every change of selection or list notifies";
}

// A filter change answers the whole new state, with the filter inside it, and does not fire
// onStateChanged.
TEST_F (EditorNativesTest, FilterChangeAnswersTheNewStateWithoutNotifying)
{
    presettest::pumpMessages (20);
    int notifications = 0;
    presets().onStateChanged = [&] { ++notifications; };

    auto* filter = new juce::DynamicObject();
    filter->setProperty ("source", "user");
    const auto answer = call ("setPresetFilter", { juce::var (filter) });

    EXPECT_EQ (answer.value["filter"]["source"].toString(), "user");
    EXPECT_EQ (answer.text(), juce::JSON::toString (presets().buildPresetStateVar(), true));
    EXPECT_EQ (presets().getFilter().source, "user");
    EXPECT_TRUE (presets().getCycle().empty()) << "no user presets pass";

    presettest::pumpMessages (150);
    EXPECT_EQ (notifications, 0) << "a filter change is answered, not sent as \"presetState\"";

    // A filter that is no object resets the filter.
    EXPECT_EQ (call ("setPresetFilter", { "nonsense" }).value["filter"]["source"].toString(), "");
}

// Undo state follows the history: undoMark sends one "undoState" event, a parameter edit after the
// mark enables undo, undo and redo move the value and answer the new state, and a redo with
// nothing left changes nothing.
TEST_F (EditorNativesTest, UndoAnswersFollowTheHistory)
{
    EXPECT_EQ (call ("getUndoState").text(), "{\"canUndo\": false, \"canRedo\": false}");
    EXPECT_EQ (call ("undo").text(), "{\"canUndo\": false, \"canRedo\": false}");

    EXPECT_EQ (call ("undoMark").text(), "void");
    ASSERT_EQ (record.events, juce::StringArray ({ "undoState" }));
    EXPECT_EQ (juce::JSON::toString (record.payloads[0], true), "{\"canUndo\": false, \"canRedo\": false}");
    EXPECT_EQ (call ("getUndoState").text(), "{\"canUndo\": false, \"canRedo\": false}") << "nothing changed since the mark";

    auto& mix = parameter (ParamID::mixLvl);
    const auto original = mix.getValue();
    // The new value is chosen on the far side of 0.5 from the current one, so the edit is always a
    // real change.
    mix.setValueNotifyingHost (original < 0.5f ? 0.9f : 0.1f);
    const auto edited = mix.getValue();
    EXPECT_EQ (call ("getUndoState").text(), "{\"canUndo\": true, \"canRedo\": false}");

    EXPECT_EQ (call ("undo").text(), "{\"canUndo\": false, \"canRedo\": true}");
    EXPECT_FLOAT_EQ (mix.getValue(), original);

    EXPECT_EQ (call ("redo").text(), "{\"canUndo\": true, \"canRedo\": false}");
    EXPECT_FLOAT_EQ (mix.getValue(), edited);

    EXPECT_EQ (call ("redo").text(), "{\"canUndo\": true, \"canRedo\": false}");
    EXPECT_EQ (record.events.size(), 1) << "only undoMark sends \"undoState\"";
}

// setEditorSize clamps each side to 320..2400 and ignores extra arguments; a double is truncated
// (640.9 gives 640), a text is read by its leading integer after leading spaces (" 1100px" gives
// 1100, "1e9" gives 1, then 320), and text with no number clamps to 320.
TEST_F (EditorNativesTest, EditorSizeThemeAndKeyboardReachTheEditor)
{
    const Row sizes[] {
        { "setEditorSize", { juce::var (100), juce::var (5000) },          "320x2400" },
        { "setEditorSize", { juce::var ("1200"), "700" },      "1200x700" },
        { "setEditorSize", { juce::var (640.9), juce::var (-3), juce::var (7) },       "640x320" },
        // A text counts by its leading integer.
        { "setEditorSize", { juce::var ("wide"), "1e9" },      "320x320" },
        { "setEditorSize", { juce::var (" 1100px"), "-700" },  "1100x320" },
        { "setEditorSize", { juce::var ("2399.9"), "99999999999999999999999" },   "2399x2400" },
        { "setEditorSize", { juce::var ("4294967616"), "Infinity" },              "2400x320" },

        // Beyond the int range: clamped like any other size, never converted first.
        { "setEditorSize", { juce::var (1e10), juce::var (700) },          "2400x700" },
        { "setEditorSize", { juce::var (-1e10), juce::var (1e18) },        "320x2400" },
        { "setEditorSize", { juce::var (2147483648.0), juce::var (-2147483649.0) }, "2400x320" },
        { "setEditorSize", { juce::var ((juce::int64) 1 << 40), juce::var (1.0e308) }, "2400x2400" },

        // No number at all: the editor keeps the size it has.
        { "setEditorSize", { juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var (700) }, "none" },
        { "setEditorSize", { juce::var (900), juce::var (std::numeric_limits<double>::infinity()) }, "none" },
        { "setEditorSize", { juce::var (-std::numeric_limits<double>::infinity()), juce::var (700) }, "none" },
    };

    // Each row must produce at most one resize request and answer void.
    for (const auto& row : sizes)
    {
        SCOPED_TRACE (juce::JSON::toString (juce::var (row.args), true));
        record.sizes.clear();
        EXPECT_EQ (call (row.name, row.args).text(), "void");
        ASSERT_LE (record.sizes.size(), 1);
        EXPECT_EQ (record.sizes.isEmpty() ? juce::String ("none")
                                          : juce::String (record.sizes[0].x) + "x" + juce::String (record.sizes[0].y), row.expected);
    }

    EXPECT_FALSE (uiSettingsFile().exists()) << "the size is stored by the editor once it resized";

    // Theme values are compared case-sensitively: "WHITE" gives false and "white" gives true; an
    // unknown key is stored without any theme call.
    EXPECT_EQ (call ("setUiSetting", { juce::var ("theme"), "WHITE" }).text(), "void");
    EXPECT_EQ (call ("setUiSetting", { juce::var ("theme"), "white" }).text(), "void");
    EXPECT_EQ (call ("setUiSetting", { juce::var ("myOwnKey"), juce::var (5) }).text(), "void");
    EXPECT_EQ (record.themes, juce::Array<bool> ({ false, true }));

    // A value the file could never give back is refused, and the page told so.
    EXPECT_EQ (call ("setUiSetting", { juce::var ("uiScale"), juce::var (std::numeric_limits<double>::infinity()) }).text(), "false");
    EXPECT_EQ (call ("setUiSetting", { juce::var (""), juce::var (1) }).text(), "false");
    // A large but finite int64 is accepted and read back as 1e18.
    EXPECT_EQ (call ("setUiSetting", { juce::var ("uiScale"), juce::var ((juce::int64) 1000000000000000000LL) }).text(), "void");

    const auto settings = call ("getUiSettings").value;
    EXPECT_EQ (settings["theme"].toString(), "white");
    EXPECT_EQ ((int) settings["myOwnKey"], 5);
    EXPECT_DOUBLE_EQ ((double) settings["uiScale"], 1.0e18);

    // With no argument the keyboard owner is false; otherwise only the first argument counts.
    EXPECT_EQ (call ("setKeyboardOwner").text(), "void");
    EXPECT_EQ (call ("setKeyboardOwner", { true }).text(), "void");
    EXPECT_EQ (call ("setKeyboardOwner", { juce::var (false), juce::var (true) }).text(), "void");
    EXPECT_EQ (record.keyboardOwners, juce::Array<bool> ({ false, true, false }));
}

// Build info has the version first and a stamp of month abbreviation, space-padded day, four-digit
// year and hh:mm:ss time.
TEST_F (EditorNativesTest, BuildInfoCarriesTheVersionAndTheBuildStamp)
{
    const auto info = call ("getBuildInfo");
    EXPECT_EQ (info.value["version"].toString(), "1.0.3");

    const auto stamp = info.value["stamp"].toString().toStdString();
    EXPECT_TRUE (std::regex_match (stamp, std::regex ("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << stamp;
    EXPECT_TRUE (info.text().startsWith ("{\"version\": ")) << "members in order";
}

// Reveal creates a missing folder and runs the opener with "1" and the folder path; it answers
// false when no opener can be found, or when a file sits where the folder belongs, and then runs
// nothing.
TEST_F (EditorNativesTest, RevealPresetFolderCreatesAndOpensIt)
{
    const auto folder = obrun::presetsFolder ("OBRUN", "Drumvane Vove");

    {
        // Each block builds its own opener object, whose lifetime bounds one case.
        FakeFolderOpener opener;
        folder.deleteRecursively();

        EXPECT_EQ (call ("revealPresetFolder").text(), "true");
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray ("1", folder.getFullPathName()));

        // Also without a preset manager: the folder is all it needs.
        opener.record().deleteFile();
        // Empty hooks are enough here, because reveal uses none of them.
        EditorNatives alone (*processor, nullptr, {});
        EXPECT_EQ (call (alone, "revealPresetFolder").text(), "true");
        EXPECT_EQ (opener.waitForArguments().size(), 2);
    }

    {
        FakeFolderOpener restoresPath;
        FakeFolderOpener::hideAllOpeners();
        EXPECT_EQ (call ("revealPresetFolder").text(), "false");
    }

    {
        FakeFolderOpener opener;
        folder.deleteRecursively();
        ASSERT_TRUE (folder.replaceWithText ("a file where the folder belongs"));
        EXPECT_EQ (call ("revealPresetFolder").text(), "false");
        EXPECT_FALSE (opener.record().exists());
        folder.deleteFile();
    }
}
