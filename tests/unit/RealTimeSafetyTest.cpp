// The audio thread never touches the heap or takes a lock: every source, filter character and
// oversampling factor, with the settings that rebuild state switched mid-stream and bypass
// engaging and releasing.
#include "AllocationCounter.h"
#include "DrumvaneVoveAudioProcessor.h"
#include "ParamID.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    void setParam (DrumvaneVoveAudioProcessor& p, const char* id, float plain)
    {
        auto* r = p.getValueTreeState().getParameter (id);
        ASSERT_NE (r, nullptr) << id;
        r->setValueNotifyingHost (r->convertTo0to1 (plain));
    }

    /** A kick every half second at -3 dBFS, written into channels 0 and 1 (the sidechain stays quiet). */
    void fillKick (juce::AudioBuffer<float>& b, long long& position)
    {
        const int period = (int) (rate / 2.0);

        for (int i = 0; i < b.getNumSamples(); ++i, ++position)
        {
            const double t = (double) (position % period) / rate;
            const float v = 0.7079f * (float) (std::sin (juce::MathConstants<double>::twoPi * (50.0 + 100.0 * std::exp (-t * 30.0)) * t)
                                               * std::exp (-t * 10.0));
            b.setSample (0, i, v);
            b.setSample (1, i, v);
            b.setSample (2, i, 0.0f);
        }
    }

    struct Counts
    {
        std::int64_t allocations = 0, deallocations = 0, locks = 0;
    };

    /** Processes `blocks` blocks; only the processBlock calls are inside the counted scope. */
    Counts run (DrumvaneVoveAudioProcessor& p, int blocks, long long& position)
    {
        juce::AudioBuffer<float> buffer (3, blockSize);
        juce::MidiBuffer midi;
        Counts counts;

        for (int n = 0; n < blocks; ++n)
        {
            fillKick (buffer, position);

            AllocationCounter::Scope scope;
            p.processBlock (buffer, midi);
            counts.allocations += scope.allocations();
            counts.deallocations += scope.deallocations();
            counts.locks += scope.locks();
        }

        return counts;
    }
}

TEST (RealTimeSafety, NoHeapAndNoLocksInProcessBlockAcrossEverySetting)
{
    DrumvaneVoveAudioProcessor p;
    p.getTelemetry().editorsOpen.store (1);   // the rings and the scope run too
    p.getTelemetry().scopeReaders.store (1);
    p.prepareToPlay (rate, blockSize);

    long long position = 0;
    run (p, 40, position);   // warm-up outside the checks: first kicks, first glides

    const struct { const char* id; float value; } steps[] = {
        { ParamID::verbType, 1.0f },  { ParamID::verbType, 2.0f },  { ParamID::verbType, 0.0f },
        { ParamID::fltChar, 1.0f },   { ParamID::fltChar, 2.0f },   { ParamID::fltDrive, 0.5f },
        { ParamID::srcType, 1.0f },
        { ParamID::nzMode, 1.0f },    { ParamID::nzMode, 2.0f },    { ParamID::nzMode, 0.0f },
        { ParamID::fltChar, 0.0f },   { ParamID::nzStereo, 1.0f },  { ParamID::rmbWidth, 1.0f },
        { ParamID::kickClipOs, 0.0f }, { ParamID::kickClipOs, 1.0f }, { ParamID::kickClipOs, 2.0f },
        { ParamID::kickClipOs, 3.0f }, { ParamID::kickClipOn, 0.0f }, { ParamID::kickClipOn, 1.0f },
        { ParamID::kickClipCeil, -12.0f }, { ParamID::kickOut, 12.0f },
        { ParamID::rmbAuto, 0.0f },   { ParamID::autoMeas, 0.0f },  { ParamID::rmbAuto, 1.0f },
        { ParamID::autoMeas, 1.0f },  { ParamID::trigSource, 1.0f }, { ParamID::trigSource, 0.0f },
        { ParamID::env1Div, 6.0f },   { ParamID::srcType, 0.0f },
        { ParamID::hostBypass, 1.0f }, { ParamID::hostBypass, 0.0f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (std::string (step.id) + " = " + std::to_string (step.value));
        setParam (p, step.id, step.value);

        // About 0.2 s per step: long enough for crossfades, glides, a kick and a latency change.
        const auto counts = run (p, 40, position);
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.deallocations, 0);
        EXPECT_EQ (counts.locks, 0);
    }

    // The message thread's latency refresh runs between blocks, as the timer would.
    p.refreshLatency();
    const auto counts = run (p, 20, position);
    EXPECT_EQ (counts.allocations + counts.deallocations + counts.locks, 0);
}
