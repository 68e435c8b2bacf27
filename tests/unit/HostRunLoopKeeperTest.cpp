/*
 * Checks that the plug-in's VST3 client extensions keep a reference to the first host context that
 * serves a Linux IRunLoop, and go on holding it after every processor instance is gone.
 * FakeHostContext counts its references and answers queryInterface for IRunLoop only when built
 * to. The test feeds in a null context, one without a run loop, the same serving context twice,
 * and another serving context through a second instance, then reads each count.
 */
#include "DrumvaneVoveAudioProcessor.h"

#include <juce_core/juce_core.h>

// The VST3 SDK header trips these warnings, so they are silenced around that include alone.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field-in-constructor", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/gui/iplugview.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // FakeHostContext has virtual methods but no virtual destructor, which this warning would
    // report.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    /** A host context that counts its references and serves a run loop, or not. */
    class FakeHostContext final : public Steinberg::Linux::IRunLoop
    {
    public:
        explicit FakeHostContext (bool servesRunLoop) : servesLoop (servesRunLoop) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
        {
            *obj = nullptr;

            if (! servesLoop || std::memcmp (queried, Steinberg::Linux::IRunLoop_iid, sizeof (Steinberg::TUID)) != 0)
                return Steinberg::kNoInterface;

            // A successful query adds one reference, so the count afterwards shows how many
            // references the plug-in took and did not release.
            addRef();
            *obj = static_cast<Steinberg::Linux::IRunLoop*> (this);
            return Steinberg::kResultOk;
        }

        Steinberg::uint32 PLUGIN_API addRef() override     { return (Steinberg::uint32) ++references; }
        Steinberg::uint32 PLUGIN_API release() override    { return (Steinberg::uint32) --references; }

        Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor) override    { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler*) override                                  { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval) override          { return Steinberg::kResultOk; }
        Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler*) override                                         { return Steinberg::kResultOk; }

        // Starts at 1 for the test's own ownership, so any value above 1 afterwards is a reference
        // the plug-in still holds.
        int references = 1;

    private:
        const bool servesLoop;
    };

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

// The only test in this program that hands the plug-in host contexts: what it keeps, it keeps for
// the rest of the process.
TEST (HostRunLoopKeeper, KeepsTheFirstHostRunLoopPastEveryInstance)
{
    // Static because whatever the plug-in keeps, it keeps for the rest of the process, so these
    // must outlive the test.
    static FakeHostContext withoutLoop (false), first (true), later (true);

    {
        DrumvaneVoveAudioProcessor one, two;
        auto* extensions = one.getVST3ClientExtensions();
        ASSERT_NE (extensions, nullptr);

        extensions->setIHostApplication (nullptr);
        extensions->setIHostApplication (&withoutLoop);
        extensions->setIHostApplication (&first);
        // Passing the same context a second time must not add a second kept reference, and the
        // later context given to the other instance must not replace it.
        extensions->setIHostApplication (&first);
        two.getVST3ClientExtensions()->setIHostApplication (&later);
    }

    EXPECT_EQ (withoutLoop.references, 1) << "a context without a run loop is not held";
    EXPECT_EQ (first.references, 2) << "one reference, kept after both instances have gone";
    EXPECT_EQ (later.references, 1) << "one host object at most for the whole process";
}
