#include "modules/rumble/TriggerDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** Runs a signal through a prepared detector and returns the samples that fired. */
    std::vector<int> triggersOf (const std::function<float (int)>& signal, int length, float thresholdDb)
    {
        TriggerDetector detector;
        detector.prepare (rate);
        detector.setThreshold (thresholdDb);

        std::vector<int> fired;

        for (int i = 0; i < length; ++i)
            if (detector.processSample (signal (i)))
                fired.push_back (i);

        return fired;
    }

    float sine (int i, float amplitude, float hz)
    {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    }

    /** A short kick: a 60 ms sine burst sweeping down from 150 Hz, with an exponential decay. */
    float kick (int i, float amplitude)
    {
        if (i < 0 || i >= (int) (0.06 * rate))
            return 0.0f;

        const double t = i / rate;
        const double phase = 2.0 * juce::MathConstants<double>::pi * (50.0 * t + 100.0 * 0.015 * (1.0 - std::exp (-t / 0.015)));
        return amplitude * (float) (std::exp (-t / 0.02) * std::sin (phase));
    }

    /** A steady tone at 0.3 with short jumps to 1.0 at the given sample positions. */
    float toneWithJumps (int i, std::vector<int> jumps)
    {
        for (auto j : jumps)
            if (i >= j && i < j + 48)
                return 1.0f;

        return 0.3f;
    }
}

TEST (TriggerDetector, SignalTable)
{
    const int second = (int) rate;
    const int halfSecond = second / 2;

    struct Case
    {
        const char* name;
        std::function<float (int)> signal;
        float thresholdDb;
        size_t expectedTriggers;
    };

    const std::vector<Case> cases {
        { "silence", [] (int) { return 0.0f; }, -60.0f, 0 },
        { "one kick", [] (int i) { return kick (i - 100, 0.7f); }, -28.0f, 1 },
        { "four kicks at 120 BPM", [=] (int i) { return kick (i % halfSecond, 0.7f); }, -28.0f, 4 },
        { "kick under the threshold", [] (int i) { return kick (i - 100, 0.02f); }, -28.0f, 0 },
        { "steady tone", [] (int i) { return sine (i, 0.5f, 60.0f); }, -28.0f, 1 },
        { "steady DC", [] (int) { return 0.5f; }, -28.0f, 1 },
        // On a tone the detector has re-armed on, a second jump only counts once it re-armed again.
        { "jump 20 ms after a jump", [] (int i) { return toneWithJumps (i, { 24000, 24960 }); }, -28.0f, 2 },
        { "jump 40 ms after a jump", [] (int i) { return toneWithJumps (i, { 24000, 25920 }); }, -28.0f, 3 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (triggersOf (c.signal, 2 * second, c.thresholdDb).size(), c.expectedTriggers) << c.name;
}

TEST (TriggerDetector, FiresAtTheOnsetSample)
{
    const auto fired = triggersOf ([] (int i) { return i >= 1000 ? 0.5f : 0.0f; }, 4000, -28.0f);
    ASSERT_EQ (fired.size(), 1u);
    EXPECT_EQ (fired[0], 1000);
}

TEST (TriggerDetector, HoldOffNotLevelBlocksAnEarlyOnset)
{
    // The tone triggers at 0 and re-arms; the jump at 24000 triggers and the detector re-arms
    // about 25 ms later. A jump starting at 25400 qualifies by level at once, but may fire only
    // once the counter has passed the hold-off: 1441 samples after the previous trigger.
    const auto fired = triggersOf ([] (int i) { return toneWithJumps (i, { 24000, 25400 }); }, 48000, -28.0f);
    ASSERT_EQ (fired.size(), 3u);
    EXPECT_EQ (fired[0], 0);
    EXPECT_EQ (fired[1], 24000);
    EXPECT_EQ (fired[2], 24000 + 1441);
}

TEST (TriggerDetector, LevelsFollowTheThreshold)
{
    TriggerDetector detector;
    EXPECT_FLOAT_EQ (detector.getTriggerLevel(), 0.04f);
    EXPECT_FLOAT_EQ (detector.getRearmLevel(), 0.012f);

    detector.setThreshold (-60.0f);
    EXPECT_NEAR (detector.getTriggerLevel(), 0.001f, 1e-7f);
    EXPECT_NEAR (detector.getRearmLevel(), 0.000316228f, 1e-8f);

    detector.setThreshold (-95.0f);
    EXPECT_GT (detector.getTriggerLevel(), 0.0f);
    EXPECT_EQ (detector.getRearmLevel(), 0.0f);   // -105 dB counts as silence
}

TEST (TriggerDetector, KickBetweenRearmAndTriggerLevelNeverDisarms)
{
    TriggerDetector detector;
    detector.prepare (rate);
    detector.setThreshold (-20.0f);   // trigger 0.1, re-arm 0.0316

    for (int i = 0; i < 24000; ++i)
    {
        EXPECT_FALSE (detector.processSample (kick (i, 0.08f)));
        ASSERT_TRUE (detector.isArmed());
    }
}
