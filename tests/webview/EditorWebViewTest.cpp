// The editor end to end: its page in the real web view, the bridge both ways.
#include "ParamID.h"
#include "ProcessHandle.h"
#include "ProcessTree.h"
#include "ParameterRelays.h"
#include "UiSettings.h"
#include "WebViewFixture.h"

#include <cmath>
#include <csignal>

#include <X11/keysym.h>

namespace
{
    juce::StringArray texts (const std::optional<juce::var>& list)
    {
        juce::StringArray result;

        if (list.has_value() && list->isArray())
            for (const auto& v : *list->getArray())
                result.add (v.toString());

        return result;
    }

    template <size_t n>
    juce::StringArray texts (const std::array<const char*, n>& ids)
    {
        juce::StringArray result;

        for (const auto* id : ids)
            result.add (id);

        return result;
    }

    /** Counts the host-visible gestures of one parameter. */
    struct GestureCounter : public juce::AudioProcessorListener
    {
        explicit GestureCounter (int index) : parameterIndex (index) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override    { begins += index == parameterIndex ? 1 : 0; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override      { ends += index == parameterIndex ? 1 : 0; }

        int parameterIndex, begins = 0, ends = 0;
    };
}

TEST_F (WebViewFixture, PageComesFromTheResourceProviderAndSeesTheBridge)
{
    EXPECT_EQ (evaluate ("document.location.href").value_or (juce::var()).toString(), juce::WebBrowserComponent::getResourceProviderRoot());
    EXPECT_EQ (evaluateAsync ("fetch ('./').then (r => r.headers.get ('Content-Type'))").value_or (juce::var()).toString(), "text/html");

    const auto natives = texts (evaluate ("window.__JUCE__.initialisationData.__juce__functions"));
    EXPECT_EQ (natives.size(), 19);

    for (const auto& name : EditorNatives::getNames())
        EXPECT_TRUE (natives.contains (name)) << name;

    EXPECT_EQ (texts (evaluate ("window.__JUCE__.initialisationData.__juce__sliders")), texts (ParameterRelays::sliderIds));
    EXPECT_EQ (texts (evaluate ("window.__JUCE__.initialisationData.__juce__comboBoxes")), texts (ParameterRelays::comboBoxIds));
    EXPECT_EQ (texts (evaluate ("window.__JUCE__.initialisationData.__juce__toggles")), texts (ParameterRelays::toggleIds));

    // The page's files load over the same scheme: fetched by relative name, with their types.
    const auto fetched = evaluateAsync ("fetch ('juce.js').then (r => r.text().then (t => [r.ok, t.length, r.headers.get ('Content-Type')]))");
    ASSERT_TRUE (fetched.has_value());
    ASSERT_EQ (fetched->size(), 3);
    EXPECT_TRUE ((bool) (*fetched)[0]);
    EXPECT_GT ((int) (*fetched)[1], 1000);
    EXPECT_TRUE ((*fetched)[2].toString().startsWith ("text/javascript"));

    saveScreenshot ("page-loaded");
}

TEST_F (WebViewFixture, NativesAnswerThePage)
{
    const auto info = callNative ("getBuildInfo");
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->getProperty ("version", {}).toString(), "1.0.3");
    EXPECT_EQ (info->getProperty ("stamp", {}).toString().length(), 20);

    const auto list = callNative ("getPresetList");
    ASSERT_TRUE (list.has_value());
    EXPECT_EQ (list->getProperty ("presets", {}).size(), (int) processor->getPresetManager().getEntries().size());

    const auto undoState = callNative ("getUndoState").value_or (juce::var());
    EXPECT_EQ (undoState["canUndo"], juce::var (false));
    EXPECT_EQ (undoState["canRedo"], juce::var (false));

    const auto filtered = callNative ("setPresetFilter", "{ source: 'user' }");
    ASSERT_TRUE (filtered.has_value());
    EXPECT_EQ ((*filtered)["filter"]["source"].toString(), "user");

    EXPECT_EQ (callNative ("loadPreset"), juce::var (false)) << "too few arguments";
    EXPECT_EQ (callNative ("loadAdjacent"), juce::var (true));
    EXPECT_EQ (evaluateAsync ("JSON.stringify (await Juce.getNativeFunction ('savePreset') ('only a name'))").value_or (juce::var()).toString(),
               "{\"ok\":false}");

    EXPECT_EQ (callNative ("setUiSetting", "'accent', 'ocean'"), juce::var());
    EXPECT_EQ ((*callNative ("getUiSettings"))["accent"].toString(), "ocean");
}

TEST_F (WebViewFixture, PresetLoadsAndUndoMarksReachThePageAsEvents)
{
    ASSERT_EQ (evaluate ("window.__seen = { presetState: [], undoState: [] };"
                         "for (const id of ['presetState', 'undoState'])"
                         "  window.__JUCE__.backend.addEventListener (id, e => window.__seen[id].push (e));"
                         "true"), juce::var (true));

    const auto& entries = processor->getPresetManager().getEntries();
    ASSERT_GT (entries.size(), 3u);
    const auto uuid = entries[3].uuid;

    EXPECT_EQ (callNative ("loadPreset", uuid.quoted ('\'')), juce::var (true));
    ASSERT_TRUE (waitForScript ("window.__seen.presetState.length > 0"));
    EXPECT_EQ (evaluate ("window.__seen.presetState.at (-1).current.uuid").value_or (juce::var()).toString(), uuid);

    EXPECT_EQ (callNative ("undoMark"), juce::var());
    ASSERT_TRUE (waitForScript ("window.__seen.undoState.length === 1"));
    EXPECT_EQ (evaluate ("JSON.stringify (window.__seen.undoState[0])").value_or (juce::var()).toString(), "{\"canUndo\":false,\"canRedo\":false}");

    // A parameter edit after the mark: undo is possible, and undo brings the old value back.
    auto* mix = processor->getValueTreeState().getParameter (ParamID::mixLvl);
    const auto before = mix->getValue();
    mix->setValueNotifyingHost (before < 0.5f ? 0.8f : 0.2f);
    EXPECT_EQ (evaluateAsync ("JSON.stringify (await Juce.getNativeFunction ('undo') ())").value_or (juce::var()).toString(),
               "{\"canUndo\":false,\"canRedo\":true}");
    EXPECT_FLOAT_EQ (mix->getValue(), before);
}

TEST_F (WebViewFixture, RelaysMoveParametersAndParametersMoveTheRelays)
{
    struct Case
    {
        const char* id;
        const char* pageEdit;      // JavaScript run in the page
        float editedValue;         // normalised value the edit should give the parameter
        float hostValue;           // normalised value the host then sets
        const char* pageRead;      // JavaScript expression reading the page's view of it
        double pageExpects;        // what the page should then read
    };

    const Case cases[] {
        { ParamID::mixLvl,
          "(s => { s.sliderDragStarted(); s.setNormalisedValue (0.25); s.sliderDragEnded(); }) (Juce.getSliderState ('mix_lvl'))",
          0.25f, 0.75f, "Juce.getSliderState ('mix_lvl').getNormalisedValue()", 0.75 },
        { ParamID::verbType,
          "Juce.getComboBoxState ('verb_type').setChoiceIndex (2)",
          1.0f, 0.5f, "Juce.getComboBoxState ('verb_type').getChoiceIndex()", 1.0 },
        { ParamID::kickClipOn,
          "Juce.getToggleState ('kick_clip_on').setValue (false)",
          0.0f, 1.0f, "Juce.getToggleState ('kick_clip_on').getValue() ? 1 : 0", 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = processor->getValueTreeState().getParameter (c.id);
        ASSERT_NE (parameter, nullptr);

        GestureCounter gestures (parameter->getParameterIndex());
        processor->addListener (&gestures);

        ASSERT_TRUE (evaluateAsync ("(" + juce::String (c.pageEdit) + ", true)").has_value());
        // Within the parameter's own step.
        EXPECT_TRUE (waitFor ([&] { return std::abs (parameter->getValue() - c.editedValue) < 0.01f; }))
            << "parameter stayed at " << parameter->getValue();

        if (juce::String (c.id) == ParamID::mixLvl)
        {
            EXPECT_EQ (gestures.begins, 1);
            EXPECT_EQ (gestures.ends, 1);
        }

        processor->removeListener (&gestures);

        parameter->setValueNotifyingHost (c.hostValue);
        EXPECT_TRUE (waitFor ([&] {
            const auto seen = evaluateAsync (c.pageRead, 2000);
            return seen.has_value() && std::abs ((double) *seen - c.pageExpects) < 0.01;
        }, 10000));
    }

    // No relay reaches the trim: a page asking for it moves nothing.
    auto* trim = processor->getValueTreeState().getParameter (ParamID::rmbTrim);
    const auto trimBefore = trim->getValue();
    ASSERT_TRUE (evaluateAsync ("(Juce.getSliderState ('rmb_trim').setNormalisedValue (1), true)").has_value());
    pump (300);
    EXPECT_EQ (trim->getValue(), trimBefore);

    saveScreenshot ("relays-moved");
}

TEST_F (WebViewFixture, PageCannotNavigateAwayAndResizesTheWindow)
{
    ASSERT_EQ (evaluate ("window.__stay = 'here'; true"), juce::var (true));

    for (const auto* target : { "about:blank", "juce://juce.backend/juce.js", "https://example.invalid/" })
    {
        SCOPED_TRACE (target);
        evaluate ("window.location.href = " + juce::String (target).quoted ('\'') + "; true");
        pump (400);
        EXPECT_EQ (evaluate ("window.__stay").value_or (juce::var()).toString(), "here");
        EXPECT_EQ (evaluate ("document.location.href").value_or (juce::var()).toString(), juce::WebBrowserComponent::getResourceProviderRoot());
    }

    EXPECT_EQ (callNative ("setEditorSize", "1100, 620"), juce::var());
    ASSERT_TRUE (waitFor ([&] { return editor->getWidth() == 1100 && editor->getHeight() == 620; }));
    ASSERT_TRUE (waitForScript ("window.innerWidth === 1100 && window.innerHeight === 620"));
    EXPECT_EQ ((int) loadUiSettings()["editorW"], 1100);

    EXPECT_EQ (callNative ("setUiSetting", "'theme', 'white'"), juce::var());
    ASSERT_TRUE (waitFor ([&] { return editor->isWhiteTheme(); }));

    saveScreenshot ("resized");
}

TEST_F (WebViewFixture, KeyboardGoesBackToTheHostWindowUnlessThePageOwnsIt)
{
    const auto host = hostWindowId();
    const auto view = editorWindowId();
    ASSERT_NE (host, 0u);
    ASSERT_NE (view, 0u);
    ASSERT_NE (host, view) << "the editor sits in a window of its own inside the host's";

    // A reparenting window manager puts the host's window into a frame of its own, which is then
    // the window just below the root; without one the host's window is that window itself.
    if (underWindowManager())
        ASSERT_TRUE (waitFor ([&] { const auto parent = parentWindowOf (host); return parent != 0 && parent != rootWindow(); }))
            << "no window manager framed the host's window";
    else
        ASSERT_EQ (parentWindowOf (host), rootWindow());

    // Checked right after each hand-back, before the page could report again on its own.
    focusWindow (view);
    ASSERT_EQ (focusedWindow(), view);
    editor->setKeyboardOwner (true);
    EXPECT_EQ (focusedWindow(), view) << "the page owns the keyboard: the focus stays";
    EXPECT_FALSE (editor->isHandBackPending());

    editor->setKeyboardOwner (false);
    EXPECT_EQ (focusedWindow(), host) << "the host owns the keyboard: its top-level window gets it";

    // Focus in another program's window is never taken.
    juce::Component other;
    other.setSize (100, 100);
    other.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    other.setVisible (true);
    pump (100);
    const auto otherId = (unsigned long) (juce::pointer_sized_uint) other.getPeer()->getNativeHandle();
    focusWindow (otherId);
    ASSERT_EQ (focusedWindow(), otherId);
    editor->setKeyboardOwner (false);
    EXPECT_EQ (focusedWindow(), otherId);

    // The page's own call, as it makes it after a click: the host ends up with the keyboard.
    focusWindow (view);
    EXPECT_EQ (callNative ("setKeyboardOwner", "false"), juce::var());
    EXPECT_EQ (focusedWindow(), host);

    // As the user does it: a click into the preset browser's search field, two letters, Escape
    // (which closes the browser). The keys reach the page while it has the field, and the host's
    // own window has the keyboard afterwards, not a frame around it.
    ASSERT_EQ (evaluate ("document.getElementById ('pbName').click(); true"), juce::var (true));
    ASSERT_TRUE (waitForScript ("document.getElementById ('poSearch').getBoundingClientRect().width > 0"));

    const auto field = evaluate ("(() => { const r = document.getElementById ('poSearch').getBoundingClientRect();"
                                 "  return [ (r.left + r.width / 2) * devicePixelRatio, (r.top + r.height / 2) * devicePixelRatio ]; })()");
    ASSERT_TRUE (field.has_value() && field->size() == 2);
    clickAt (view, { (int) (*field)[0], (int) (*field)[1] });
    ASSERT_TRUE (waitForScript ("document.activeElement === document.getElementById ('poSearch')"));

    typeKeys ({ XK_a, XK_b });
    ASSERT_TRUE (waitForScript ("document.getElementById ('poSearch').value === 'ab'")) << "the keys reach the page's field";

    typeKeys ({ XK_Escape });
    ASSERT_TRUE (waitForScript ("document.activeElement !== document.getElementById ('poSearch')"));
    EXPECT_TRUE (waitFor ([&] { return focusedWindow() == host; }))
        << "the focus is on window " << focusedWindow() << ", the host's window is " << host
        << " and the window around it " << parentWindowOf (host);

    // The process that draws the page dies while the page holds the keyboard: the page that
    // comes back holds nothing, and the host has the keyboard again, as at an opening.
    focusWindow (view);
    editor->setKeyboardOwner (true);
    ASSERT_EQ (focusedWindow(), view);
    ASSERT_EQ (evaluate ("window.pageBeforeItsProcessDied = true"), juce::var (true));

    const auto page = ProcessTree::pageProcessOf (ProcessTree::newWebViewHelper());
    ASSERT_NE (page, 0) << "no process draws the page";
    ProcessHandle (page).signal (SIGKILL);

    ASSERT_TRUE (waitForScript ("window.pageBeforeItsProcessDied === undefined && document.readyState === 'complete'", 20000))
        << "the page did not come back";
    EXPECT_TRUE (waitFor ([&] { return focusedWindow() == host; }))
        << "after the page came back the focus is on window " << focusedWindow() << ", the host's window is " << host;
}
