/*
 * Tests ReverbGate and ReverbFeed. The gate moves through idle, attack, open, release and duck,
 * advancing one sample per step(), with trigger() and envelopeEnded() as events; step() returns
 * true on each sample where the reverb is to be reset. ReverbFeed runs a reverb object through
 * processSample, here a fake, and applies a pre-delay, a normaliser gain set from the kick peak
 * and a width control; its source trim table is checked on its own.
 */
#include "modules/rumble/ReverbFeed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** Stands in for a reverb: passes its input to both sides (left louder) and counts resets. */
    struct FakeReverb
    {
        // The counts let tests see whether the feed ran the reverb, and lastIn when the reverb
        // first heard signal.
        int resets = 0, calls = 0;
        float lastIn = 0.0f;

        void reset()    { ++resets; }

        void processSample (float in, float& l, float& r)
        {
            ++calls;
            lastIn = in;
            // With l = in and r = in / 2, mid is 0.75·in and side 0.25·in, a side/mid ratio of 1/3
            // that the width test looks for.
            l = in;
            r = 0.5f * in;
        }
    };

    // Steps until the state is reached, capped at 100000 so a gate that never gets there cannot
    // hang the test; each step that returns true adds one to resets.
    int stepsUntil (ReverbGate& gate, ReverbGate::State state, int& resets)
    {
        int n = 0;

        while (gate.getState() != state && n < 100000)
        {
            resets += gate.step() ? 1 : 0;
            ++n;
        }

        return n;
    }
}

TEST (ReverbGate, OpensHoldsReleasesAndResetsTheReverb)
{
    ReverbGate gate;
    gate.prepare (48000.0);
    int resets = 0;

    EXPECT_FALSE (gate.step());
    EXPECT_EQ (gate.getGain(), 0.0f);

    gate.envelopeEnded();   // no effect while idle
    EXPECT_EQ (gate.getState(), ReverbGate::idle);

    gate.trigger();
    EXPECT_EQ (gate.getState(), ReverbGate::attack);
    // 144 samples at 48 kHz is 3 ms of attack; the 960-sample release below is 20 ms.
    EXPECT_NEAR (stepsUntil (gate, ReverbGate::open, resets), 144, 1);
    EXPECT_EQ (resets, 1);   // once, at the first attack sample
    EXPECT_EQ (gate.getGain(), 1.0f);

    gate.envelopeEnded();
    EXPECT_EQ (gate.getState(), ReverbGate::release);
    EXPECT_NEAR (stepsUntil (gate, ReverbGate::idle, resets), 960, 1);
    EXPECT_EQ (resets, 2);   // and at the end of the release
    EXPECT_EQ (gate.getGain(), 0.0f);
}

TEST (ReverbGate, RetriggerDucksThenReopens)
{
    for (auto from : { ReverbGate::attack, ReverbGate::open, ReverbGate::release })
    {
        ReverbGate gate;
        gate.prepare (48000.0);
        int resets = 0;

        gate.trigger();
        gate.step();   // leaves the fresh reset behind

        if (from != ReverbGate::attack)
            stepsUntil (gate, ReverbGate::open, resets);

        if (from == ReverbGate::release)
        {
            gate.envelopeEnded();
            for (int i = 0; i < 100; ++i)
                gate.step();
        }

        ASSERT_EQ (gate.getState(), from);
        // Counting restarts so only resets after the retrigger are seen.
        resets = 0;

        gate.trigger();
        EXPECT_EQ (gate.getState(), ReverbGate::duck);
        gate.envelopeEnded();   // no effect while ducking
        EXPECT_EQ (gate.getState(), ReverbGate::duck);

        stepsUntil (gate, ReverbGate::attack, resets);
        EXPECT_EQ (gate.getGain(), 0.0f);
        EXPECT_EQ (resets, 1) << from;

        stepsUntil (gate, ReverbGate::open, resets);
        EXPECT_EQ (resets, 1) << "no second reset on the way up";
    }
}

TEST (ReverbFeed, SourceTrimTable)
{
    // Each factor is a dB trim as linear gain, e.g. -1.8 dB ≈ 0.813.
    EXPECT_FLOAT_EQ (ReverbFeed::sourceTrimFactor (false, 0), std::pow (10.0f, -1.8f / 20.0f));
    EXPECT_FLOAT_EQ (ReverbFeed::sourceTrimFactor (false, 1), std::pow (10.0f, -1.9f / 20.0f));
    EXPECT_EQ (ReverbFeed::sourceTrimFactor (false, 2), 1.0f);
    EXPECT_EQ (ReverbFeed::sourceTrimFactor (true, 0), 1.0f);
    EXPECT_FLOAT_EQ (ReverbFeed::sourceTrimFactor (true, 1), std::pow (10.0f, -1.2f / 20.0f));
    EXPECT_FLOAT_EQ (ReverbFeed::sourceTrimFactor (true, 2), std::pow (10.0f, -0.9f / 20.0f));
    EXPECT_EQ (ReverbFeed::sourceTrimFactor (false, 9), 1.0f);   // clamped to Bloom
}

TEST (ReverbFeed, ClosedGateRunsNothing)
{
    ReverbFeed feed;
    feed.prepare (48000.0);
    FakeReverb reverb;
    float l = 1.0f, r = 1.0f;

    // Without a trigger the gate stays idle, so the reverb is never called and both outputs are
    // zeroed.
    for (int i = 0; i < 100; ++i)
        feed.processSample (0.5f, reverb, l, r);

    EXPECT_EQ (reverb.calls, 0);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

TEST (ReverbFeed, PreDelayAndNormaliser)
{
    struct Case { float kickPeak, settledGain; };

    // Three kick peaks: a quiet one settles to a normaliser gain above unity, a loud one well
    // below it.
    for (auto c : { Case { 0.82f, 0.5f }, Case { 0.01f, 8.2f }, Case { 10.0f, 0.0631f } })
    {
        ReverbFeed feed;
        feed.prepare (48000.0);
        // 144 samples is 3 ms at 48 kHz, and is also the first sample at which the reverb sees
        // nonzero input.
        EXPECT_EQ (feed.getPreDelaySamples(), 144);

        FakeReverb reverb;
        float l, r;
        feed.trigger();

        int firstHeard = -1;

        for (int i = 0; i < 2000; ++i)
        {
            feed.processSample (i == 0 ? c.kickPeak : 0.0f, reverb, l, r);

            if (firstHeard < 0 && std::abs (reverb.lastIn) > 0.0f)
                firstHeard = i;
        }

        EXPECT_EQ (firstHeard, 144) << c.kickPeak;
        // The settled gain may differ by 0.1 % of its expected value.
        EXPECT_NEAR (feed.getNormaliserGain(), c.settledGain, c.settledGain * 1e-3f) << c.kickPeak;
    }
}

TEST (ReverbFeed, WidthKeepsOnlyTheHighSide)
{
    auto run = [] (float width, float hz)
    {
        ReverbFeed feed;
        feed.prepare (48000.0);
        feed.setWidth (width);
        FakeReverb reverb;
        feed.trigger();

        double side = 0.0, mid = 0.0;

        for (int i = 0; i < 9600; ++i)
        {
            float l, r;
            feed.processSample ((float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0), reverb, l, r);

            // The first 4800 samples, 0.1 s, are skipped so the filters settle before side and mid
            // are summed.
            if (i >= 4800)
            {
                side += std::abs (l - r) * 0.5;
                mid += std::abs (l + r) * 0.5;
            }
        }

        // The ratio of mean side level to mean mid level; 0 means mono.
        return side / mid;
    };

    EXPECT_EQ (run (0.0f, 1000.0f), 0.0);                   // mono
    EXPECT_NEAR (run (1.0f, 2000.0f), 1.0 / 3.0, 0.02);     // the fake's side / mid ratio passes
    EXPECT_LT (run (1.0f, 40.0f), 0.02);                    // but not below 150 Hz
}
