/*
 * Hosts the plug-in's web page as the editor and links it to the processor. The constructor builds
 * the browser from options that register the parameter relays, the native functions and three page
 * events, then starts a 33 ms timer. Each tick checks that the page is still alive, retries the
 * keyboard hand-back and lets EditorEventStream send its data. Page requests that change the
 * window size or the theme are posted back to the message thread through hooks. The size the page
 * picks is both pinned on the constrainer and stored.
 */
#include "DrumvaneVoveAudioProcessorEditor.h"

#include "HostKeyboardFocus.h"
#include "UiSettings.h"
#include "WebResources.h"

// buildWebViewOptions runs while browser is being initialised and reads relays and natives, so
// both must be constructed before browser. eventStream is still null at that point, which is why
// the page listeners check it.
DrumvaneVoveAudioProcessorEditor::DrumvaneVoveAudioProcessorEditor (DrumvaneVoveAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      pluginProcessor (p),
      natives (p, &p.getPresetManager(), makeNativeHooks()),
      browser (SinglePageBrowser::createIfPossible (buildWebViewOptions())),
      attachments (relays, p.getValueTreeState())
{
    eventStream = std::make_unique<EditorEventStream> (p,
                                                       [this] (const juce::Identifier& id, const juce::var& payload) { emitToPage (id, payload); },
                                                       [this] { return browser != nullptr && browser->isVisible(); });

    if (browser != nullptr)
    {
        addAndMakeVisible (*browser);
        browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }
    else
    {
        // createIfPossible gave nothing, so the editor only paints this notice, and every emit to
        // the page is dropped.
        showNotice ("The page cannot be shown here: no display, or the web view did not start.");
    }

    // Cleared in the destructor, so the preset manager never calls into a closed editor.
    pluginProcessor.getPresetManager().onStateChanged = [this] { emitPresetState(); };

    setConstrainer (&constrainer);
    setResizable (true, false);
    setOpaque (true);

    const auto settings = loadUiSettings();
    // Any theme value other than "white", or no value at all, gives the dark theme.
    whiteTheme = settings.getProperty ("theme", "dark").toString() == "white";
    const auto w = EditorNatives::clampEditorSize (settings.getProperty ("editorW", defaultWidth)).value_or (defaultWidth);
    const auto h = EditorNatives::clampEditorSize (settings.getProperty ("editorH", defaultHeight)).value_or (defaultHeight);

    // Minimum and maximum are the same, so neither the host nor the user can drag the size; it
    // changes only through applyEditorSize.
    constrainer.setSizeLimits (w, h, w, h);
    setSize (w, h);

    startTimer (33);

    // Counted down again in the destructor, so the counter holds the number of editors currently
    // open.
    ++pluginProcessor.getTelemetry().editorsOpen;
}

DrumvaneVoveAudioProcessorEditor::~DrumvaneVoveAudioProcessorEditor()
{
    // The stream gives back its scope subscription as it goes.
    eventStream.reset();
    --pluginProcessor.getTelemetry().editorsOpen;
    pluginProcessor.getPresetManager().onStateChanged = nullptr;
    stopTimer();
}

//==============================================================================
juce::WebBrowserComponent::Options DrumvaneVoveAudioProcessorEditor::buildWebViewOptions()
{
    auto options = juce::WebBrowserComponent::Options {};

   #if JUCE_WINDOWS
    // On Windows the WebView2 profile is kept in a fixed folder under the user's application data
    // directory, which every instance of this editor shares.
    const auto dataFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("OBRUN")
                                .getChildFile ("Drumvane Vove")
                                .getChildFile ("WebView2");

    options = options.withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                     .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2 {}.withUserDataFolder (dataFolder));
   #endif

    options = relays.addTo (options.withNativeIntegrationEnabled());

    // The page pulls once all its scripts listen: at each opening, and again when the view loads
    // it anew after its engine's process died. What the ticks sent before that reached no
    // listener (the first tick runs while the page is still loading, and the view reports a
    // finished load before the page's scripts have run), so the next tick sends it all again.
    options = options.withEventListener ("msegPull", [this] (const juce::var&)
                                         {
                                             if (eventStream != nullptr)
                                             {
                                                 eventStream->forgetWhatWasSent();
                                                 eventStream->emitMsegState();
                                             }
                                         })
                     .withEventListener ("scopeView", [this] (const juce::var& payload)
                                         {
                                             if (eventStream != nullptr)
                                                 eventStream->setScopeView (EditorEventStream::scopeViewFromPayload (payload));
                                         })
                     .withEventListener ("fftView", [this] (const juce::var& payload)
                                         {
                                             if (eventStream != nullptr)
                                                 eventStream->setSpectrumView (EditorEventStream::spectrumViewFromPayload (payload));
                                         });

    // Every page file is answered by serveWebResource; the constructor loads the page from the
    // provider root.
    return natives.addTo (options)
                  .withResourceProvider ([] (const juce::String& path) { return serveWebResource (path); });
}

EditorNatives::EditorHooks DrumvaneVoveAudioProcessorEditor::makeNativeHooks()
{
    using Safe = juce::Component::SafePointer<DrumvaneVoveAudioProcessorEditor>;

    EditorNatives::EditorHooks hooks;

    // Posted, so the page has its answer before the window changes; a closed editor ignores them.
    hooks.applyEditorSizeLater = [this] (int w, int h)
    {
        // The SafePointer turns the posted call into nothing if the editor is deleted before it
        // runs.
        juce::MessageManager::callAsync ([safe = Safe (this), w, h]
                                         {
                                             if (auto* editor = safe.getComponent())
                                                 editor->applyEditorSize (w, h);
                                         });
    };

    hooks.applyThemeLater = [this] (bool white)
    {
        juce::MessageManager::callAsync ([safe = Safe (this), white]
                                         {
                                             if (auto* editor = safe.getComponent())
                                                 editor->applyTheme (white);
                                         });
    };

    hooks.setKeyboardOwner = [this] (bool owns) { setKeyboardOwner (owns); };
    hooks.emitEvent = [this] (const juce::Identifier& id, const juce::var& payload) { emitToPage (id, payload); };
    return hooks;
}

void DrumvaneVoveAudioProcessorEditor::emitToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    if (browser != nullptr)
        browser->emitEventIfBrowserIsVisible (eventId, payload);
}

//==============================================================================
void DrumvaneVoveAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (whiteTheme ? juce::Colour (0xffe3e5e8) : juce::Colour (0xff000000));

    if (notice.isNotEmpty())
    {
        // The page's own text colour (--ink in webui/kit.css), which reads on either ground.
        g.setColour (whiteTheme ? juce::Colour (0xff26292e) : juce::Colour (0xffe8eaeb));
        g.setFont (juce::FontOptions (15.0f));
        // The text is placed in the bounds shrunk by 5 and 1 pixels and wraps to at most four
        // lines.
        g.drawFittedText (notice, getLocalBounds().reduced (5, 1), juce::Justification::centred, 4);
    }
}

void DrumvaneVoveAudioProcessorEditor::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}

int DrumvaneVoveAudioProcessorEditor::getControlParameterIndex (juce::Component&)
{
    // The component is ignored: relays alone gives the answer, whatever component the host asks
    // about.
    return relays.getControlParameterIndex();
}

//==============================================================================
void DrumvaneVoveAudioProcessorEditor::emitPresetState()
{
    emitToPage ("presetState", pluginProcessor.getPresetManager().buildPresetStateVar());
}

void DrumvaneVoveAudioProcessorEditor::applyEditorSize (int width, int height)
{
    // The limits are set before setSize so that the new size lies within the constrainer's range
    // rather than being held to the old fixed size.
    constrainer.setSizeLimits (width, height, width, height);

    if (getWidth() != width || getHeight() != height)
        setSize (width, height);

    storeEditorSize (width, height);
}

void DrumvaneVoveAudioProcessorEditor::applyTheme (bool white)
{
    whiteTheme = white;
    repaint();
}

void DrumvaneVoveAudioProcessorEditor::setKeyboardOwner (bool owns)
{
    pluginOwnsKeyboard = owns;
    // The flag stays set if there is no peer or native handle yet, and the timer then retries the
    // hand-back.
    handBackPending = true;
    handBackKeyboardFocus();
}

void DrumvaneVoveAudioProcessorEditor::handBackKeyboardFocus()
{
    if (! handBackPending || handBackRunning)
        return;

    auto* peer = getPeer();

    if (peer == nullptr)
        return;

    // Moving the focus can call back into this editor; the mark stops a nested run.
    handBackRunning = true;

    // Focus leaves the web view only when the page gives up the keyboard. When the page owns the
    // keyboard, nothing is moved, but the pending mark is still cleared.
    if (! pluginOwnsKeyboard && browser != nullptr)
        browser->giveAwayKeyboardFocus();

    if (auto* handle = peer->getNativeHandle())
    {
        if (! pluginOwnsKeyboard)
            giveKeyboardFocusToTopLevel (handle);

        handBackPending = false;
    }

    handBackRunning = false;
}

void DrumvaneVoveAudioProcessorEditor::showNotice (const juce::String& text)
{
    notice = text;
    repaint();
}

void DrumvaneVoveAudioProcessorEditor::timerCallback()
{
    // A page whose web view has gone (its process died or hung) would otherwise leave the user
    // looking at its last picture, or at a blank, as if the plug-in were still there.
    if (browser != nullptr && browser->isVisible() && browser->hasLostItsPage())
    {
        // Hiding the browser also stops emitEventIfBrowserIsVisible from sending, and lets paint
        // show the notice behind it.
        browser->setVisible (false);
        showNotice ("The page has stopped: its web view has gone. Close and reopen the editor to bring it back.");
    }

    // Retried on every tick until a native handle exists.
    handBackKeyboardFocus();

    if (eventStream != nullptr)
        eventStream->tick();
}
