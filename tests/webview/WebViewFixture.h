#pragma once

#include "DrumvaneVoveAudioProcessor.h"
#include "DrumvaneVoveAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

/** The plug-in's editor showing its page in the real web view, for end-to-end tests under an X
    display (scripts/test.sh starts Xvfb; without DISPLAY every test using this fixture is skipped).

    Each test gets a fresh processor and the editor its createEditor() makes, embedded as a child
    window in a plain top-level window, the way a host embeds a plug-in view. SetUp returns once
    the page has loaded and its bridge module ("./juce.js") answers.

    @code
    TEST_F (WebViewFixture, ShowsTheVersion)
    {
        ASSERT_TRUE (waitForScript ("document.body !== null"));
        const auto info = callNative ("getBuildInfo");
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->getProperty ("version", {}).toString(), "1.0.3");
        saveScreenshot ("shows-the-version");
    }
    @endcode
*/
class WebViewFixture : public ::testing::Test
{
public:
    /** Set by the suite for a run on the display of a reparenting window manager (see
        tests/webview/CMakeLists.txt). */
    static constexpr const char* underWindowManagerVariable = "DRUMVANE_UNDER_WINDOW_MANAGER";

protected:
    void SetUp() override;
    void TearDown() override;

    //==============================================================================
    /** Runs the message loop for about this long. */
    static void pump (int milliseconds);

    /** Runs the message loop until the condition holds; false when it did not within the time. */
    static bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000);

    /** Evaluates a script in the page and returns its value as JSON would carry it (undefined
        gives a void var). Empty when the script threw or no answer came in time. */
    std::optional<juce::var> evaluate (const juce::String& script, int timeoutMs = 5000);

    /** Evaluates the expression until it is truthy; false when it did not become so in time. */
    bool waitForScript (const juce::String& expression, int timeoutMs = 10000);

    /** Evaluates an expression inside an async function of the page, where `Juce` is the page's
        own bridge module, and returns the value it resolves to. Empty on a rejection (reported as
        a test failure) or a timeout. Example: evaluateAsync ("Juce.getSliderState ('mix_lvl').getNormalisedValue()"). */
    std::optional<juce::var> evaluateAsync (const juce::String& expression, int timeoutMs = 10000);

    /** Calls a native function from the page, the way the page calls it, and returns its answer.
        The arguments are JavaScript source, e.g. callNative ("setFavorite", "'some-uuid', true"). */
    std::optional<juce::var> callNative (const juce::String& name, const juce::String& jsArguments = {}, int timeoutMs = 10000);

    /** A string the page holds, read back through an answer of ASCII characters alone (its
        code points), so that reading it takes no path the text itself is tested on. Empty when
        the expression gives no string or no answer came. */
    std::optional<juce::String> pageText (const juce::String& expression, int timeoutMs = 5000);

    /** Reads pageText until it is the wanted text; returns the wanted text, or else the last one
        read ("(no text)" when none), for a failure that shows what the page held. */
    juce::String waitForPageText (const juce::String& expression, const juce::String& wanted, int timeoutMs = 10000);

    /** The text as a JavaScript string literal of ASCII characters alone (\u escapes), so that
        a script carrying it crosses the bridge as ASCII. */
    static juce::String asciiLiteral (const juce::String& text);

    /** The text's code points as "U+0043 U+00E9 ...", for failures that say which one differs. */
    static std::string codePoints (const juce::String& text);

    /** The pixels of part of the host window as shown on the display (the web view included),
        in the window's device pixels; the editor's page starts at its top left corner. An empty
        area means the whole window; an invalid image when the display cannot be read. */
    juce::Image grabWindow (juce::Rectangle<int> area = {}) const;

    /** Saves a picture of the window as shown on the display (the web view included) as
        <build>/webview-artefacts/<name>.png and returns the file; an invalid file on failure. */
    juce::File saveScreenshot (const juce::String& name);

    /** Waits for the page to leave its boot state, then gives its fit to the window the first
        frames it follows; false when the page never booted. */
    bool waitForFittedPage();

    /** Closes the editor and opens a new one, as closing and reopening the plug-in window does,
        and waits for its page. */
    void reopenEditor();

    /** Opens the editor and waits for its page; false when the page did not come up. */
    bool openEditor();

    /** Deletes the editor, as a host does when the plug-in window closes. */
    void closeEditor();

    //==============================================================================
    /** The X window id of the host window and of the editor's own window (0 when none). */
    unsigned long hostWindowId() const;
    unsigned long editorWindowId() const;

    /** The X window that has the keyboard focus, and a way to put it somewhere (both on a
        display connection of their own, as another program would). */
    static unsigned long focusedWindow();
    static void focusWindow (unsigned long windowId);

    /** The X window's parent (0 when it cannot be asked) and the display's root window. */
    static unsigned long parentWindowOf (unsigned long windowId);
    static unsigned long rootWindow();

    /** Clicks the left mouse button at a point of an X window, and types keys (X key symbols),
        as the user does: through the display's XTest extension. */
    static void clickAt (unsigned long windowId, juce::Point<int> position);
    static void typeKeys (std::initializer_list<unsigned long> keySyms);

    /** Moves the pointer to a point of an X window, and presses or lets go of the left mouse
        button where the pointer is, through XTest: a drag is a press, moves, and a release. */
    static void movePointerTo (unsigned long windowId, juce::Point<int> position);
    static void setLeftButton (bool down);

    /** True when this run is on the display of a reparenting window manager. */
    static bool underWindowManager();

    //==============================================================================
    std::unique_ptr<DrumvaneVoveAudioProcessor> processor;
    std::unique_ptr<juce::Component> hostWindow;
    std::unique_ptr<DrumvaneVoveAudioProcessorEditor> editor;

private:
    int nextSlot = 0;
};
