/*
 * Tests the kick strip module and the oversampled clipper inside it. The tests cover the latency
 * for each oversampling choice, and sample-exact output against reference models of the DC
 * blocker, the output gain ramp and the zero-stuffing resampling filters. They also check the clip
 * curve, the ceiling and overshoot bounds, aliasing, the meters, the bypass delay and
 * allocation-free processing. StripRig builds a full processor so the strip reads real parameters,
 * takes module 1 as the strip, attaches its own telemetry and calls process directly in chosen
 * block sizes. The factorCases table links each choice index to its factor and expected latency,
 * and most tests loop over it.
 */
#include "AllocationCounter.h"
#include "DrumvaneVoveAudioProcessor.h"
#include "EngineTelemetry.h"
#include "KickStripModule.h"
#include "ClipperFilterTables.h"
#include "OversampledClipper.h"
#include "ParamID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    struct FactorCase
    {
        float choice;
        int factor;
        int latency;
    };

    // Choice indices 0 to 3 give 1x, 2x, 4x and 8x oversampling, with 0, 55, 60 and 62 samples of
    // latency at the base rate.
    const FactorCase factorCases[] = { { 0.0f, 1, 0 }, { 1.0f, 2, 55 }, { 2.0f, 4, 60 }, { 3.0f, 8, 62 } };

    // For example, 6 dB gives about 1.995 and -24 dB about 0.063.
    float dbToGain (float db)    { return std::pow (10.0f, db / 20.0f); }

    std::vector<float> sine (int length, double hz, float amplitude)
    {
        std::vector<float> v ((size_t) length);

        for (int i = 0; i < length; ++i)
            v[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);

        return v;
    }

    std::vector<float> noise (int length, unsigned seed, float level)
    {
        // Seeded per call, so each test gets the same noise on every run.
        std::mt19937 gen (seed);
        std::uniform_real_distribution<float> dist (-level, level);
        std::vector<float> v ((size_t) length);

        for (auto& s : v)
            s = dist (gen);

        return v;
    }

    /** The strip's 8 Hz DC blocker, as a reference. */
    std::vector<float> dcBlocked (const std::vector<float>& x)
    {
        // A one-pole, one-zero high-pass starting from zero state, like a freshly prepared strip.
        // At 48 kHz the pole is exp(-2π·8/48000), about 0.99895.
        const auto pole = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 8.0 / rate);
        std::vector<float> y (x.size());
        float x1 = 0.0f, y1 = 0.0f;

        for (size_t i = 0; i < x.size(); ++i)
        {
            y[i] = x[i] - x1 + pole * y1;
            x1 = x[i];
            y1 = y[i];
        }

        return y;
    }

    /** The kick strip inside a processor, so that it reads real parameters; driven directly. */
    struct StripRig
    {
        StripRig()
        {
            // Relies on module 1 being the kick strip. The cast result is used without a check.
            strip = dynamic_cast<KickStripModule*> (processor.getModules()[1].get());
            // Points the strip's meters at the rig's own telemetry, so the tests can read
            // clipInputDb and clipOverDb.
            strip->setTelemetry (&telemetry);
        }

        void set (const char* id, float plainValue)
        {
            auto* p = processor.getValueTreeState().getParameter (id);
            // Set on the processor's parameter, which the strip reads while processing.
            p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        }

        void prepare (int maxBlock = blockSize)
        {
            // Always prepares two channels at 48 kHz; only the maximum block size varies.
            strip->prepare ({ rate, (juce::uint32) maxBlock, 2 });
        }

        /** Runs the same signal through every channel, in blocks; returns channel 0. */
        std::vector<float> run (const std::vector<float>& input, int channels = 2, int block = blockSize)
        {
            juce::AudioBuffer<float> buffer (channels, (int) input.size());

            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input.data(), (int) input.size());

            juce::dsp::AudioBlock<float> all (buffer);

            // The last piece is shorter: 400 samples in blocks of 64 are six pieces of 64 and one
            // of 16.
            for (size_t start = 0; start < input.size(); start += (size_t) block)
                strip->process (all.getSubBlock (start, juce::jmin ((size_t) block, input.size() - start)), {});

            // Processing runs in place, so channel 0 of the buffer is now the output.
            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + input.size() };
        }

        DrumvaneVoveAudioProcessor processor;
        EngineTelemetry telemetry;
        KickStripModule* strip = nullptr;
    };

    float peakOf (const std::vector<float>& v, size_t from = 0)
    {
        float p = 0.0f;

        for (size_t i = from; i < v.size(); ++i)
            p = juce::jmax (p, std::abs (v[i]));

        return p;
    }
}

//==============================================================================
TEST (KickStrip, LatencyFollowsTheOversamplingChoice)
{
    KickStripModule unbound;
    // A strip not bound to any parameters reports the 8x latency.
    EXPECT_EQ (unbound.getLatencySamples(), 62) << "without parameters the clipper runs at 8x";

    for (const auto& fc : factorCases)
    {
        SCOPED_TRACE (fc.factor);
        StripRig rig;
        rig.set (ParamID::kickClipOs, fc.choice);
        // The latency follows the parameter even before prepare.
        EXPECT_EQ (rig.strip->getLatencySamples(), fc.latency) << "before prepare: what the parameter asks for";

        // A state carrying the factor, restored before any prepare, is reported at once.
        {
            juce::MemoryBlock state;
            rig.processor.getStateInformation (state);
            DrumvaneVoveAudioProcessor restored;
            restored.setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_EQ (restored.getLatencySamples(), fc.latency) << "restored, never prepared";
        }

        rig.prepare();
        EXPECT_EQ (rig.strip->getLatencySamples(), fc.latency);
        // After prepare, the clipper really runs at the factor the choice names.
        EXPECT_EQ (rig.strip->getStage().getClipper().getFactor(), fc.factor);

        rig.processor.prepareToPlay (rate, blockSize);
        EXPECT_EQ (rig.processor.getLatencySamples(), fc.latency);

        // Reset and bypass rebuild the clipper but keep its factor.
        rig.strip->onBypass();
        EXPECT_EQ (rig.strip->getLatencySamples(), fc.latency);
    }

    // Out-of-range raw values land inside the list.
    std::atomic<float> raw { -1.0f };
    EXPECT_EQ (KickStripModule::factorForChoice (&raw), 1);
    raw = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (KickStripModule::factorForChoice (&raw), 1);
    raw = 2.9f;
    EXPECT_EQ (KickStripModule::factorForChoice (&raw), 4);
    raw = 17.0f;
    EXPECT_EQ (KickStripModule::factorForChoice (&raw), 8);
    EXPECT_EQ (KickStripModule::factorForChoice (nullptr), 8);
}

TEST (KickStrip, FactorChangeMidStreamReachesTheHostThroughTheLatencyRefresh)
{
    DrumvaneVoveAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    // A fresh processor starts at 8x, so it reports 62 before any change.
    ASSERT_EQ (p.getLatencySamples(), 62);

    juce::AudioBuffer<float> buffer (3, blockSize);
    juce::MidiBuffer midi;
    auto* os = p.getValueTreeState().getParameter (ParamID::kickClipOs);

    for (const auto& fc : factorCases)
    {
        os->setValueNotifyingHost (os->convertTo0to1 (fc.choice));
        buffer.clear();
        p.processBlock (buffer, midi);

        // The strip's own latency changes within the block that sees the new choice. The
        // processor's reported value changes only after refreshLatency.
        EXPECT_EQ (p.getModules()[1]->getLatencySamples(), fc.latency) << "the strip switches within the block";
        p.refreshLatency();   // what the 200 ms timer does
        EXPECT_EQ (p.getLatencySamples(), fc.latency);
    }
}

TEST (KickStrip, ImpulseComesOutAtTheReportedLatency)
{
    for (const auto& fc : factorCases)
    {
        for (bool clipOn : { true, false })
        {
            SCOPED_TRACE (juce::String (fc.factor) + "x, clip " + (clipOn ? "on" : "off"));
            StripRig rig;
            rig.set (ParamID::kickClipOs, fc.choice);
            rig.set (ParamID::kickClipOn, clipOn ? 1.0f : 0.0f);
            rig.prepare();

            std::vector<float> input (400, 0.0f);
            // An amplitude of 0.5 stays below the curve's knee, so clipping cannot move the peak.
            input[100] = 0.5f;   // inside the curve's linear range
            // Blocks of 64 make the impulse and its delayed copy fall in different process calls.
            const auto out = rig.run (input, 2, 64);

            size_t peakAt = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (std::abs (out[i]) > std::abs (out[peakAt]))
                    peakAt = i;

            // The strongest output sample sits exactly latency samples after the impulse, whether
            // clipping is on or off.
            EXPECT_EQ ((int) peakAt, 100 + fc.latency);
            EXPECT_GT (out[peakAt], 0.4f);

            // Output before sample 100 must be exactly zero, so the filters begin from silence.
            for (size_t i = 0; i < 100; ++i)
                ASSERT_EQ (out[i], 0.0f) << "nothing may leave before the input arrives: " << i;
        }
    }
}

TEST (KickStrip, ClipOffIsTheDcBlockedInputDelayedByTheLatency)
{
    // Clip off from the first sample: nothing may glide in from the stage's earlier settings.
    const auto input = noise (6000, 7, 1.5f);   // well above the ceiling

    for (const auto& fc : factorCases)
    {
        for (float outDb : { 0.0f, 6.0f })
        {
            SCOPED_TRACE (juce::String (fc.factor) + "x, output " + juce::String (outDb) + " dB");
            StripRig rig;
            rig.set (ParamID::kickClipOs, fc.choice);
            rig.set (ParamID::kickClipOn, 0.0f);
            // The ceiling is set far below the signal; with clipping off it must have no effect.
            rig.set (ParamID::kickClipCeil, -12.0f);
            // The output gain is set before prepare, so no ramp is expected and the reference
            // applies the full gain from the first sample.
            rig.set (ParamID::kickOut, outDb);
            rig.prepare();

            auto scaled = input;
            for (auto& s : scaled)
                s *= dbToGain (outDb);

            const auto expected = dcBlocked (scaled);
            const auto out = rig.run (input, 2, 100);

            for (size_t i = 0; i < out.size(); ++i)
            {
                // The first latency samples are expected to be silent. After that, output sample i
                // matches reference sample i - latency.
                const float e = i >= (size_t) fc.latency ? expected[i - (size_t) fc.latency] : 0.0f;
                // The tolerance is relative for samples louder than 1 and absolute below that.
                ASSERT_NEAR (out[i], e, 1.0e-5f * juce::jmax (1.0f, std::abs (e))) << i;
            }
        }
    }
}

TEST (KickStrip, OutputGainRampsAcrossPiecesOfThirtyTwoOnAMonoBuffer)
{
    StripRig rig;
    rig.set (ParamID::kickClipOs, 0.0f);
    rig.set (ParamID::kickClipOn, 0.0f);
    rig.prepare();

    const auto input = noise (100, 3, 0.5f);
    // Set after prepare, so the strip ramps towards +6 dB instead of jumping there.
    rig.set (ParamID::kickOut, 6.0f);
    // A single 100-sample block on one channel, so the pieces of 32 inside the strip are all that
    // split the ramp.
    const auto out = rig.run (input, 1, 100);

    // The ramp moves 20 ms (960 samples) from 0 to +6 dB; pieces end at 32, 64, 96 and 100
    // samples, and within each piece the linear gain moves in a straight line.
    std::vector<float> scaled (input.size());
    float from = 1.0f;
    int start = 0;

    for (int end : { 32, 64, 96, 100 })
    {
        // The first piece ends at 6·32/960 = 0.2 dB, a linear gain of about 1.0233.
        const float to = dbToGain (6.0f * (float) end / 960.0f);
        const int n = end - start;

        for (int i = 0; i < n; ++i)
            scaled[(size_t) (start + i)] = input[(size_t) (start + i)] * (from + (float) i * (to - from) / (float) n);

        from = to;
        start = end;
    }

    // The reference applies the DC blocker after the gain, so the gain sits before the blocker.
    const auto expected = dcBlocked (scaled);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], expected[i], 2.0e-6f) << i;
}

//==============================================================================
namespace
{
    /** Rate doubling the long way: a zero after every sample, doubled, filtered with the table. */
    template <size_t N>
    std::vector<float> upReference (const std::vector<float>& x, const std::array<float, N>& h)
    {
        std::vector<float> stuffed (2 * x.size(), 0.0f), y (2 * x.size(), 0.0f);

        // The doubling by 2 makes up for the energy lost to the inserted zeros, keeping the
        // passband gain at 1.
        for (size_t i = 0; i < x.size(); ++i)
            stuffed[2 * i] = 2.0f * x[i];

        for (size_t m = 0; m < y.size(); ++m)
            for (size_t j = 0; j < N && j <= m; ++j)
                y[m] += h[j] * stuffed[m - j];

        return y;
    }

    /** Rate halving the long way: the full filter, then every even output. */
    template <size_t N>
    std::vector<float> downReference (const std::vector<float>& x, const std::array<float, N>& h)
    {
        // An input of odd length drops its last sample, because only complete pairs give an
        // output.
        std::vector<float> y (x.size() / 2, 0.0f);

        for (size_t n = 0; n < y.size(); ++n)
            for (size_t j = 0; j < N && j <= 2 * n; ++j)
                y[n] += h[j] * x[2 * n - j];

        return y;
    }
}

TEST (KickStrip, OversampledChainMatchesPlainZeroStuffingFilters)
{
    // Driven hard, so that any slip in the order the fast filters see their samples shows.
    using namespace ClipperFilterTables;
    // Noise of ±3 against a ceiling of 1 keeps the clipper deep in its curve.
    const auto input = noise (1200, 17, 3.0f);

    const auto clipAll = [] (std::vector<float> v)
    {
        for (auto& s : v)
            s = OversampledClipper::softClip (s, 1.0f);
        return v;
    };

    // One reference per factor: clip alone, or up through 2x, 4x and 8x in turn, clip, then down
    // in reverse order. Every chain has the input's length, and the references keep their filter
    // delay, so output is compared index by index.
    std::vector<std::vector<float>> expected {
        clipAll (input),
        downReference (clipAll (upReference (input, taps2x)), taps2x),
        downReference (downReference (clipAll (upReference (upReference (input, taps2x), taps4x)), taps4x), taps2x),
        downReference (downReference (downReference (clipAll (upReference (upReference (upReference (input, taps2x), taps4x), taps8x)), taps8x), taps4x), taps2x)
    };

    for (size_t f = 0; f < 4; ++f)
    {
        SCOPED_TRACE (factorCases[f].factor);
        OversampledClipper clipper;
        clipper.prepare (rate, 1, factorCases[f].factor);
        // The references clip at 1.0, which the 0 dB target here must match.
        clipper.setTargets (0.0f, true);
        EXPECT_EQ (clipper.getLatencySamples(), factorCases[f].latency);

        auto out = input;
        float* first[] = { out.data() };
        float* second[] = { out.data() + 700 };
        clipper.process (first, 1, 700);
        // The split at 700 checks that the filter state carries correctly across calls.
        clipper.process (second, 1, 500);   // state carries across calls

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], expected[f][i], 2.0e-5f) << i;
    }
}

TEST (KickStrip, SoftClipCurve)
{
    for (float t : { 1.0f, 0.5f, dbToGain (-24.0f) })
    {
        SCOPED_TRACE (t);

        for (float a : { 0.0f, 0.1f, 0.5f, 0.69f })
        {
            // Below the knee the curve returns its input exactly, in both signs.
            EXPECT_EQ (OversampledClipper::softClip (a * t, t), a * t);
            EXPECT_EQ (OversampledClipper::softClip (-a * t, t), -a * t);
        }

        EXPECT_NEAR (OversampledClipper::softClip (0.7f * t, t), 0.7f * t, 1.0e-6f * t) << "continuous at the knee";
        // At the ceiling itself the curve gives about 0.98655 of it, so only much larger inputs
        // reach the ceiling.
        EXPECT_NEAR (OversampledClipper::softClip (t, t), 0.98655f * t, 1.0e-5f * t);
        EXPECT_NEAR (OversampledClipper::softClip (-t, t), -0.98655f * t, 1.0e-5f * t);
        EXPECT_NEAR (OversampledClipper::softClip (1.0e6f * t, t), t, 1.0e-6f * t);
        // An input of -1e30 tests saturation far beyond any real level.
        EXPECT_NEAR (OversampledClipper::softClip (-1.0e30f, t), -t, 1.0e-6f * t);

        float previous = 0.0f;

        // Walks from 0 to 4 times the ceiling in 4000 steps, checking that the curve never falls
        // and never passes the ceiling.
        for (int i = 1; i <= 4000; ++i)
        {
            const float y = OversampledClipper::softClip ((float) i * 0.001f * t, t);
            ASSERT_GE (y, previous) << i;
            ASSERT_LE (y, t) << i;
            previous = y;
        }
    }
}

TEST (KickStrip, OneTimesNeverExceedsTheCeilingAndIsLinearBelowTheKnee)
{
    for (float ceilDb : { 0.0f, -6.0f, -24.0f })
    {
        SCOPED_TRACE (ceilDb);
        const float t = dbToGain (ceilDb);

        StripRig rig;
        rig.set (ParamID::kickClipOs, 0.0f);
        rig.set (ParamID::kickClipCeil, ceilDb);
        rig.prepare();

        // A 110 Hz sine at twice the ceiling for 0.2 s, at 1x, where the hard ceiling must hold on
        // every sample.
        const auto hot = rig.run (sine (9600, 110.0, 2.0f * t));
        EXPECT_LE (peakOf (hot), t);
        // Over the second half the peak must come within 2 % of the ceiling, so the level is not
        // simply being held low.
        EXPECT_GT (peakOf (hot, 4800), 0.98f * t);

        // A sine at half the ceiling stays below the knee of 0.7, so it must pass unchanged apart
        // from the DC blocker.
        const auto quiet = sine (9600, 110.0, 0.5f * t);
        const auto expected = dcBlocked (quiet);
        // Runs on the same rig without a new prepare, so the blocker still holds state from the
        // hot signal.
        const auto out = rig.run (quiet);

        for (size_t i = 4800; i < out.size(); ++i)   // after the hot signal's DC blocker tail
            ASSERT_NEAR (out[i], expected[i], 1.0e-3f * t) << i;
    }
}

TEST (KickStrip, OversampledOvershootStaysSmall)
{
    // The decimation filters ring a little past the ceiling (about 4 % on these signals; the
    // tables' absolute sums put the hard limit far higher), so a kick-like burst, a hard
    // driven bass sine and a bright one must stay within 8 % of it.
    std::vector<float> kick (9600, 0.0f);
    double phase = 0.0;

    for (size_t i = 0; i < kick.size(); ++i)
    {
        // The envelope restarts every 4800 samples, giving two 0.1 s hits. The frequency falls
        // from 445 Hz towards 45 Hz, while the phase runs on across the restart.
        const double t = (double) (i % 4800) / rate;
        phase += 2.0 * juce::MathConstants<double>::pi * (45.0 + 400.0 * std::exp (-t * 40.0)) / rate;
        kick[i] = (float) (4.0 * std::exp (-t * 6.0) * std::sin (phase));
    }

    const std::vector<float> bass = sine (9600, 60.0, 4.0f);
    const auto bright = sine (9600, 3000.0, 2.0f);

    for (const auto& fc : factorCases)
    {
        if (fc.factor == 1)
            continue;

        for (float ceilDb : { 0.0f, -12.0f })
        {
            SCOPED_TRACE (juce::String (fc.factor) + "x, ceiling " + juce::String (ceilDb));
            const float t = dbToGain (ceilDb);
            float worst = 0.0f;

            for (const auto* signal : std::initializer_list<const std::vector<float>*> { &kick, &bass, &bright })
            {
                StripRig rig;
                rig.set (ParamID::kickClipOs, fc.choice);
                rig.set (ParamID::kickClipCeil, ceilDb);
                rig.prepare();

                auto scaled = *signal;
                for (auto& s : scaled)
                    s *= t;

                // The peak is measured relative to the ceiling, so the two ceilings share one
                // bound.
                worst = juce::jmax (worst, peakOf (rig.run (scaled)) / t);
            }

            EXPECT_LE (worst, 1.08f);
            // The lower bound shows that the signals really do reach the ceiling.
            EXPECT_GT (worst, 0.95f);
        }
    }
}

TEST (KickStrip, EightTimesAliasesFarLessThanOneTimes)
{
    // A 5 kHz sine at 48 kHz, pushed 12 dB into a 0 dB ceiling. Once settled the output repeats
    // every 48 samples, so a 48-point DFT over whole periods is exact: bins are 1 kHz apart,
    // the harmonics sit at multiples of 5 kHz and every other bin is folded-back alias.
    std::vector<double> aliasDb;

    for (const auto& fc : factorCases)
    {
        StripRig rig;
        rig.set (ParamID::kickClipOs, fc.choice);
        // Output gain of +12 dB pushes the unit sine 12 dB past the 0 dB ceiling.
        rig.set (ParamID::kickOut, 12.0f);
        rig.prepare();

        std::vector<float> input (48000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) (i % 48) * 5.0 / 48.0);

        const auto out = rig.run (input);
        // The last 4800 samples are exactly 100 periods of 48 samples, long after the start-up has
        // settled.
        const size_t from = out.size() - 4800;

        std::array<double, 25> magnitude {};

        for (int bin = 0; bin <= 24; ++bin)
        {
            std::complex<double> sum;

            for (size_t i = from; i < out.size(); ++i)
                sum += (double) out[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * bin * (double) (i % 48) / 48.0);

            magnitude[(size_t) bin] = std::abs (sum);
        }

        double worst = 0.0;
        // Bin 0 (DC) and the multiples of 5 (harmonics at 5, 10, 15 and 20 kHz) are left out;
        // every other bin holds only folded-back alias.
        for (int bin = 1; bin <= 24; ++bin)
            if (bin % 5 != 0)
                worst = juce::jmax (worst, magnitude[(size_t) bin]);

        // The strongest alias is expressed in dB against the fundamental in bin 5. The 1e-30 floor
        // keeps the log finite if a bin is exactly zero.
        aliasDb.push_back (20.0 * std::log10 (juce::jmax (worst, 1.0e-30) / magnitude[5]));
        std::printf ("[ figures  ] %dx: strongest non-harmonic component %.1f dB below the fundamental\n",
                     fc.factor, -aliasDb.back());
    }

    // 8x must put its worst alias at least 20 dB further down than 1x does.
    EXPECT_LT (aliasDb[3], aliasDb[0] - 20.0);
}

//==============================================================================
TEST (KickStrip, MetersReportInputAndLevelAboveTheCeiling)
{
    struct Case { bool clipOn; float ceilDb; float amplitude; float inputDb; float overDb; };

    // Silence reads -120 dB at the input. With clipping on, the over meter is input minus ceiling,
    // -120 - (-6) = -114. With clipping off it stays at -120. A 0.5 sine reads -6.02 dB, and -0.02
    // dB over a -6 dB ceiling.
    for (const auto& c : { Case { true, -6.0f, 0.0f, -120.0f, -114.0f },
                           Case { false, -6.0f, 0.0f, -120.0f, -120.0f },
                           Case { true, -6.0f, 0.5f, -6.02f, -0.02f },
                           Case { false, -6.0f, 0.5f, -6.02f, -120.0f } })
    {
        SCOPED_TRACE (juce::String (c.clipOn ? "on " : "off ") + juce::String (c.amplitude));
        StripRig rig;
        rig.set (ParamID::kickClipOn, c.clipOn ? 1.0f : 0.0f);
        rig.set (ParamID::kickClipCeil, c.ceilDb);
        rig.prepare();

        rig.run (sine (4800, 1000.0, c.amplitude));
        EXPECT_NEAR (rig.telemetry.clipInputDb.load(), c.inputDb, 0.05f);
        EXPECT_NEAR (rig.telemetry.clipOverDb.load(), c.overDb, 0.05f);
    }
}

//==============================================================================
TEST (KickStrip, BypassedProcessorOutputsTheInputDelayedByTheCurrentLatency)
{
    const int total = 8192, block = 256;

    for (const auto& fc : factorCases)
    {
        SCOPED_TRACE (fc.factor);
        DrumvaneVoveAudioProcessor p;
        auto* os = p.getValueTreeState().getParameter (ParamID::kickClipOs);
        auto* bypass = p.getValueTreeState().getParameter (ParamID::hostBypass);

        // Start at another factor and switch while running, as a user would.
        os->setValueNotifyingHost (os->convertTo0to1 (fc.factor == 8 ? 0.0f : 3.0f));
        p.prepareToPlay (rate, block);

        juce::AudioBuffer<float> input (3, total);
        for (int c = 0; c < 3; ++c)
        {
            const auto n = noise (total, 11u + (unsigned) c, 0.8f);
            input.copyFrom (c, 0, n.data(), total);
        }

        // The output buffer starts as a copy of the input and is processed in place, one
        // block-sized view at a time.
        juce::AudioBuffer<float> out (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < total; start += block)
        {
            if (start == 1024)
            {
                os->setValueNotifyingHost (os->convertTo0to1 (fc.choice));
                // The factor change and host bypass arrive together at sample 1024, as they would
                // in a session.
                bypass->setValueNotifyingHost (1.0f);
            }

            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 3, start, block);
            p.processBlock (view, midi);

            if (start == 1024)
                p.refreshLatency();   // the timer's tick
        }

        // The processor must now report the new factor's latency.
        ASSERT_EQ (p.getLatencySamples(), fc.latency);

        // 20 ms of crossfade (960 samples) after the switch, then the next sub-block is dry.
        for (int c = 0; c < 2; ++c)
            for (int i = 1024 + 1024 + block; i < total; ++i)
                ASSERT_EQ (out.getSample (c, i), input.getSample (c, i - fc.latency)) << c << ":" << i;
    }
}

//==============================================================================
TEST (KickStrip, ProcessingAndFactorChangesDoNotAllocate)
{
    StripRig rig;
    rig.prepare();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::dsp::AudioBlock<float> block (buffer);
    const auto signal = noise (blockSize, 5, 2.0f);

    {
        // Counts heap allocations made anywhere until the scope closes.
        AllocationCounter::Scope scope;

        for (int round = 0; round < 12; ++round)
        {
            for (int c = 0; c < 2; ++c)
                std::copy (signal.begin(), signal.end(), buffer.getWritePointer (c));

            rig.strip->process (block, {});
            rig.telemetry.clipInputDb.load();
            // The choice is changed through the raw atomic, cycling 0 to 3, so the next process
            // call switches the factor in the audio path.
            rig.processor.getValueTreeState().getRawParameterValue (ParamID::kickClipOs)->store ((float) (round % 4));
            // A shorter 100-sample block after the switch covers a block size other than the
            // prepared one.
            rig.strip->process (block.getSubBlock (0, 100), {});
            // The bypass rebuild runs inside the scope too and must not allocate.
            rig.strip->onBypass();
        }

        EXPECT_TRUE (scope.clean()) << scope.allocations() << " allocations";
    }

    DrumvaneVoveAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> host (3, blockSize);
    juce::MidiBuffer midi;
    auto* os = p.getValueTreeState().getRawParameterValue (ParamID::kickClipOs);

    AllocationCounter::Scope scope;

    for (int round = 0; round < 12; ++round)
    {
        for (int c = 0; c < 3; ++c)
            std::copy (signal.begin(), signal.end(), host.getWritePointer (c));

        // The full processor is driven the same way with the choices reversed, 3 down to 0, so
        // every factor is switched into and out of.
        os->store ((float) (3 - round % 4));
        p.processBlock (host, midi);
    }

    EXPECT_TRUE (scope.clean()) << scope.allocations() << " allocations through the processor";
}
