// libFuzzer target: feeds arbitrary bytes to setStateInformation of one long-lived processor.
// Beyond "no crash, no out-of-bounds read" (AddressSanitizer), every input must leave each
// parameter finite and inside its range, "kick_trim" at 0, and a save followed by a restore
// must give back the same values.

#include "DrumvaneVoveAudioProcessor.h"
#include "FuzzSupport.h"
#include "ParamID.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace juce::detail
{
    // The framework's own message pump (Linux), which the dispatch loop calls; declared here
    // because there is no loop running between fuzz inputs.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    DrumvaneVoveAudioProcessor* processor = nullptr;

    /** Delivers what the restore posted (preset jobs, notifications), so that it runs as in a host
        and the queue does not grow from one input to the next. */
    void deliverPostedMessages()
    {
        for (int i = 0; i < 64 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    [[noreturn]] void fail (const juce::String& what)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what.toRawUTF8());
        std::abort();
    }

    std::vector<float> readValues (DrumvaneVoveAudioProcessor& p)
    {
        std::vector<float> values;

        for (auto* param : p.getParameters())
        {
            auto* r = dynamic_cast<juce::RangedAudioParameter*> (param);
            const auto value = p.getValueTreeState().getRawParameterValue (r->paramID)->load();
            const auto& range = r->getNormalisableRange();

            if (! std::isfinite (value) || value < range.start || value > range.end || ! std::isfinite (r->getValue()))
                fail ("parameter " + r->paramID + " holds " + juce::String (value));

            values.push_back (value);
        }

        return values;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The preset library reads and writes below the home folder: never the real one.
    fuzzsupport::useTemporaryHome ("state fuzzer");

    // Both live until the process ends: libFuzzer leaves through exit(), and tearing JUCE down
    // from a static destructor would race the framework's own statics.
    juce::initialiseJuce_GUI();
    processor = new DrumvaneVoveAudioProcessor();
    processor->prepareToPlay (48000.0, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = *processor;
    p.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    deliverPostedMessages();
    const auto values = readValues (p);

    if (! juce::exactlyEqual (p.getValueTreeState().getRawParameterValue (ParamID::kickTrim)->load(), 0.0f))
        fail ("kick_trim is not 0");

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    deliverPostedMessages();
    const auto restored = readValues (p);

    for (size_t i = 0; i < values.size(); ++i)
        if (! juce::exactlyEqual (restored[i], values[i]))
            fail ("a saved state does not restore to the same values: parameter " + juce::String ((int) i) + " was "
                  + juce::String (values[i]) + ", is " + juce::String (restored[i]));

    return 0;
}
