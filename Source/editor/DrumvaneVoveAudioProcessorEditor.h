#pragma once

#include "DrumvaneVoveAudioProcessor.h"
#include "EditorEventStream.h"
#include "EditorNatives.h"
#include "ParameterAttachments.h"
#include "ParameterRelays.h"
#include "SinglePageBrowser.h"

#include <memory>

/** The plug-in window: a web view showing the embedded page, with the parameter relays, the
    native functions and the event stream that join the page to the processor.
*/
class DrumvaneVoveAudioProcessorEditor : public juce::AudioProcessorEditor,
                                         private juce::Timer
{
public:
    explicit DrumvaneVoveAudioProcessorEditor (DrumvaneVoveAudioProcessor& processor);
    ~DrumvaneVoveAudioProcessorEditor() override;

    //==============================================================================
    /** Fills the editor with the theme's background, and where there is no page says why. */
    void paint (juce::Graphics& g) override;

    /** Lays the web view over the whole editor. */
    void resized() override;

    /** The parameter the page reported under the mouse; -1 when none. */
    int getControlParameterIndex (juce::Component&) override;

    //==============================================================================
    /** Sends the preset state to the page as "presetState"; the preset manager calls it on every
        change while this editor exists. */
    void emitPresetState();

    /** Makes w × h the only size the editor takes, resizes it and stores the size. */
    void applyEditorSize (int width, int height);

    /** Switches between the white and the dark background. */
    void applyTheme (bool white);

    /** Records who owns the keyboard and hands it back to the host now if it can. */
    void setKeyboardOwner (bool pluginOwnsKeyboard);

    /** Gives the keyboard back to the host's window unless the page owns it. Waits, pending,
        until the editor has a window. */
    void handBackKeyboardFocus();

    //==============================================================================
    /** The web view; null when none could be started here (no display). */
    SinglePageBrowser* getBrowser() noexcept            { return browser.get(); }

    /** The native functions registered on the web view. */
    EditorNatives& getNatives() noexcept                { return natives; }

    /** The event stream of the 33 ms tick. */
    EditorEventStream& getEventStream() noexcept        { return *eventStream; }

    bool isWhiteTheme() const noexcept                  { return whiteTheme; }
    bool isHandBackPending() const noexcept             { return handBackPending; }

    /** Size when the settings hold none. */
    static constexpr int defaultWidth = 984, defaultHeight = 554;

private:
    //==============================================================================
    juce::WebBrowserComponent::Options buildWebViewOptions();
    EditorNatives::EditorHooks makeNativeHooks();
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload);
    void showNotice (const juce::String& text);
    void timerCallback() override;

    //==============================================================================
    DrumvaneVoveAudioProcessor& pluginProcessor;
    juce::ComponentBoundsConstrainer constrainer;

    bool pluginOwnsKeyboard = false;
    bool handBackPending = false;
    bool handBackRunning = false;
    bool whiteTheme = false;

    // Lane list and streaming state; made once the attachments exist.
    std::unique_ptr<EditorEventStream> eventStream;

    // The web view's options are built from these, so they exist before it and outlive it.
    EditorNatives natives;
    ParameterRelays relays;

    SinglePageBrowser::Ptr browser;

    // Says why there is no page: none could start here, or the one there was has gone. Painted
    // with the ground, so that both always take the same theme (read after the first notice).
    juce::String notice;

    // Destroyed before the web view and the relays they bind.
    ParameterAttachments attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumvaneVoveAudioProcessorEditor)
};
