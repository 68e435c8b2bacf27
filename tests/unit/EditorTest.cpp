/*
 * Tests for the plug-in's editor window, run through a fixture that deletes the UI settings file
 * around each test and builds a fresh processor for it. Each test opens editors with createEditor,
 * then checks the size rules, the theme's background colour, the answers of the native bridge, the
 * telemetry counters and the keyboard hand-back. Bridge calls that change size or theme only take
 * effect once the message loop runs, so tests pump messages between invoking and checking. A last
 * test checks the parameter relays against the processor's value tree state.
 */
#include "DrumvaneVoveAudioProcessorEditor.h"
#include "ParamID.h"
#include "PresetTestSupport.h"
#include "ReadableText.h"
#include "UiSettings.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    class EditorTest : public ::testing::Test
    {
    protected:
        // The settings file goes first, so a size or theme stored by an earlier test cannot change
        // what this test opens with.
        void SetUp() override
        {
            uiSettingsFile().deleteFile();
            processor = std::make_unique<DrumvaneVoveAudioProcessor>();
        }

        void TearDown() override
        {
            // The processor goes first, then queued messages are pumped, and only then is the file
            // deleted, so anything those messages write is removed before the next test starts.
            processor.reset();
            presettest::pumpMessages (20);
            uiSettingsFile().deleteFile();
        }

        // createEditor hands back a base-class pointer. If it is not this editor type, the raw
        // object is deleted here and an empty pointer is returned, which callers stop on with
        // ASSERT_NE.
        std::unique_ptr<DrumvaneVoveAudioProcessorEditor> open()
        {
            auto* made = processor->createEditor();
            auto* editor = dynamic_cast<DrumvaneVoveAudioProcessorEditor*> (made);
            EXPECT_NE (editor, nullptr) << "the plug-in window is the web page's editor";

            if (editor == nullptr)
                delete made;

            return std::unique_ptr<DrumvaneVoveAudioProcessorEditor> (editor);
        }

        // Paints into a cleared 4x4 image and samples the pixel at (2, 2), so the editor's real
        // bounds do not matter, only what paint fills the area with.
        static juce::Colour backgroundOf (DrumvaneVoveAudioProcessorEditor& editor)
        {
            juce::Image image (juce::Image::ARGB, 4, 4, true);
            juce::Graphics g (image);
            editor.paint (g);
            return image.getPixelAt (2, 2);
        }

        static void writeSettings (const juce::String& json)
        {
            // replaceWithText needs the folder to exist. A failed ASSERT here only returns from
            // this helper, and the test goes on.
            uiSettingsFile().getParentDirectory().createDirectory();
            ASSERT_TRUE (uiSettingsFile().replaceWithText (json));
        }

        static juce::String invoke (DrumvaneVoveAudioProcessorEditor& editor, const juce::String& name, const juce::Array<juce::var>& args)
        {
            // Starts as "unanswered" so a callback that never runs is visible. Tests compare right
            // after the call, so they rely on the answer arriving before invoke returns. A void
            // answer becomes "void" and anything else becomes one-line JSON.
            juce::String answer = "unanswered";
            editor.getNatives().invoke (name, args, [&] (juce::var v) { answer = v.isVoid() ? "void" : juce::JSON::toString (v, true); });
            return answer;
        }

        std::unique_ptr<DrumvaneVoveAudioProcessor> processor;
    };

    // The colours paint() fills with under the white and the dark theme, compared against
    // backgroundOf.
    const juce::Colour white (0xffe3e5e8), black (0xff000000);
}

TEST_F (EditorTest, OpensWithoutADisplayShowingANoticeInsteadOfTheWebView)
{
    // Skipped wherever a web view could be shown, since the notice only replaces the page when
    // there is none.
    if (SinglePageBrowser::canShowWebView())
        GTEST_SKIP() << "runs where no display can be opened (the test command sees to that here)";

    // Opening on the stored white theme covers the first of the three grounds checked below.
    writeSettings (R"({"theme": "white"})");
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBrowser(), nullptr);

    // The notice reads on the ground of the theme it opened with, and of each one it is switched to.
    const auto showsTheNotice = [&] { return ReadableText::isOneLineOn (editor->createComponentSnapshot (editor->getLocalBounds())); };
    EXPECT_TRUE (showsTheNotice()) << "opened on the white theme";

    // Dark first, then back to white, so each switch is checked away from the theme that was
    // already showing.
    for (const bool white : { false, true })
    {
        editor->applyTheme (white);
        EXPECT_TRUE (showsTheNotice()) << "switched to the " << (white ? "white" : "dark") << " theme";
    }

    // The bridge works without a page: answers come, events go nowhere.
    EXPECT_EQ (invoke (*editor, "getUndoState", {}), "{\"canUndo\": false, \"canRedo\": false}");
    EXPECT_EQ (invoke (*editor, "undoMark", {}), "void");
    // Loading a preset and emitting its state has no expectation: it only has to run with no page
    // to receive the event.
    processor->getPresetManager().loadPresetByUuid (processor->getPresetManager().getEntries().front().uuid);
    editor->emitPresetState();
}

TEST_F (EditorTest, DefaultSizeIsFixedAndTheBackgroundBlack)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    // 984 x 554 is the size used when nothing is stored. The constrainer's minimum width and
    // maximum height pin it, so a 1300 x 800 request from the host snaps back.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 984, 554));
    EXPECT_TRUE (editor->isResizable()) << "the host is told it may resize";
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 984);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 554);
    EXPECT_TRUE (editor->isOpaque());

    editor->setBoundsConstrained ({ 0, 0, 1300, 800 });
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 984, 554)) << "a host resize is held to the size";

    EXPECT_EQ (backgroundOf (*editor), black);
    // -1 means no component of the editor reports a host parameter.
    EXPECT_EQ (editor->getControlParameterIndex (*editor), -1);
    EXPECT_FALSE (uiSettingsFile().exists()) << "opening writes nothing";
}

TEST_F (EditorTest, StoredSizeAndThemeAreReadClampedAndExact)
{
    // One stored settings text with the width, height and theme it must open with.
    struct Row { const char* json; int w, h; bool white; };

    // Sizes clamp to 320 to 2400. The theme is white only for exactly "white". Worked cases: {100,
    // 5000} gives 320 x 2400; "1100px" gives 1100 by its leading integer; 600.7 truncates to 600;
    // "White" stays dark; "wide" has no digits, so it reads as 0 and clamps to 320, while the
    // missing height keeps 554; an array root keeps both defaults.
    const Row rows[] {
        { R"({"editorW": 100, "editorH": 5000})",                  320, 2400, false },
        { R"({"editorW": 1200, "editorH": 700, "theme": "white"})", 1200, 700, true },
        { R"({"editorW": "1100px", "editorH": 600.7, "theme": "White"})", 1100, 600, false },
        { R"({"editorW": "wide", "theme": "dark"})",               320, 554, false },
        { R"(["editorW", 1200])",                                   984, 554, false },

        // Beyond the int range, clamped before any conversion; a text by its leading integer.
        { R"({"editorW": 1e10, "editorH": -1e10})",                 2400, 320, false },
        { R"({"editorW": -2147483649, "editorH": 1e18})",           320, 2400, false },
        { R"({"editorW": 1000000000000000000000, "editorH": 1.0e308, "theme": "white"})", 2400, 2400, true },
        { R"({"editorW": "inf", "editorH": "1e9", "theme": "white"})", 320, 320, true },
        { R"({"editorW": "-Infinity", "editorH": "99999999999"})",  320, 2400, false },

        // A 19-digit value elsewhere costs none of the other settings.
        { R"({"theme": "white", "uiScale": 1000000000000000000, "editorW": 1200, "editorH": 700})", 1200, 700, true },
    };

    // A fresh editor per row reads the file written just before it.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.json);
        writeSettings (row.json);
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), row.w);
        EXPECT_EQ (editor->getHeight(), row.h);
        EXPECT_EQ (backgroundOf (*editor), row.white ? white : black);
    }
}

TEST_F (EditorTest, PostedSizeAndThemeApplyAfterTheAnswerAndOnlyWhileTheEditorLives)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);

    // The size request answers at once, while the resize and the save happen in a posted step. 100
    // x 5000 then clamps to 320 x 2400, the same as a stored value.
    EXPECT_EQ (invoke (*editor, "setEditorSize", { juce::var (100), juce::var (5000) }), "void");
    EXPECT_EQ (editor->getWidth(), 984) << "the resize waits until after the answer";
    presettest::pumpMessages (50);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 320, 2400));
    EXPECT_EQ ((int) loadUiSettings()["editorW"], 320);
    EXPECT_EQ ((int) loadUiSettings()["editorH"], 2400);

    // After a posted resize, that size is what a host resize is held to.
    editor->setBoundsConstrained ({ 0, 0, 500, 500 });
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 320, 2400));

    EXPECT_EQ (invoke (*editor, "setUiSetting", { juce::var ("theme"), "white" }), "void");
    EXPECT_EQ (backgroundOf (*editor), black);
    presettest::pumpMessages (50);
    EXPECT_EQ (backgroundOf (*editor), white);

    // The text is stored as given, but only exact "white" selects the white theme, so the
    // background turns black.
    EXPECT_EQ (invoke (*editor, "setUiSetting", { juce::var ("theme"), "WHITE" }), "void");
    presettest::pumpMessages (50);
    EXPECT_EQ (backgroundOf (*editor), black);
    EXPECT_EQ (loadUiSettings()["theme"].toString(), "WHITE");

    // Posted steps that find the editor gone do nothing.
    invoke (*editor, "setEditorSize", { juce::var (1500), juce::var (900) });
    invoke (*editor, "setUiSetting", { juce::var ("theme"), "white" });
    editor.reset();
    presettest::pumpMessages (50);
    // As these expectations show, the size is saved inside the posted step, which is dropped once
    // the editor is gone. The theme text is written during the invoke itself, so "white" is on
    // disk even though its repaint never runs.
    EXPECT_EQ ((int) loadUiSettings()["editorW"], 320);
    EXPECT_EQ (loadUiSettings()["theme"].toString(), "white");
}

TEST_F (EditorTest, OpenCloseCyclesLeaveNothingBehind)
{
    auto& telemetry = processor->getTelemetry();
    auto& presets = processor->getPresetManager();

    // Two cycles show that closing restores the counters and the preset manager's hook, so a
    // second open starts from the same state.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        SCOPED_TRACE (cycle);
        {
            auto editor = open();
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (telemetry.editorsOpen.load(), 1);
            EXPECT_TRUE (presets.onStateChanged != nullptr);
            EXPECT_EQ (editor->getEventStream().getLanes().size(), 2u) << "the rumble engine's two envelopes";

            // Switching the scope view on twice must still leave the reader count at 0 once the
            // editor closes.
            editor->getEventStream().setScopeView (true);
            editor->getEventStream().setScopeView (true);
        }

        EXPECT_EQ (telemetry.editorsOpen.load(), 0);
        EXPECT_EQ (telemetry.scopeReaders.load(), 0);
        EXPECT_TRUE (presets.onStateChanged == nullptr);
    }

    // Two windows of one instance count twice and give back one each.
    auto first = open();
    auto second = open();
    EXPECT_EQ (telemetry.editorsOpen.load(), 2);
    first.reset();
    EXPECT_EQ (telemetry.editorsOpen.load(), 1);
    second.reset();
    EXPECT_EQ (telemetry.editorsOpen.load(), 0);
}

TEST_F (EditorTest, KeyboardHandBackWaitsForAWindow)
{
    auto editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->isHandBackPending());

    // With no native window yet, the hand-back cannot finish and stays pending.
    EXPECT_EQ (invoke (*editor, "setKeyboardOwner", { false }), "void");
    EXPECT_TRUE (editor->isHandBackPending()) << "no window yet: the next ticks try again";

    // Pending hand-back is retried on timer ticks: 80 pumped messages without a window leave it
    // pending rather than dropped.
    presettest::pumpMessages (80);
    EXPECT_TRUE (editor->isHandBackPending());
}

TEST (EditorRelays, CoverEveryParameterButTheTrimAndTheBypassWithTheRightKind)
{
    DrumvaneVoveAudioProcessor processor;
    auto& state = processor.getValueTreeState();
    std::set<juce::String> seen;

    // typed is a null pointer used only for its type. decltype(typed) lets one lambda check each
    // relay list against its own parameter class.
    const auto check = [&] (const char* id, auto* typed)
    {
        SCOPED_TRACE (id);
        auto* parameter = state.getParameter (id);
        ASSERT_NE (parameter, nullptr) << "every relay names a parameter";
        EXPECT_NE (dynamic_cast<decltype (typed)> (parameter), nullptr) << "relay kind matches the parameter";
        EXPECT_TRUE (seen.insert (id).second) << "no parameter has two relays";
    };

    for (const auto* id : ParameterRelays::sliderIds)    check (id, (juce::AudioParameterFloat*) nullptr);
    for (const auto* id : ParameterRelays::comboBoxIds)  check (id, (juce::AudioParameterChoice*) nullptr);
    for (const auto* id : ParameterRelays::toggleIds)    check (id, (juce::AudioParameterBool*) nullptr);

    // 42 relays together with rmb_trim and host_bypass make the 44 parameters counted by
    // ParamID::count.
    EXPECT_EQ (seen.size(), 42u);
    EXPECT_EQ (seen.count (ParamID::rmbTrim), 0u);
    EXPECT_EQ (seen.count (ParamID::hostBypass), 0u);
    EXPECT_EQ ((int) processor.getParameters().size(), ParamID::count);
}
