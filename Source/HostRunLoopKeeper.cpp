#include "HostRunLoopKeeper.h"

#if JUCE_LINUX || JUCE_BSD
 JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wshadow-field-in-constructor", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant")
 #include <pluginterfaces/gui/iplugview.h>
 JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
    // A plain pointer on purpose: a smart pointer with static storage would give the reference
    // back when the host unloads the module, which is the very moment it has to stay.
    std::atomic<Steinberg::Linux::IRunLoop*> keptRunLoop { nullptr };
}
#endif

void HostRunLoopKeeper::setIHostApplication ([[maybe_unused]] Steinberg::FUnknown* hostContext)
{
   #if JUCE_LINUX || JUCE_BSD
    if (hostContext == nullptr || keptRunLoop.load() != nullptr)
        return;

    void* found = nullptr;

    if (hostContext->queryInterface (Steinberg::Linux::IRunLoop_iid, &found) != Steinberg::kResultOk || found == nullptr)
        return;

    auto* runLoop = static_cast<Steinberg::Linux::IRunLoop*> (found);
    Steinberg::Linux::IRunLoop* none = nullptr;

    if (! keptRunLoop.compare_exchange_strong (none, runLoop))
        runLoop->release();
   #endif
}
