// Text beyond ASCII between the editor and its page. The view runs in a helper process and every
// message crosses a pipe between the two, so each direction is its own path: an event to the
// page, a native function's answer, a native call's argument from the page, and a script with
// its result. Each is read back through a path that carries ASCII alone (code points), so that a
// failure names the path that lost or changed the text.
#include "UiSettings.h"
#include "WebViewFixture.h"

#include <vector>

namespace
{
    struct TextCase
    {
        const char* label;
        juce::String text;
    };

    const std::vector<TextCase>& texts()
    {
        static const std::vector<TextCase> cases {
            { "ascii",                             "Kick Rumble Classic" },
            { "accented latin",                    juce::String::fromUTF8 ("Café Rumble") },
            { "capital umlaut",                    juce::String::fromUTF8 ("Überbass") },
            { "cjk",                               juce::String::fromUTF8 ("低音") },
            { "emoji beyond the BMP",              juce::String::fromUTF8 ("Kick 🎵") },
            { "right to left with a mark",         juce::String::fromUTF8 ("بَاس") },
            { "quotes, backslash and line breaks", "a\"b'c\\d\ne\r\nf\tg" }
        };

        return cases;
    }

    /** The text as a single-quoted script literal that carries every other character as it is. */
    juce::String verbatimLiteral (const juce::String& text)
    {
        return "'" + text.replace ("\\", "\\\\").replace ("'", "\\'").replace ("\n", "\\n").replace ("\r", "\\r") + "'";
    }

    std::optional<juce::String> textOf (const std::optional<juce::var>& value)
    {
        if (value.has_value() && value->isString())
            return value->toString();

        return std::nullopt;
    }
}

// Every event and native answer is a script whose answer the view pairs with its caller. Should
// a text be lost on one way, the test goes on with a new editor, so that whatever that loss did to
// the view cannot be taken for a loss on the next way: each way is reported on its own.
TEST_F (WebViewFixture, TextInAnyScriptCrossesTheBridgeWholeEveryWay)
{
    const juce::ScopeGuard forgetSettings { [] { uiSettingsFile().deleteFile(); } };

    const auto listen = [this]
    {
        return evaluate ("window.__texts = [];"
                         "window.__JUCE__.backend.addEventListener ('textProbe', p => window.__texts.push (p.text)); true")
            == juce::var (true);
    };

    ASSERT_TRUE (listen());

    for (const auto& [label, text] : texts())
    {
        SCOPED_TRACE (label);
        const auto literal = asciiLiteral (text);

        // True when the text arrived whole; otherwise a failure naming the way, and a new editor.
        const auto arrivedWhole = [&, &text = text] (const char* way, const std::optional<juce::String>& arrived)
        {
            if (arrived == text)
                return true;

            if (arrived.has_value())
            {
                EXPECT_EQ (*arrived, text) << way;
                EXPECT_EQ (codePoints (*arrived), codePoints (text)) << way;
            }
            else
            {
                ADD_FAILURE() << way << ": nothing arrived";
            }

            // The new page reads the settings as it starts: they must not hold the text.
            uiSettingsFile().deleteFile();
            reopenEditor();
            EXPECT_TRUE (listen());
            return false;
        };

        // A native call's argument from the page, as the page stores the author of its presets.
        ASSERT_EQ (writeUiSetting ("presetAuthor", "-"), UiSettingWrite::stored);
        ASSERT_EQ (evaluateAsync ("(Juce.getNativeFunction ('setUiSetting') ('presetAuthor', " + literal + "), true)"), juce::var (true));
        const auto stored = [] { return loadUiSettings().getProperty ("presetAuthor", {}).toString(); };
        arrivedWhole ("a native call's argument from the page",
                      waitFor ([&] { return stored() != "-"; }, 3000) ? std::optional<juce::String> (stored()) : std::nullopt);

        // An event to the page.
        ASSERT_EQ (evaluate ("window.__texts.length = 0; true"), juce::var (true));
        auto payload = std::make_unique<juce::DynamicObject>();
        payload->setProperty ("text", text);
        editor->getBrowser()->emitEventIfBrowserIsVisible ("textProbe", juce::var (payload.release()));
        arrivedWhole ("an event to the page", waitForScript ("window.__texts.length > 0", 3000) ? pageText ("window.__texts[0]")
                                                                                                  : std::nullopt);

        // A native function's answer, as the page reads its stored settings.
        ASSERT_EQ (writeUiSetting ("presetAuthor", text), UiSettingWrite::stored);
        const auto answered = evaluateAsync ("Juce.getNativeFunction ('getUiSettings') ()"
                                             ".then (s => { window.__answer = s.presetAuthor; return true; })", 3000);
        arrivedWhole ("a native function's answer", answered == juce::var (true) ? pageText ("window.__answer") : std::nullopt);

        // A script's result, the script itself in ASCII; then a script carrying the text as it is.
        arrivedWhole ("an evaluation's result", textOf (evaluate (literal, 3000)));
        arrivedWhole ("a script's text and its result", textOf (evaluate (verbatimLiteral (text), 3000)));
    }
}

// A text in the page can hold what no String can: half of a surrogate pair (an emoji cut in two)
// or a NUL. The page's JSON carries each as an escape ("\ud83c", "\u0000") that the framework's
// parser refuses, and once it refused the whole message: a native call never completed and a
// script's result came back as nothing. Each now arrives as U+FFFD with the rest of the text
// whole, and goes back to the page as such.
TEST_F (WebViewFixture, TextNoStringCanHoldArrivesWithReplacementCharacters)
{
    const juce::ScopeGuard forgetSettings { [] { uiSettingsFile().deleteFile(); } };
    const auto replaced = juce::String::charToString (0xfffd);
    const auto pointsOf = [] (const std::optional<juce::String>& text) { return text.has_value() ? codePoints (*text) : "nothing"; };

    struct Case
    {
        const char* label;
        juce::String literal;   // as the page's script writes it
        juce::String arrives;
    };

    const std::vector<Case> cases {
        { "a lone high surrogate",               "'Kick \\uD83C Rumble'",   "Kick " + replaced + " Rumble" },
        { "a lone low surrogate",                "'Kick \\uDFB5 Rumble'",   "Kick " + replaced + " Rumble" },
        { "a NUL",                               "'Kick\\u0000Rumble'",     "Kick" + replaced + "Rumble" },
        { "a low surrogate before a high one",   "'\\uDFB5\\uD83C'",        replaced + replaced },
        { "a lone high surrogate before a pair", "'\\uD83C\\uD83C\\uDFB5!'", replaced + juce::String::fromUTF8 ("🎵!") },
        { "the text of such escapes",            "'\\\\u0000 \\\\uD83C'",    "\\u0000 \\uD83C" }
    };

    for (const auto& [label, literal, arrives] : cases)
    {
        SCOPED_TRACE (label);

        // A native call's argument, as the page stores the author of its presets.
        ASSERT_EQ (writeUiSetting ("presetAuthor", "-"), UiSettingWrite::stored);
        EXPECT_EQ (evaluateAsync ("Juce.getNativeFunction ('setUiSetting') ('presetAuthor', " + literal + ").then (() => true)", 3000),
                   juce::var (true)) << "the native call never completed";
        const auto stored = loadUiSettings().getProperty ("presetAuthor", {}).toString();
        EXPECT_EQ (codePoints (stored), codePoints (arrives)) << "as a native call's argument";

        // The same text back to the page, as a native function's answer.
        if (stored == arrives)
        {
            const auto answered = evaluateAsync ("Juce.getNativeFunction ('getUiSettings') ()"
                                                 ".then (s => { window.__answer = s.presetAuthor; return true; })", 3000);
            EXPECT_EQ (pointsOf (answered == juce::var (true) ? pageText ("window.__answer") : std::nullopt), codePoints (arrives))
                << "on its way back to the page";
        }

        // A script's result.
        EXPECT_EQ (pointsOf (textOf (evaluate (literal, 3000))), codePoints (arrives)) << "as a script's result";
    }
}

// The page asks for its stored settings once as it starts; one value it cannot take would cost it
// every other, the theme among them.
TEST_F (WebViewFixture, StoredSettingsReachThePageWhateverTextTheyHold)
{
    const juce::ScopeGuard forgetSettings { [] { uiSettingsFile().deleteFile(); } };
    const auto author = juce::String::fromUTF8 ("José");
    ASSERT_EQ (writeUiSetting ("theme", "white"), UiSettingWrite::stored);
    ASSERT_EQ (writeUiSetting ("presetAuthor", author), UiSettingWrite::stored);

    closeEditor();
    pump (50);
    ASSERT_TRUE (openEditor()) << "the new page does not answer: a message on the bridge was lost";

    EXPECT_TRUE (waitForScript ("document.body.classList.contains ('white')")) << "the page did not get its stored theme";

    // The author the page offers for a new preset comes with the same answer.
    ASSERT_EQ (evaluate ("document.getElementById ('pbSaveAs').click(); true"), juce::var (true));
    EXPECT_EQ (waitForPageText ("document.getElementById ('dlgAuthor').value", author), author);
}
