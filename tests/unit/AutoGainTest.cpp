#include "modules/rumble/AutoGain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;

    /** Feeds a window of sines (kick and rumble amplitudes, same frequency) and measures. */
    void window (AutoGain& g, float kickAmp, float rumbleAmp, int measure, bool on, int samples = 24000, float hz = 1000.0f)
    {
        for (int i = 0; i < samples; ++i)
        {
            const float s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
            g.addDetector (kickAmp * s);
            g.addKick (kickAmp * s, kickAmp * s);
            g.addRumble (rumbleAmp * s, rumbleAmp * s);
        }

        g.measureAtTrigger (measure, on);
    }

    float db (float gain)    { return 20.0f * std::log10 (gain); }
}

TEST (AutoGain, EachMeasureReadsTheLevelDifference)
{
    for (int measure : { 0, 1, 2 })
    {
        AutoGain g;
        g.prepare (rate, 0.0f, false);
        window (g, 0.5f, 0.125f, measure, false);
        EXPECT_NEAR (g.getSuggestedDb(), db (4.0f), 0.05f) << "measure " << measure;
    }

    // The K weighting hears a 3 kHz kick louder than a 60 Hz rumble of the same amplitude.
    AutoGain g;
    g.prepare (rate, 0.0f, false);

    for (int i = 0; i < 48000; ++i)
    {
        const auto t = 2.0 * juce::MathConstants<double>::pi * i / rate;
        const auto k = 0.3f * (float) std::sin (3000.0 * t), r = 0.3f * (float) std::sin (60.0 * t);
        g.addKick (k, k);
        g.addRumble (r, r);
    }

    g.measureAtTrigger (AutoGain::kLoudness, false);
    EXPECT_GT (g.getSuggestedDb(), 3.0f);
}

TEST (AutoGain, FollowsTheRuleWhileOn)
{
    AutoGain g;
    g.prepare (rate, 3.0f, false);

    EXPECT_EQ (g.beginBlock (false, 3.0f), 3.0f);   // off: the hold value

    // Switching on starts from the hold value; the first valid window jumps to its difference.
    EXPECT_EQ (g.beginBlock (true, 3.0f), 3.0f);
    window (g, 0.5f, 0.05f, AutoGain::beatEnergy, true);
    EXPECT_NEAR (g.getGainDb(), 20.0f, 0.01f);
    EXPECT_NEAR (g.beginBlock (true, 3.0f), 20.0f, 0.01f);

    // Later windows move half-way when the difference is more than 0.5 dB.
    window (g, 0.5f, 0.5f, AutoGain::beatEnergy, true);
    EXPECT_NEAR (g.getGainDb(), 10.0f, 0.01f);

    window (g, 0.5f, 0.5f * std::pow (10.0f, -10.4f / 20.0f), AutoGain::beatEnergy, true);
    EXPECT_NEAR (g.getGainDb(), 10.0f, 0.01f) << "0.4 dB away: unchanged";

    // +30 dB is limited to +24.
    window (g, 0.5f, 0.5f * std::pow (10.0f, -30.0f / 20.0f), AutoGain::beatEnergy, true);
    EXPECT_NEAR (g.getSuggestedDb(), 24.0f, 1e-4f);
    EXPECT_NEAR (g.getGainDb(), 17.0f, 0.01f);

    // A new source jumps again.
    g.restartMeasurement();
    window (g, 0.5f, 0.25f, AutoGain::beatEnergy, true);
    EXPECT_NEAR (g.getGainDb(), db (2.0f), 0.01f);
}

TEST (AutoGain, OffUsesTheHoldButKeepsSuggesting)
{
    AutoGain g;
    g.prepare (rate, -6.0f, false);

    window (g, 0.5f, 0.25f, AutoGain::peakLoudness, false);
    EXPECT_NEAR (g.getSuggestedDb(), db (2.0f), 0.05f);
    EXPECT_EQ (g.beginBlock (false, -6.0f), -6.0f);
    EXPECT_EQ (g.beginBlock (false, 40.0f), 24.0f);   // the hold is clamped
    EXPECT_EQ (g.getGainDb(), -6.0f);
}

TEST (AutoGain, InvalidWindowsChangeNothing)
{
    AutoGain g;
    g.prepare (rate, 0.0f, true);
    g.beginBlock (true, 0.0f);
    window (g, 0.5f, 0.25f, AutoGain::beatEnergy, true);
    const float before = g.getGainDb();

    window (g, 0.0005f, 0.25f, AutoGain::beatEnergy, true);    // kick below -60 dB
    window (g, 0.5f, 0.00005f, AutoGain::beatEnergy, true);    // rumble below -80 dB
    g.measureAtTrigger (AutoGain::beatEnergy, true);            // empty window (two kicks in one block)

    EXPECT_EQ (g.getGainDb(), before);
    EXPECT_NEAR (g.getSuggestedDb(), db (2.0f), 0.05f);
}

TEST (AutoGain, DetectorStandsInForASilentKick)
{
    AutoGain g;
    g.prepare (rate, 0.0f, false);

    for (int i = 0; i < 24000; ++i)
    {
        const float s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * i / rate);
        g.addDetector (0.5f * s);   // the sidechain hears the kick
        g.addKick (0.0f, 0.0f);     // the main input is silent
        g.addRumble (0.25f * s, 0.25f * s);
    }

    g.measureAtTrigger (AutoGain::beatEnergy, false);
    EXPECT_NEAR (g.getSuggestedDb(), db (2.0f), 0.05f);
}

TEST (AutoGain, ActiveOnlyAwayFromUnity)
{
    AutoGain g;
    g.prepare (rate, 0.0f, false);
    g.beginBlock (false, 0.0f);
    EXPECT_FALSE (g.isActive());

    g.beginBlock (false, -3.0f);
    EXPECT_TRUE (g.isActive());

    for (int i = 0; i < 2000; ++i)
        g.nextGain();

    EXPECT_NEAR (db (g.nextGain()), -3.0f, 1e-3f);

    g.beginBlock (false, 0.0f);
    EXPECT_TRUE (g.isActive());   // still gliding back
    g.reset();
    EXPECT_FALSE (g.isActive());
}
