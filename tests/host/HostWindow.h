#pragma once

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>

namespace juce::detail
{
    // JUCE's own message pump; the plug-in's timers and messages reach it through the host's
    // run loop, which this pump drives.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** The host's own top-level window around the plug-in's view, and the host's run loop that
    drives the plug-in's messages while it is open. */
struct HostWindow : public juce::Component
{
    explicit HostWindow (juce::AudioProcessorEditor& view)
    {
        setOpaque (true);
        addAndMakeVisible (view);
        setSize (view.getWidth(), view.getHeight());
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override    { g.fillAll (juce::Colours::darkgrey); }

    /** Runs the message loop for a while. */
    static void pump (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** Runs the message loop until the condition holds; false when it timed out. */
    template <typename Condition>
    static bool waitFor (Condition&& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            pump (20);
        }

        return true;
    }

    /** Keeps X errors from ending the process, as hosts do (JUCE leaves that to the host when it
        is not a standalone app); a bare Xvfb refuses some window properties a desktop accepts. */
    static void ignoreXErrors()
    {
        juce::XWindowSystem::getInstance();   // loads the X functions the next line calls
        juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostWindow)
};

/** The plug-in's editor in a host window of its own. */
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& plugin)
        : view (plugin.createEditorIfNeeded()),
          window (view != nullptr ? std::make_unique<HostWindow> (*view) : nullptr)
    {
    }

    ~OpenEditor()   { close(); }

    /** Closes it as hosts do, the view taken out of the window first. */
    void close()
    {
        if (window != nullptr && view != nullptr)
            window->removeChildComponent (view.get());

        window.reset();
        view.reset();
    }

    std::unique_ptr<juce::AudioProcessorEditor> view;
    std::unique_ptr<HostWindow> window;
};
