/*
 * Tests the two reverb building blocks. FocusFilter is set up with a sample rate, an order and a
 * focus frequency, then cleared. The tests check its coefficients, its measured gain at the focus,
 * its focus clamping, and that redesign and clear make no heap calls. Diffuser is prepared for a
 * rate and checked for its line lengths, polarities and destinations, for drawing the same set on
 * every prepare, for impulse arrival times and kept energy, and for clearing without allocating.
 */
#include "AllocationCounter.h"
#include "modules/rumble/Diffuser.h"
#include "modules/rumble/FocusFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
    // Builds a filter in the order setup needs: rate, order, focus, then clear so it starts from
    // silence.
    FocusFilter makeFocusFilter (double sampleRate, float order, float focus)
    {
        FocusFilter f;
        f.setSampleRate (sampleRate);
        f.setOrder (order);
        f.setFocus (focus);
        f.clear();
        return f;
    }

    // Amplitude of the filter's steady-state response to a unit sine at frequency, measured by
    // running it and correlating the last second with sine and cosine.
    double measuredGainAt (FocusFilter& filter, double sampleRate, double frequency)
    {
        // w is the phase step per sample in radians.
        const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        // Two seconds let the transient die out before one second is measured.
        const int settle = (int) (2.0 * sampleRate), measure = (int) sampleRate;
        double s = 0.0, c = 0.0;

        for (int i = 0; i < settle + measure; ++i)
        {
            const double y = filter.process ((float) std::sin (w * i));

            if (i >= settle)
            {
                s += y * std::sin (w * i);
                c += y * std::cos (w * i);
            }
        }

        // For a steady output A·sin(w·i + φ), over N samples the sums come to about A·N/2·cos φ
        // and A·N/2·sin φ, so 2/N times their length gives A whatever the phase.
        return 2.0 / measure * std::sqrt (s * s + c * c);
    }
}

TEST (FocusFilter, WorkedCoefficientsAt48k)
{
    struct Case { float order; double highPass, lowPass, gain; };
    const Case cases[] = {
        { 3.0f, 0.0034846, 0.030928, 1.2265 },
        { 4.0f, 0.0026146, 0.041023, 1.1205 },
    };

    for (const auto& c : cases)
    {
        const auto f = makeFocusFilter (48000.0, c.order, 80.0f);
        // Each coefficient may differ from its worked value by 0.02 % of that value.
        EXPECT_NEAR (f.getHighPassCoefficient(), c.highPass, c.highPass * 2.0e-4) << "order " << c.order;
        EXPECT_NEAR (f.getLowPassCoefficient(), c.lowPass, c.lowPass * 2.0e-4) << "order " << c.order;
        EXPECT_NEAR (f.getGain(), c.gain, c.gain * 2.0e-4) << "order " << c.order;
    }
}

TEST (FocusFilter, PassesPoint99AtTheFocusFrequency)
{
    struct Case { double sampleRate; float order; float focus; };
    const Case cases[] = {
        { 48000.0, 3.0f, 80.0f },
        { 48000.0, 4.0f, 80.0f },
        { 44100.0, 3.0f, 20.0f },
        { 96000.0, 4.0f, 1000.0f },
        { 22050.0, 3.0f, 1000.0f },   // low-pass corner capped at 0.45 x rate
        { 192000.0, 3.0f, 250.0f },
    };

    for (const auto& c : cases)
    {
        auto f = makeFocusFilter (c.sampleRate, c.order, c.focus);
        // The same target, 0.99 within ±0.002, must hold from 22.05 to 192 kHz and for both
        // orders.
        EXPECT_NEAR (measuredGainAt (f, c.sampleRate, c.focus), 0.99, 0.002)
            << c.sampleRate << " Hz, order " << c.order << ", focus " << c.focus;
    }
}

TEST (FocusFilter, ClampsFocusTo20To1000Hz)
{
    struct Case { float requested, effective; };
    const Case cases[] = { { 5000.0f, 1000.0f }, { 5.0f, 20.0f }, { -3.0f, 20.0f } };

    for (const auto& c : cases)
    {
        const auto a = makeFocusFilter (48000.0, 3.0f, c.requested);
        const auto b = makeFocusFilter (48000.0, 3.0f, c.effective);
        // Exact equality holds because an out-of-range request must land on the same clamped focus
        // and so run the same arithmetic.
        EXPECT_EQ (a.getHighPassCoefficient(), b.getHighPassCoefficient()) << c.requested;
        EXPECT_EQ (a.getLowPassCoefficient(), b.getLowPassCoefficient()) << c.requested;
        EXPECT_EQ (a.getGain(), b.getGain()) << c.requested;
    }
}

TEST (FocusFilter, ClearSilencesAndRedesignDoesNotAllocate)
{
    auto f = makeFocusFilter (48000.0, 3.0f, 80.0f);

    for (int i = 0; i < 1000; ++i)
        f.process (i % 7 == 0 ? 1.0f : -0.3f);

    // Only the redesign, the clear and the silent run are counted; the warm-up before it leaves
    // state in the filter.
    AllocationCounter::Scope scope;
    f.setFocus (300.0f);
    f.clear();

    // After clear, zero input must give exactly zero, so no earlier state may survive.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (f.process (0.0f), 0.0f);

    EXPECT_TRUE (scope.clean());
}

TEST (Diffuser, LengthsPolaritiesAndDestinationsAt48k)
{
    const int stage0Lengths[8] = { 24, 95, 197, 256, 343, 375, 469, 562 };
    const int polarity[4][8] = {
        { +1, -1, -1, -1, +1, -1, +1, +1 },
        { +1, -1, +1, +1, -1, -1, -1, +1 },
        { +1, -1, -1, -1, -1, -1, +1, -1 },
        { +1, -1, +1, +1, -1, +1, +1, +1 },
    };
    const int destination[4][8] = {
        { 1, 2, 3, 4, 5, 6, 7, 0 },
        { 5, 4, 3, 2, 1, 0, 7, 6 },
        { 3, 4, 5, 6, 7, 0, 1, 2 },
        { 3, 2, 1, 0, 7, 6, 5, 4 },
    };

    Diffuser d;
    d.prepare (48000.0);

    // Only stage 0 lengths are checked here; each stage has eight lines and four stages are
    // checked for polarity and destination.
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ (d.getLength (0, j), stage0Lengths[j]) << "line " << j;

    for (int s = 0; s < 4; ++s)
        for (int j = 0; j < 8; ++j)
        {
            EXPECT_EQ (d.getPolarity (s, j), (float) polarity[s][j]) << "stage " << s << " line " << j;
            EXPECT_EQ (d.getDestination (s, j), destination[s][j]) << "stage " << s << " line " << j;
        }
}

TEST (Diffuser, EveryPrepareDrawsTheSameDiffuser)
{
    Diffuser a, b;
    a.prepare (48000.0);
    b.prepare (96000.0);
    b.prepare (48000.0);   // the generator restarts on every call

    Diffuser c;
    c.prepare (96000.0);

    for (int s = 0; s < 4; ++s)
        for (int j = 0; j < 8; ++j)
        {
            // b was prepared at 96 kHz first and then at 48 kHz, yet must match a line for line.
            EXPECT_EQ (a.getLength (s, j), b.getLength (s, j));
            EXPECT_EQ (a.getPolarity (s, j), c.getPolarity (s, j));   // polarity ignores the rate
            // Lengths scale with the rate, so at 96 kHz each is twice its 48 kHz value within one
            // sample of rounding.
            EXPECT_NEAR (c.getLength (s, j), 2 * a.getLength (s, j), 1);
        }
}

TEST (Diffuser, ImpulseArrivesOnTimeWithItsEnergyKept)
{
    Diffuser d;
    d.prepare (48000.0);

    // Longest path through all four stages is under 0.2 s at 48 kHz.
    const int n = 12000;
    // The first sample index at which any early or output tap is nonzero; -1 until then.
    int firstEarly = -1, firstOut = -1;
    double earlyEnergy = 0.0, outEnergy = 0.0;
    float out[8], early[8];

    for (int i = 0; i < n; ++i)
    {
        // A unit impulse at sample 0, then silence.
        d.process (i == 0 ? 1.0f : 0.0f, out, early);

        for (int k = 0; k < 8; ++k)
        {
            earlyEnergy += (double) early[k] * early[k];
            outEnergy += (double) out[k] * out[k];

            if (firstEarly < 0 && ! juce::exactlyEqual (early[k], 0.0f))
                firstEarly = i;

            if (firstOut < 0 && ! juce::exactlyEqual (out[k], 0.0f))
                firstOut = i;
        }
    }

    EXPECT_EQ (firstEarly, 143);   // 24 + 119
    EXPECT_EQ (firstOut, 675);     // 24 + 119 + 149 + 383

    // Every stage mixes with an orthonormal matrix, so a unit impulse leaves with unit energy.
    EXPECT_NEAR (earlyEnergy, 1.0, 1.0e-4);
    EXPECT_NEAR (outEnergy, 1.0, 1.0e-4);
}

TEST (Diffuser, ClearSilencesWithoutAllocating)
{
    Diffuser d;
    d.prepare (44100.0);
    float out[8], early[8];

    for (int i = 0; i < 5000; ++i)
        d.process (i % 13 == 0 ? 0.8f : 0.0f, out, early);

    AllocationCounter::Scope scope;
    // Only the clear and the following silent run are counted.
    d.clear();

    for (int i = 0; i < 12000; ++i)
    {
        d.process (0.0f, out, early);

        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE (juce::exactlyEqual (out[k], 0.0f) && juce::exactlyEqual (early[k], 0.0f)) << "sample " << i;
    }

    EXPECT_TRUE (scope.clean());
}
