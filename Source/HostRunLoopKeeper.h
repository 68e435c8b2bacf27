#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The processor's VST3 client extensions: on Linux, keeps the run loop of the first host context
    the plug-in is given alive for the rest of the process.

    Hosts built on JUCE's own VST3 hosting share one run-loop state among all their host contexts
    (RunLoop::Impl in juce_VST3PluginFormat.cpp, a SharedResourcePointer) and free it with the last
    of them, which goes when the host deletes our last instance and lets the module go. Hosts do
    that inside one of their message callbacks, and the framework's Linux event loop
    (InternalRunLoop in juce_Messaging_linux.cpp) has by then copied the callbacks of every
    descriptor that was ready in that pass, our message queue and X connection among them. Run
    after the deletion, such a callback looks its handlers up in the freed eventHandlerMap. With one
    reference kept here the state outlives that pass, the handlers are already unregistered, and
    the stale callback finds none and does nothing.

    The reference is never released: a deliberate leak of one host object per process, which COM's
    reference counting allows. Hosts whose run loop does not free shared state this way see no
    change; hosts carry their own copy of the framework, so this cannot be mended on their side.
*/
class HostRunLoopKeeper : public juce::VST3ClientExtensions
{
public:
    HostRunLoopKeeper() = default;

    /** Takes a reference to the host context's run loop when none is kept yet in this process;
        contexts without a run loop, and later ones, are left as they are. */
    void setIHostApplication (Steinberg::FUnknown* hostContext) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostRunLoopKeeper)
};
