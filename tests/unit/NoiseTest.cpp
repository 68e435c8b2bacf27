/*
 * Tests the three noise generators behind the INoise interface and the NoiseDecorrelator that
 * turns one mono noise signal into a stereo pair. Small helpers prepare a generator, pull samples
 * one at a time through processSample into a vector, and measure the RMS level. A separate
 * xorshift generator makes the same random draws as Grit and Rubble, so single output samples can
 * be checked exactly. The shared tests cover parameter names, exact restarts on hitStart, running
 * without allocating, and ignoring non-finite settings. The per-class tests pin down gains,
 * clamping, delay lengths and timing.
 */
#include "AllocationCounter.h"
#include "modules/rumble/GritNoise.h"
#include "modules/rumble/NoiseDecorrelator.h"
#include "modules/rumble/NoiseSource.h"
#include "modules/rumble/RubbleNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
    // The shared sample rate; the expected delays, periods and band gains below are worked out for
    // 48 kHz unless a case names another rate.
    constexpr double rate = 48000.0;

    // Only the rate varies; every spec asks for 512-sample blocks and two channels.
    juce::dsp::ProcessSpec specAt (double sampleRate)    { return { sampleRate, 512, 2 }; }

    // The vector is sized up front, so filling it never grows it, and samples come out in
    // processing order.
    std::vector<float> run (INoise& n, int count)
    {
        std::vector<float> v ((size_t) count);

        for (auto& x : v)
            x = n.processSample();

        return v;
    }

    // The sum is kept in double because some runs are close to two million samples long, where a
    // float total would lose the small terms.
    double rms (const std::vector<float>& v)
    {
        double sum = 0.0;

        for (auto x : v)
            sum += (double) x * x;

        return std::sqrt (sum / (double) v.size());
    }

    /** The xorshift generator the Grit and Rubble noises draw from, written out independently. */
    struct Xorshift
    {
        std::uint32_t s;

        float next()
        {
            // The state moves through xor-shifts by 13, 17 and 5. The top 24 bits are then scaled
            // by 2^-24, giving a float in [0, 1) that float can hold exactly.
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return (float) (s >> 8) / 16777216.0f;
        }
    };

    /** One generator of each kind, prepared at 48 kHz with some settings away from the defaults. */
    struct AllThree
    {
        // Each generator is prepared at the shared rate before any of its settings change.
        AllThree()
        {
            for (auto* n : all())
                n->prepare (specAt (rate));

            // Slot numbers follow paramInfo: for the classic noise 0 is Grain, 1 is Color (1.0
            // picks colour 1) and 2 is Move. Grit's Center gets 700 Hz. Rubble gets 60 Hz Density
            // and 15 ms Size.
            classic.setParam (0, 0.3f);
            classic.setParam (1, 1.0f);
            classic.setParam (2, 0.8f);
            grit.setParam (1, 700.0f);
            rubble.setParam (0, 60.0f);
            rubble.setParam (1, 15.0f);
        }

        // The fixed order classic, grit, rubble is the row order of the tables in the ParamInfo
        // test.
        std::vector<INoise*> all()    { return { &classic, &grit, &rubble }; }

        NoiseSource classic;
        GritNoise grit;
        RubbleNoise rubble;
    };
}

//==============================================================================
TEST (Noise, ParamInfoNamesTheSlots)
{
    AllThree g;
    // The fourth id column is empty: each generator exposes three named slots, and slot 3 reads as
    // empty.
    const char* ids[3][4] = { { "nz_grain", "nz_type", "nz_move", "" },
                              { "nz_crunch", "nz_center", "nz_bed", "" },
                              { "nz_density", "nz_size", "nz_click", "" } };
    const char* names[3][3] = { { "Grain", "Color", "Move" }, { "Crunch", "Center", "Bed" }, { "Density", "Size", "Click" } };
    const char* units[3][3] = { { "pct", "", "pct" }, { "pct", "hz", "pct" }, { "hz", "ms", "pct" } };

    const auto all = g.all();

    for (size_t n = 0; n < 3; ++n)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_STREQ (all[n]->paramInfo (i).id, ids[n][i]) << n << "/" << i;

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_STREQ (all[n]->paramInfo (i).name, names[n][i]);
            EXPECT_STREQ (all[n]->paramInfo (i).unit, units[n][i]);
        }

        // A negative index falls back to slot 0, while an index past the end gives empty strings
        // rather than the last slot.
        EXPECT_STREQ (all[n]->paramInfo (-5).id, ids[n][0]);
        EXPECT_STREQ (all[n]->paramInfo (7).id, "");
        EXPECT_STREQ (all[n]->paramInfo (7).name, "");
        EXPECT_STREQ (all[n]->paramInfo (7).unit, "");
    }
}

TEST (Noise, HitStartRestartsTheSameSequenceEveryKick)
{
    AllThree g;

    for (auto* n : g.all())
    {
        // memcmp compares raw bits, so hitStart must restore everything that shapes the output,
        // including the random generator's position. Here it does so after 3777 samples have run.
        n->hitStart();
        const auto first = run (*n, 3000);
        EXPECT_GT (rms (first), 0.005) << "each generator sounds with these settings";

        // This leaves filters and the generator partway through a hit before the restart.
        run (*n, 777);    // mid-tail
        n->hitStart();
        const auto second = run (*n, 3000);

        ASSERT_EQ (std::memcmp (first.data(), second.data(), first.size() * sizeof (float)), 0);
    }

    // A second, separately built set gives the same samples: nothing depends on the instance.
    AllThree h;
    // Fresh instances with the same settings must match the first set bit for bit.
    auto ga = g.all(), ha = h.all();

    for (size_t i = 0; i < ga.size(); ++i)
    {
        ga[i]->hitStart();
        ha[i]->hitStart();
        const auto a = run (*ga[i], 2000), b = run (*ha[i], 2000);
        EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0) << i;
    }
}

TEST (Noise, DefaultSettingsSoundInEveryMode)
{
    NoiseSource classic;
    GritNoise grit;
    RubbleNoise rubble;

    // The casts give the initializer list one element type; without them the three different
    // pointer types could not be deduced.
    for (INoise* n : { (INoise*) &classic, (INoise*) &grit, (INoise*) &rubble })
    {
        n->prepare (specAt (rate));
        const auto v = run (*n, 48000);
        // One second of output at the default settings must be audible, yet stay well below full
        // scale.
        EXPECT_GT (rms (v), 0.01);
        EXPECT_LT (rms (v), 1.0);
    }
}

TEST (Noise, ResetClearsStateButKeepsTheGeneratorPosition)
{
    // reset() alone continues the random sequence; only reseed() rewinds it.
    NoiseSource a, b;
    a.prepare (specAt (rate));
    b.prepare (specAt (rate));
    // Colour 0 (white) has no filter memory, so the first samples after reset show the raw draws.
    a.setParam (1, 0.0f);    // white: every sample shows its draw directly
    b.setParam (1, 0.0f);

    run (a, 100);
    // reset clears the filter state but not the generator position. The ten samples after 100
    // draws therefore differ from b's first ten.
    a.reset();
    const auto afterReset = run (a, 10);
    const auto fromStart = run (b, 10);
    EXPECT_NE (afterReset, fromStart);

    // reseed rewinds both generators to the same start, so their next 100 samples are equal.
    a.reseed();
    b.reseed();
    EXPECT_EQ (run (a, 100), run (b, 100));
}

TEST (Noise, NoAllocationWhileRunning)
{
    AllThree g;
    const auto all = g.all();
    // The scope opens after g and its pointer vector exist, so their construction comes before it.
    AllocationCounter::Scope scope;

    for (auto* n : all)
    {
        for (int kick = 0; kick < 5; ++kick)
        {
            n->hitStart();

            for (int i = 0; i < 1000; ++i)
            {
                // Every 64 samples, all four slots (including the empty slot 3) get values from 0
                // to 600 in steps of 100. This runs the setters in the middle of a hit.
                if (i % 64 == 0)
                    for (int p = 0; p < 4; ++p)
                        n->setParam (p, (float) (i % 7) * 100.0f);

                n->processSample();
            }

            // reset and modulation run inside the scope too, once per kick.
            n->reset();
            n->modulation();
        }
    }

    EXPECT_TRUE (scope.clean()) << scope.allocations() << " allocations";

    NoiseDecorrelator d;
    d.prepare (rate);

    // The decorrelator is prepared before its own scope opens; only setWidth, process and reset
    // are measured.
    AllocationCounter::Scope decorrelatorScope;
    float l = 0.0f, r = 0.0f;
    d.setWidth (1.0f);

    for (int i = 0; i < 2000; ++i)
        d.process ((float) (i % 13) * 0.1f, l, r);

    d.reset();

    EXPECT_TRUE (decorrelatorScope.clean()) << decorrelatorScope.allocations() << " allocations";
}

TEST (Noise, SettersIgnoreNonFiniteValues)
{
    AllThree g;

    for (auto* n : g.all())
    {
        n->hitStart();
        const auto before = run (*n, 500);

        for (int p = 0; p < 3; ++p)
        {
            // NaN and then infinity go to every named slot. After the restart the output is
            // bit-equal to before, so the earlier settings were kept.
            n->setParam (p, std::numeric_limits<float>::quiet_NaN());
            n->setParam (p, std::numeric_limits<float>::infinity());
        }

        n->hitStart();
        EXPECT_EQ (run (*n, 500), before);
        EXPECT_TRUE (std::isfinite (n->modulation()));
    }
}

//==============================================================================
TEST (NoiseSource, WhiteNoiseTakesTwoDrawsPerSampleFromSeed24289)
{
    NoiseSource n;
    n.prepare (specAt (rate));
    // Any value at or below zero selects white, whose gain is 0.218.
    n.setParam (1, -3.0f);    // below 0: white
    EXPECT_EQ (n.getColour(), 0);
    EXPECT_EQ (n.getColourGain(), 0.218f);

    n.setParam (2, 1.0f);    // Move never changes the draws
    n.hitStart();

    // With the same seed, each white sample uses two draws. The first, mapped to [-1, 1) and
    // scaled by the gain, is the sample. The second feeds the walk and never reaches the output.
    juce::Random reference (24289);

    for (int i = 0; i < 1000; ++i)
    {
        const auto expected = (2.0f * reference.nextFloat() - 1.0f) * 0.218f;
        reference.nextFloat();    // the walk's draw
        ASSERT_EQ (n.processSample(), expected) << "sample " << i;
    }
}

TEST (NoiseSource, GrainHoldsForADrawnLengthAndTakesAThirdDraw)
{
    NoiseSource n;
    n.prepare (specAt (rate));
    n.setParam (1, 0.0f);
    n.setParam (0, 1.0f);
    n.hitStart();

    juce::Random reference (24289);
    const auto first = (2.0f * reference.nextFloat() - 1.0f) * 0.218f;
    // A grain length of 121 * (u + 0.5), truncated and at least 1, spans 60 to 181 for u in [0,
    // 1). For example, u = 0.5 gives 121.
    const auto hold = std::max ((int) (121.0f * (reference.nextFloat() + 0.5f)), 1);
    ASSERT_GE (hold, 60);
    ASSERT_LE (hold, 181);

    // One extra sample shows the first value after the hold ends.
    const auto out = run (n, hold + 1);

    for (int i = 0; i < hold; ++i)
        ASSERT_EQ (out[(size_t) i], first) << i;

    // Draws so far: 3 for the first sample, 2 for each further held one; then the next colour.
    for (int i = 0; i < 1 + 2 * (hold - 1); ++i)
        reference.nextFloat();

    // With hold 100, for example, the loop skips 199 draws: the first sample's walk draw plus two
    // for each of the 99 later held samples. The next draw sets sample 100.
    EXPECT_EQ (out[(size_t) hold], (2.0f * reference.nextFloat() - 1.0f) * 0.218f);
}

TEST (NoiseSource, ColourIndexRoundsAndClamps)
{
    struct Case { float value; int colour; float gain; };
    // The value is rounded to the nearest colour and clamped to 0..2, so 0.6 gives 1, 2.4 gives 2,
    // and both 7 and -3 clamp. Each colour brings its own gain.
    const Case cases[] = { { -3.0f, 0, 0.218f }, { 0.0f, 0, 0.218f }, { 0.6f, 1, 0.659f },
                           { 1.0f, 1, 0.659f }, { 2.4f, 2, 0.627f }, { 7.0f, 2, 0.627f } };

    // Never prepared: colour and gain are set straight from setParam, with no rate involved.
    NoiseSource n;

    for (const auto& c : cases)
    {
        n.setParam (1, c.value);
        EXPECT_EQ (n.getColour(), c.colour) << c.value;
        EXPECT_EQ (n.getColourGain(), c.gain) << c.value;
    }
}

TEST (NoiseSource, BrownStaysWithinItsGainAndKeepsItsLevelAcrossRates)
{
    std::vector<double> levels;

    for (auto sr : { 44100.0, 48000.0, 96000.0 })
    {
        NoiseSource n;
        n.prepare (specAt (sr));
        n.setParam (1, 2.0f);
        const auto v = run (n, (int) (sr * 20));

        for (auto x : v)
            ASSERT_LE (std::abs (x), 0.627f);

        levels.push_back (rms (v));
    }

    // Levels within 5% at 44.1 and 96 kHz show that the brown filtering scales with the rate.
    EXPECT_NEAR (levels[0] / levels[1], 1.0, 0.05);
    EXPECT_NEAR (levels[2] / levels[1], 1.0, 0.05);
}

TEST (NoiseSource, ModulationIsTheSmoothedWalkTimesMove)
{
    NoiseSource n;
    n.prepare (specAt (rate));
    n.setParam (2, 0.0f);
    run (n, 20000);
    EXPECT_EQ (n.modulation(), 0.0f);

    // Move scales the value directly: changing it with no samples in between rescales modulation
    // at once, by exactly the ratio 0.25.
    n.setParam (2, 1.0f);
    const auto full = n.modulation();
    n.setParam (2, 0.25f);
    EXPECT_FLOAT_EQ (n.modulation(), 0.25f * full);
    EXPECT_NE (full, 0.0f);

    float peak = 0.0f;

    // Ten seconds with Move at 0.25 keep the peak at or below 0.25, so the smoothed walk stays
    // within plus or minus 1.
    for (int i = 0; i < 480000; ++i)
    {
        n.processSample();
        peak = std::max (peak, std::abs (n.modulation()));
    }

    EXPECT_LE (peak, 0.25f);
    EXPECT_GT (peak, 0.001f);

    n.hitStart();
    EXPECT_EQ (n.modulation(), 0.0f) << "every kick restarts the walk";
}

//==============================================================================
TEST (NoiseDecorrelator, DelaysFollowTheRate)
{
    struct Case { double sr; int d1, d2, d3; };
    // The delays grow with the rate but are not plain multiples; at 500 Hz they still come out as
    // 2, 3 and 6 samples.
    const Case cases[] = { { 48000.0, 148, 350, 619 }, { 44100.0, 136, 321, 568 },
                           { 96000.0, 297, 700, 1238 }, { 500.0, 2, 3, 6 } };

    for (const auto& c : cases)
    {
        NoiseDecorrelator d;
        d.prepare (c.sr);
        EXPECT_EQ (d.getDelay (0), c.d1) << c.sr;
        EXPECT_EQ (d.getDelay (1), c.d2) << c.sr;
        EXPECT_EQ (d.getDelay (2), c.d3) << c.sr;
    }
}

TEST (NoiseDecorrelator, WidthZeroIsMonoAndTheMidIsAlwaysTheDryNoise)
{
    NoiseDecorrelator d;
    d.prepare (rate);
    NoiseSource n;
    n.prepare (specAt (rate));
    n.setParam (1, 0.0f);

    float l = 0.0f, r = 0.0f;

    // A freshly prepared decorrelator starts at width zero, so both outputs equal the input
    // exactly.
    for (int i = 0; i < 2000; ++i)
    {
        const auto x = n.processSample();
        d.process (x, l, r);
        ASSERT_EQ (l, x);
        ASSERT_EQ (r, x);
    }

    d.setWidth (1.0f);
    float side = 0.0f;

    for (int i = 0; i < 4800; ++i)
    {
        const auto x = n.processSample();
        d.process (x, l, r);
        // At full width the mid (l + r) / 2 stays the dry input, and all the spread goes into the
        // side.
        ASSERT_NEAR ((l + r) * 0.5f, x, 1.0e-6f);
        side = std::max (side, std::abs (l - r));
    }

    EXPECT_GT (side, 0.1f);
}

TEST (NoiseDecorrelator, LowsStayMonoAndHighsSpread)
{
    // Each run feeds a sine at f and sums the side power ((l - r) / 2)^2 against the input power.
    // The result is the side-to-input RMS ratio.
    const auto sideRatio = [] (double f)
    {
        NoiseDecorrelator d;
        d.prepare (rate);
        d.setWidth (1.0f);

        double side = 0.0, mid = 0.0;

        for (int i = 0; i < 96000; ++i)
        {
            const auto x = (float) std::sin (juce::MathConstants<double>::twoPi * f * i / rate);
            float l = 0.0f, r = 0.0f;
            d.process (x, l, r);

            // The first second is thrown away so the width ramp and the delay lines have settled.
            if (i >= 48000)
            {
                side += 0.25 * (double) (l - r) * (l - r);
                mid += (double) x * x;
            }
        }

        return std::sqrt (side / mid);
    };

    // Side leakage stays below 1% at 40 Hz and below 10% at 80 Hz, but goes above 20% at 1 kHz and
    // 4 kHz.
    EXPECT_LT (sideRatio (40.0), 0.01);
    EXPECT_LT (sideRatio (80.0), 0.1);
    EXPECT_GT (sideRatio (1000.0), 0.2);
    EXPECT_GT (sideRatio (4000.0), 0.2);
}

TEST (NoiseDecorrelator, WidthGlidesOver20msAndResetClearsTheLines)
{
    NoiseDecorrelator d;
    d.prepare (rate);
    d.setWidth (1.0f);

    // Feed a constant: the allpass tail makes a side, scaled by the ramping width.
    float l = 0.0f, r = 0.0f;
    d.process (1.0f, l, r);
    const auto firstStep = (l - r) * 0.5f;

    NoiseDecorrelator full;
    full.prepare (rate);
    full.setWidth (1.0f);

    // 960 samples of silence, 20 ms at 48 kHz, let the width ramp finish while the lines stay
    // empty. reset then clears the lines but keeps the width reached, so fullStep is a full-width
    // step.
    for (int i = 0; i < 960; ++i)
        full.process (0.0f, l, r);

    full.reset();
    full.process (1.0f, l, r);
    const auto fullStep = (l - r) * 0.5f;
    EXPECT_NE (fullStep, 0.0f);
    // (l - r) loses a little precision next to the dry 1.0, hence the absolute tolerance; one
    // step of a 959-sample ramp would be 7.6e-7 further off.
    EXPECT_NEAR (firstStep, fullStep / 960.0f, 2.5e-7f) << "the first sample gets 1/960 of the width: a 20 ms ramp";

    // After reset, a used decorrelator behaves like a fresh one at the same width.
    NoiseDecorrelator used, fresh;
    // Neither decorrelator calls setWidth, so both run at their starting width. Only the history
    // in the lines can make them differ.
    used.prepare (rate);
    fresh.prepare (rate);

    for (int i = 0; i < 3000; ++i)
        used.process ((float) (i % 17) * 0.05f - 0.4f, l, r);

    used.reset();

    for (int i = 0; i < 1000; ++i)
    {
        float ul, ur, fl, fr;
        const auto x = (float) (i % 5) * 0.2f - 0.4f;
        used.process (x, ul, ur);
        fresh.process (x, fl, fr);
        ASSERT_EQ (ul, fl);
        ASSERT_EQ (ur, fr);
    }
}

//==============================================================================
TEST (GritNoise, DrawsFromTheGritSeedInItsOrder)
{
    GritNoise g;
    g.prepare (specAt (rate));
    g.setParam (0, 0.0f);    // no crunch
    g.setParam (2, 1.0f);    // all bed: the output is the brown noise alone
    g.hitStart();

    // Draws must come from this seed, in this order.
    Xorshift x { 0x47524954u };    // "GRIT"
    // The first draw drives the band-pass. The second sets the brown state, which is scaled,
    // pushed by 3.5, limited to plus or minus 1, and multiplied by 0.627 and the output gain.
    x.next();                      // the band-pass input
    const auto brownState = (2.0f * x.next() - 1.0f) * 0.019607844f;
    const auto expected = juce::jlimit (-1.0f, 1.0f, 3.5f * brownState) * 0.627f * g.getOutputGain();

    EXPECT_FLOAT_EQ (g.processSample(), expected);
    // With Crunch at 0 the output gain is +0.4 dB.
    EXPECT_FLOAT_EQ (g.getOutputGain(), std::pow (10.0f, 0.4f / 20.0f));
}

TEST (GritNoise, BedAndCrunchBlendAsDescribed)
{
    // Bed 1, crunch 0: the brown bed alone, so the band-pass centre does not matter.
    GritNoise low, high;

    for (auto* g : { &low, &high })
    {
        g->prepare (specAt (rate));
        g->setParam (0, 0.0f);
        g->setParam (2, 1.0f);
    }

    // These centres are the two ends of the clamp range.
    low.setParam (1, 150.0f);
    high.setParam (1, 3000.0f);
    low.hitStart();
    high.hitStart();

    for (int i = 0; i < 2000; ++i)
    {
        const auto y = low.processSample();
        // Bit-equal outputs show the band-pass path adds nothing when Bed is 1.
        ASSERT_EQ (y, high.processSample());
        ASSERT_LE (std::abs (y), 0.627f * low.getOutputGain());
    }

    // Bed 0: the band-passed noise alone, so crunch only changes the output gain.
    GritNoise soft, hard;

    for (auto* g : { &soft, &hard })
    {
        g->prepare (specAt (rate));
        g->setParam (2, 0.0f);
    }

    soft.setParam (0, 0.0f);
    hard.setParam (0, 1.0f);
    soft.hitStart();
    hard.hitStart();

    // Crunch 1 is 2.5 dB and crunch 0 is 0.4 dB, so hard is 2.1 dB louder, a factor of about
    // 1.274.
    const auto ratio = std::pow (10.0f, (2.5f - 0.4f) / 20.0f);

    for (int i = 0; i < 2000; ++i)
        ASSERT_NEAR (hard.processSample(), soft.processSample() * ratio, 1.0e-5f);
}

TEST (GritNoise, CenterClampsAndSetsTheBandGain)
{
    GritNoise g;
    g.prepare (specAt (rate));

    // Centre clamps to 150..3000 Hz: 5000 reads back as 3000, and 10 as 150.
    g.setParam (1, 5000.0f);
    EXPECT_EQ (g.getCenter(), 3000.0f);

    g.setParam (1, 150.0f);
    // The band gain depends on both the centre and the prepared rate; here it is checked at 150 Hz
    // and 48 kHz.
    EXPECT_FLOAT_EQ (g.getBandGain(), 0.12589f / std::sqrt (juce::MathConstants<float>::pi * 150.0f / 48000.0f * 0.33333305f));

    g.setParam (1, 10.0f);
    EXPECT_EQ (g.getCenter(), 150.0f);

    // Crunch table: 1.3 dB at 0.5, halfway between 0.8 and 1.3 at 0.375.
    g.setParam (0, 0.5f);
    EXPECT_FLOAT_EQ (g.getOutputGain(), std::pow (10.0f, 1.3f / 20.0f));
    g.setParam (0, 0.375f);
    EXPECT_FLOAT_EQ (g.getOutputGain(), std::pow (10.0f, 1.05f / 20.0f));
}

//==============================================================================
TEST (RubbleNoise, PeriodFollowsDensity)
{
    struct Case { float density; double sr; int period; };
    // The cases fit period = rate / density, with density clamped to 8..3000 Hz. For example,
    // 44100 / 12 = 3675, and 1 Hz gives the same 6000 as 8 Hz.
    const Case cases[] = { { 8.0f, 48000.0, 6000 }, { 3000.0f, 48000.0, 16 }, { 12.0f, 44100.0, 3675 },
                           { 1.0f, 48000.0, 6000 }, { 1.0e6f, 48000.0, 16 } };

    for (const auto& c : cases)
    {
        RubbleNoise n;
        n.prepare (specAt (c.sr));
        n.setParam (0, c.density);
        // The period is read after one processed sample, once the sample path has set it.
        n.processSample();
        EXPECT_EQ (n.getPeriodLength(), c.period) << c.density << " at " << c.sr;
    }
}

TEST (RubbleNoise, ClickPitchFollowsSize)
{
    struct Case { float size; float f0; };
    // The cases fit a fall of one and a half octaves per tenfold size. For example, 20 ms is ten
    // times 2 ms, giving 320 / 2^1.5 = 113.137 Hz. The pitch floors at 40 Hz from 200 ms up.
    const Case cases[] = { { 2.0f, 320.0f }, { 20.0f, 113.137085f }, { 200.0f, 40.0f }, { 1000.0f, 40.0f } };

    for (const auto& c : cases)
    {
        RubbleNoise n;
        n.prepare (specAt (rate));
        n.setParam (1, c.size);
        EXPECT_NEAR (n.getClickFrequency(), c.f0, 1.0e-3f) << c.size;
    }
}

TEST (RubbleNoise, FirstGrainStartsAtTheDrawnOnsetWithTheDrawnSign)
{
    RubbleNoise n;
    n.prepare (specAt (rate));
    n.setParam (0, 8.0f);      // 6000-sample periods
    n.setParam (2, 1.0f);      // click only: silence until the grain
    n.hitStart();

    // The first draw times the 6000-sample period gives the onset. The generator state after the
    // second draw gives the sign from its lowest bit.
    Xorshift x { 0x52554242u };    // "RUBB"
    const auto onset = (int) (x.next() * 6000.0f);
    x.next();
    const auto sign = (x.s & 1u) != 0 ? 1.0f : -1.0f;

    const auto out = run (n, 6000);

    // With click only, every sample before the onset is exactly zero.
    for (int i = 0; i < onset; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;

    EXPECT_NE (out[(size_t) onset], 0.0f);
    EXPECT_EQ (out[(size_t) onset] > 0.0f, sign > 0.0f);
}

TEST (RubbleNoise, DenseLongGrainsStayBounded)
{
    RubbleNoise n;
    n.prepare (specAt (rate));

    // Three settings are checked: dense long grains with no click, dense short pure clicks, and
    // sparse long grains with a half click.
    for (auto [density, size, click] : { std::tuple { 3000.0f, 200.0f, 0.0f }, { 3000.0f, 2.0f, 1.0f },
                                         { 8.0f, 200.0f, 0.5f } })
    {
        n.setParam (0, density);
        n.setParam (1, size);
        n.setParam (2, click);
        n.hitStart();

        float peak = 0.0f;

        for (int i = 0; i < 96000; ++i)
        {
            const auto y = n.processSample();
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }

        // Two seconds per setting must stay finite, peak below 4, and still make sound.
        EXPECT_LT (peak, 4.0f) << density << " " << size << " " << click;
        EXPECT_GT (peak, 0.01f) << density << " " << size << " " << click;
    }
}
