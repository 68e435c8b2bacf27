/*
 * Tests the rumble filter section and the drive, comb line and dirty filter it is built from, by
 * running samples through them and comparing with analytic magnitudes, hand-traced outputs or
 * fixed bounds. A Section helper configures the section the way the engine does and steps each
 * sample through channel 0, then channel 1, then advances the crossfade once. measureAmplitude
 * drives a Section with a sine and turns the steady-state energy of channel 0 into a gain, which
 * the clean-response test compares with a cascade of shelf and state-variable magnitudes. Other
 * tests cover crossfade timing, comb tuning, boundedness under extreme input, reset, and the
 * absence of allocation after prepare.
 */
#include "AllocationCounter.h"
#include "modules/rumble/CombLine.h"
#include "modules/rumble/DirtyFilter.h"
#include "modules/rumble/RumbleDrive.h"
#include "modules/rumble/RumbleFilterSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
    // measureAmplitude's sine and svfMagnitude's default both use this rate whatever rate a
    // Section was prepared at, so the analytic comparisons only hold for Sections left at 48000
    // Hz.
    constexpr double rate = 48000.0;

    juce::dsp::IIR::Coefficients<float>::Ptr makeShelf (double sampleRate)
    {
        // The gain factor is linear amplitude: 20·log10(10^0.45) = 9 dB, which is the boost the
        // end of CleanResponseMatchesShelfLowCutAndHighCut expects well below the 110 Hz corner.
        return juce::dsp::IIR::Coefficients<float>::makeLowShelf (sampleRate, 110.0, 0.7071f,
                                                                    std::pow (10.0f, 0.45f));
    }

    /** The section as the engine sets it up: prepared, character set without fade, shelf
        designed, drive parked at 0. */
    struct Section
    {
        explicit Section (int character = RumbleFilterSection::clean, double sampleRate = rate, int channels = 2)
        {
            // prepare comes first, because the character, shelf and filter settings that follow
            // are applied to the prepared state.
            section.prepare ({ sampleRate, 512, (juce::uint32) channels });
            section.jumpToCharacter (character);
            section.setLowShelf (makeShelf (sampleRate));
            section.setCutoff (400.0f);
            section.setResonance (0.0f);
            section.setLowCut (20.0f, 0.0f);
        }

        /** One sample through both channels the way the engine calls it; returns channel 0. */
        float step (float x, float drive = 0.0f, float* right = nullptr)
        {
            // Drive is set before every sample, as a per-sample parameter update would be, so each
            // call decides the drive for that frame.
            section.setDrive (drive);
            const auto y = section.processSample (0, x);
            const auto r = section.processSample (1, x);
            // The fade advances once per two-channel frame, not once per channel, so a 384-sample
            // fade takes exactly 384 calls of step.
            section.advanceCrossfade();

            if (right != nullptr)
                *right = r;

            return y;
        }

        RumbleFilterSection section;
    };

    /** Magnitude of a trapezoidal state-variable low-pass or high-pass at f. */
    double svfMagnitude (bool highPass, double f, double cutoff, double q, double sampleRate = rate)
    {
        // Frequency-warped ratio of the trapezoidal design: w is 1 exactly at the cutoff, whatever
        // the cutoff is.
        const auto w = std::tan (juce::MathConstants<double>::pi * f / sampleRate)
                     / std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        // At w = 1 this is 1/q, so the low-pass magnitude at its cutoff equals q; for example q =
        // 0.7071 gives −3 dB.
        const auto den = std::abs (std::complex<double> (1.0 - w * w, w / q));
        return (highPass ? w * w : 1.0) / den;
    }

    /** Steady-state amplitude of the section's channel 0 for a sine of amplitude `amp`. */
    double measureAmplitude (Section& s, double f, float amp = 0.01f)
    {
        // Half a second at 48000 Hz holds whole periods of any frequency that is a multiple of 2
        // Hz, which covers 40, 100, 200, 1000, 2000 and 4000 Hz, so the squared sum has no
        // partial-period bias.
        const int settle = 48000, measure = 24000;    // 24000 samples hold whole periods of every f used
        double sum = 0.0;

        for (int i = 0; i < settle + measure; ++i)
        {
            // The small default amplitude stays well inside full scale, where a drive of 0 passes
            // the signal unchanged (see OffPassesSignalButStillSoftLimitsAboveFullScale).
            const auto x = amp * (float) std::sin (juce::MathConstants<double>::twoPi * f * i / rate);
            const auto y = (double) s.step (x);

            if (i >= settle)
                sum += y * y;
        }

        // A sine of peak A has mean square A²/2, so sqrt(2·mean square) recovers its peak;
        // dividing by amp gives the gain, and a unity path returns 1.
        return std::sqrt (2.0 * sum / measure) / amp;
    }

    // The seed fixes the sequence, so two calls with the same arguments give the same samples;
    // values are uniform in [−amp, amp).
    std::vector<float> noise (int n, float amp, juce::int64 seed = 7)
    {
        juce::Random r (seed);
        std::vector<float> v ((size_t) n);

        for (auto& x : v)
            x = amp * (2.0f * r.nextFloat() - 1.0f);

        return v;
    }

    // g must be positive; a gain of 0 gives −infinity.
    double toDb (double g)    { return 20.0 * std::log10 (g); }
}

//==============================================================================
TEST (RumbleDrive, SettingsFollowTheAmountTable)
{
    RumbleDrive drive;
    drive.prepare();

    drive.setAmount (0.5f);
    EXPECT_FALSE (drive.isOff());
    EXPECT_NEAR (toDb (drive.getDriveGain()), 6.0, 1.0e-4);
    EXPECT_NEAR (toDb (drive.getCompensationGain()), -9.6, 1.0e-4);

    // Any nonzero amount counts as on; only an amount of exactly 0 switches the drive off.
    drive.setAmount (0.001f);
    EXPECT_FALSE (drive.isOff()) << "the fold is active at the smallest amount";
    EXPECT_NEAR (toDb (drive.getDriveGain()), -5.976, 1.0e-3);
    EXPECT_NEAR (toDb (drive.getCompensationGain()), -(0.8 + 5.0 * 0.004), 1.0e-3);

    // An amount above 1 yields the same gains as 1.
    drive.setAmount (2.0f);    // clamped to 1
    EXPECT_NEAR (toDb (drive.getDriveGain()), 18.0, 1.0e-4);
    EXPECT_NEAR (toDb (drive.getCompensationGain()), -17.8, 1.0e-4);

    // When off, both gains are exactly 1, with no rounding.
    drive.setAmount (0.0f);
    EXPECT_TRUE (drive.isOff());
    EXPECT_EQ (drive.getDriveGain(), 1.0f);
    EXPECT_EQ (drive.getCompensationGain(), 1.0f);
}

TEST (RumbleDrive, OffPassesSignalButStillSoftLimitsAboveFullScale)
{
    RumbleDrive drive;
    drive.prepare();
    drive.setAmount (0.0f);

    // Values inside [−1, 1] come through bit-exact when off.
    EXPECT_EQ (drive.processSample (0, 0.5f), 0.5f);
    EXPECT_EQ (drive.processSample (0, -1.0f), -1.0f);
    // Above full scale the excess is bent by tanh: 3.0 becomes 1 + tanh(3 − 1) ≈ 1.964, mirrored
    // for negative input and on either channel.
    EXPECT_FLOAT_EQ (drive.processSample (0, 3.0f), 1.0f + std::tanh (2.0f));
    EXPECT_FLOAT_EQ (drive.processSample (1, -3.0f), -(1.0f + std::tanh (2.0f)));
}

TEST (RumbleDrive, FoldIsNonlinearAndStaysBoundedAtFullDrive)
{
    // Two fresh instances let each sample start from the same state, so any state left by the
    // first sample cannot explain a difference from exact doubling.
    RumbleDrive a, b;
    a.prepare();
    b.prepare();
    a.setAmount (0.5f);
    b.setAmount (0.5f);

    // A linear stage would give exactly twice the output for twice the input.
    const auto ya = a.processSample (0, 0.05f);
    const auto yb = b.processSample (0, 0.1f);
    EXPECT_GT (std::abs (yb - 2.0f * ya), 1.0e-3f);

    RumbleDrive hot;
    hot.prepare();
    hot.setAmount (1.0f);
    float peak = 0.0f;

    for (int i = 0; i < 20000; ++i)
    {
        // Input and channel both follow the parity of i, so channel 0 only ever gets non-negative
        // values and channel 1 only non-positive ones, with magnitudes up to 96 × 50 = 4800.
        const auto x = (i % 2 == 0 ? 1.0f : -1.0f) * (float) (i % 97) * 50.0f;
        const auto y = hot.processSample (i % 2, x);
        ASSERT_TRUE (std::isfinite (y));
        peak = std::max (peak, std::abs (y));
    }

    // Full-scale swings at the highest drive fold hard (the compensation only evens out the
    // loudness of ordinary material), but a fixed number of passes keeps the result finite.
    EXPECT_LT (peak, 50.0f);
}

//==============================================================================
TEST (RumbleFilterSection, CleanResponseMatchesShelfLowCutAndHighCut)
{
    struct Case
    {
        const char* what;
        float lowCut, lowRes, cutoff, res;
        double f;
    };

    const Case cases[] = {
        { "shelf region",            20.0f,  0.0f, 20000.0f, 0.0f,   40.0 },
        { "shelf above its corner",  20.0f,  0.0f, 20000.0f, 0.0f, 2000.0 },
        { "at the high cut",         20.0f,  0.0f,  1000.0f, 0.0f, 1000.0 },
        { "high cut resonance",      20.0f,  0.0f,  1000.0f, 1.0f, 1000.0 },
        { "above the high cut",      20.0f,  0.0f,   500.0f, 0.5f, 4000.0 },
        { "low cut resonance",      200.0f,  1.0f, 20000.0f, 0.0f,  200.0 },
        { "below the low cut",      400.0f,  0.3f, 20000.0f, 0.0f,  100.0 },
    };

    const auto shelf = makeShelf (rate);

    for (const auto& c : cases)
    {
        Section s;
        s.section.setLowCut (c.lowCut, c.lowRes);
        s.section.setCutoff (c.cutoff);
        s.section.setResonance (c.res);

        // The modelled clean path is the shelf, a resonant high-pass at the low cut, a resonant
        // low-pass at the cutoff and a second low-pass fixed at q 0.7071. Resonance maps to q =
        // res·9.3 + 0.7071: for "high cut resonance" q is 10.0071, so at the cutoff the two
        // low-passes give 10.0071 × 0.7071 ≈ 7.08, about +17 dB.
        const auto expected = shelf->getMagnitudeForFrequency (c.f, rate)
                            * svfMagnitude (true, c.f, c.lowCut, c.lowRes * 9.3 + 0.7071)
                            * svfMagnitude (false, c.f, c.cutoff, c.res * 9.3 + 0.7071)
                            * svfMagnitude (false, c.f, c.cutoff, 0.7071);

        EXPECT_NEAR (toDb (measureAmplitude (s, c.f)), toDb (expected), 0.05) << c.what;
    }

    // The fixed shelf itself: about +9 dB well below 110 Hz, flat well above it.
    EXPECT_NEAR (toDb (shelf->getMagnitudeForFrequency (20.0, rate)), 9.0, 0.3);
    EXPECT_NEAR (toDb (shelf->getMagnitudeForFrequency (2000.0, rate)), 0.0, 0.1);
}

TEST (RumbleFilterSection, CharacterChangeCrossfadesOver8ms)
{
    // The clean-only and dirty-only sections get the same input and settings as the fading one, so
    // their outputs are exactly the two ends of the blend it should produce.
    Section fading (RumbleFilterSection::clean), cleanOnly (RumbleFilterSection::clean),
            dirtyOnly (RumbleFilterSection::dirty);

    for (auto* s : { &fading, &cleanOnly, &dirtyOnly })
        s->section.setCutoff (2000.0f);

    // 8 ms at 48000 Hz is 384 samples.
    ASSERT_EQ (fading.section.getCrossfadeLength(), 384);

    fading.section.setCharacter (RumbleFilterSection::dirty);
    EXPECT_TRUE (fading.section.isCrossfading());
    EXPECT_EQ (fading.section.getTargetCharacter(), RumbleFilterSection::dirty);

    const auto input = noise (600, 0.8f);

    for (int i = 0; i < 600; ++i)
    {
        // A request made during the fade is ignored, not queued.
        if (i == 100)
            fading.section.setCharacter (RumbleFilterSection::comb);

        // The fade began before step 0, so it covers steps 0 to 383 and is over from step 384.
        EXPECT_EQ (fading.section.isCrossfading(), i < 384) << i;

        const auto c = cleanOnly.step (input[(size_t) i]);
        const auto d = dirtyOnly.step (input[(size_t) i]);
        const auto y = fading.step (input[(size_t) i]);

        // Linear gain blend: sample 0 is all clean, sample 192 an even mix, and from sample 384 on
        // it is all dirty; the tight tolerance requires the fading section's inner filters to
        // track the references exactly.
        const auto t = i < 384 ? (float) i / 384.0f : 1.0f;
        ASSERT_NEAR (y, c * (1.0f - t) + d * t, 1.0e-6f) << "sample " << i;
    }

    // The comb request at step 100 left no trace: the fade ended on dirty.
    EXPECT_EQ (fading.section.getCurrentCharacter(), RumbleFilterSection::dirty);

    // Offered again after the fade, the request starts a new one.
    fading.section.setCharacter (RumbleFilterSection::comb);
    EXPECT_TRUE (fading.section.isCrossfading());
    EXPECT_EQ (fading.section.getTargetCharacter(), RumbleFilterSection::comb);

    // Asking for the character already playing starts nothing; out-of-range values clamp.
    Section still (RumbleFilterSection::dirty);
    // This expects no fade, which holds only because 7 clamps onto the dirty character already
    // playing.
    still.section.setCharacter (7);
    EXPECT_FALSE (still.section.isCrossfading());
}

TEST (RumbleFilterSection, CrossfadeLengthFollowsTheRate)
{
    // The length truncates 8 ms of samples, with a floor of 1: 44100 × 0.008 = 352.8 gives 352,
    // and 100 × 0.008 = 0.8 still gives 1.
    for (auto [sr, length] : { std::pair { 44100.0, 352 }, { 96000.0, 768 }, { 100.0, 1 } })
    {
        RumbleFilterSection s;
        s.prepare ({ sr, 64, 2 });
        EXPECT_EQ (s.getCrossfadeLength(), length) << sr;
    }
}

TEST (RumbleFilterSection, CombTuningAndFeedback)
{
    Section s (RumbleFilterSection::comb);
    s.section.setCutoff (100.0f);
    // The delay is rate / cutoff: 48000 / 100 = 480 samples, on both channels.
    EXPECT_EQ (s.section.getCombLine (0).getDelay(), 480.0f);
    EXPECT_EQ (s.section.getCombLine (1).getDelay(), 480.0f);

    s.section.setResonance (0.0f);
    EXPECT_FLOAT_EQ (s.section.getCombLine (0).getFeedback(), 0.66f);
    s.section.setResonance (1.0f);
    // Compared exactly: full resonance lands on the float just below 0.95.
    EXPECT_EQ (s.section.getCombLine (0).getFeedback(), 0.94999996f) << "just under the 0.95 limit";

    // While Comb is neither playing nor fading in, its tuning is left alone.
    Section c (RumbleFilterSection::clean);
    // A section that plays clean keeps the comb at its prepared tuning with zero feedback, even
    // after cutoff and resonance change.
    const auto before = c.section.getCombLine (0).getDelay();
    c.section.setCutoff (100.0f);
    c.section.setResonance (1.0f);
    EXPECT_EQ (c.section.getCombLine (0).getDelay(), before);
    EXPECT_EQ (c.section.getCombLine (0).getFeedback(), 0.0f);

    // Fading in counts as in use.
    c.section.setCharacter (RumbleFilterSection::comb);
    // Once a fade toward comb has begun, cutoff changes retune the comb again.
    c.section.setCutoff (100.0f);
    EXPECT_EQ (c.section.getCombLine (0).getDelay(), 480.0f);
}

TEST (CombLine, BufferSizeAndDelayLimits)
{
    CombLine comb;
    comb.prepare (44100.0);
    // At 44100 Hz the buffer holds 2209 samples, and the delay tops out at 2207, two short of it.
    EXPECT_EQ (comb.getBufferLength(), 2209);

    comb.setCutoff (19.0f);    // below the reachable range: the delay stops at the buffer end
    EXPECT_EQ (comb.getDelay(), 2207.0f);

    // A zero cutoff does not fail; it gives the same capped delay as 19 Hz.
    comb.setCutoff (0.0f);
    EXPECT_EQ (comb.getDelay(), 2207.0f);

    comb.setCutoff (1.0e6f);
    // An absurdly high cutoff floors the delay at one sample.
    EXPECT_EQ (comb.getDelay(), 1.0f);
}

TEST (CombLine, EchoesAtTheDelayWithLagrangeInterpolation)
{
    CombLine whole;
    whole.prepare (rate);
    whole.setCutoff (100.0f);    // 480 samples
    whole.setFeedback (0.5f);

    std::vector<float> y;

    for (int i = 0; i < 1000; ++i)
        y.push_back (whole.processSample (i == 0 ? 1.0f : 0.0f));

    // The input passes straight through at sample 0.
    EXPECT_EQ (y[0], 1.0f);
    EXPECT_EQ (y[479], 0.0f);
    // Each echo is the delayed output bent by tanh and then scaled by the feedback: 0.5·tanh(1) at
    // 480, and the second echo at 960 saturates the first again.
    EXPECT_FLOAT_EQ (y[480], 0.5f * std::tanh (1.0f));
    // A whole-sample delay puts the echo on one sample only; its neighbours stay 0.
    EXPECT_EQ (y[481], 0.0f);
    EXPECT_FLOAT_EQ (y[960], 0.5f * std::tanh (0.5f * std::tanh (1.0f)));

    // Half-sample delay: the impulse spreads over four taps with weights -1/16, 9/16, 9/16, -1/16.
    CombLine half;
    half.prepare (rate);
    // 48000 / 256 = 187.5, a delay exactly halfway between two samples.
    half.setCutoff (256.0f);    // 187.5 samples
    ASSERT_EQ (half.getDelay(), 187.5f);
    half.setFeedback (1.0f);

    std::vector<float> z;

    for (int i = 0; i < 200; ++i)
        z.push_back (half.processSample (i == 0 ? 1.0f : 0.0f));

    // With feedback 1 each tap's Lagrange weight appears directly inside the tanh; the four
    // weights sum to 1, and samples 185 and 190 get nothing.
    EXPECT_FLOAT_EQ (z[186], std::tanh (-0.0625f));
    EXPECT_FLOAT_EQ (z[187], std::tanh (0.5625f));
    EXPECT_FLOAT_EQ (z[188], std::tanh (0.5625f));
    EXPECT_FLOAT_EQ (z[189], std::tanh (-0.0625f));
    EXPECT_EQ (z[185], 0.0f);
    EXPECT_EQ (z[190], 0.0f);
}

TEST (DirtyFilter, HighCutAboveTheLimitDesignsAtTheLimit)
{
    DirtyFilter atLimit, above;
    atLimit.prepare (rate, 2);
    above.prepare (rate, 2);

    const auto input = noise (4000, 2.0f);

    // 30000 Hz is above the 24000 Hz Nyquist limit; it must give sample-for-sample the same output
    // as 0.49 × 48000 = 23520 Hz, with loud input and high resonance so the nonlinear paths are
    // compared too.
    for (auto x : input)
        ASSERT_EQ (above.processSample (0, x, 30000.0f, 5.0f),
                   atLimit.processSample (0, x, (float) (0.49 * rate), 5.0f));
}

TEST (DirtyFilter, ResonatesNearTheHighCutAndStaysBounded)
{
    const auto peakAt = [] (double f, float res)
    {
        DirtyFilter d;
        d.prepare (rate, 1);
        float peak = 0.0f;

        for (int i = 0; i < 9600; ++i)
        {
            const auto y = d.processSample (0, 0.05f * (float) std::sin (juce::MathConstants<double>::twoPi * f * i / rate),
                                            1000.0f, res);
            // The first 4800 samples (0.1 s) are skipped so start-up transients do not set the
            // peak.
            if (i > 4800)
                peak = std::max (peak, std::abs (y));
        }

        return peak;
    };

    EXPECT_GT (peakAt (1000.0, 10.0f), 5.0f * peakAt (1000.0, 0.1f)) << "resonance lifts the cutoff";
    // At low resonance, 8000 Hz must come out more than 20 dB below 100 Hz with a 1000 Hz cutoff.
    EXPECT_LT (peakAt (8000.0, 0.1f), 0.1f * peakAt (100.0, 0.1f)) << "low-pass";

    DirtyFilter hot;
    hot.prepare (rate, 2);

    for (int i = 0; i < 20000; ++i)
    {
        // Input cycles through −1e6, 0 and 1e6 while the cutoff sweeps 60 to 20020 Hz every 500
        // samples at resonance 10 on alternating channels; the output must still stay under 2.
        const auto y = hot.processSample (i % 2, (i % 3 - 1) * 1.0e6f, 60.0f + (float) (i % 500) * 40.0f, 10.0f);
        ASSERT_TRUE (std::isfinite (y));
        ASSERT_LT (std::abs (y), 2.0f);
    }
}

TEST (RumbleFilterSection, ExtremeSettingsStayFinite)
{
    // Characters 0 to 2 are every character the section has.
    for (int character = 0; character < 3; ++character)
    {
        Section s (character);
        s.section.setCutoff (20.0f);
        s.section.setResonance (1.0f);
        // A low cut far above the high cut, both at full resonance, with noise of amplitude 50 and
        // full drive, is the harshest steady setting.
        s.section.setLowCut (2000.0f, 1.0f);

        const auto input = noise (48000, 50.0f);
        float peak = 0.0f;

        for (size_t i = 0; i < input.size(); ++i)
        {
            if (i == 24000)
            {
                // Halfway through, out-of-range values are applied while the filters hold loud
                // state, so clamping is exercised mid-stream and not only from rest.
                s.section.setCutoff (1.0e6f);    // clamped to 0.45 x rate
                s.section.setLowCut (-5.0f, 7.0f);
            }

            float r = 0.0f;
            const auto y = s.step (input[i], 1.0f, &r);
            ASSERT_TRUE (std::isfinite (y) && std::isfinite (r)) << character << " at " << i;
            peak = std::max (peak, std::abs (y));
        }

        EXPECT_LE (peak, 10000.0f) << character;
    }
}

TEST (RumbleFilterSection, ResetClearsEveryState)
{
    for (int character = 0; character < 3; ++character)
    {
        // Both sections get identical settings; only the used one is run with noisy, driven input
        // before reset.
        Section used (character), fresh (character);

        for (auto* s : { &used, &fresh })
        {
            s->section.setCutoff (300.0f);
            s->section.setResonance (0.8f);
            s->section.setLowCut (60.0f, 0.5f);
        }

        for (auto x : noise (5000, 1.5f))
            used.step (x, 0.7f);

        used.section.reset();

        const auto probe = noise (2000, 0.9f, 99);

        for (size_t i = 0; i < probe.size(); ++i)
        {
            float ur = 0.0f, fr = 0.0f;
            // Bit-exact equality on both channels for a different probe (seed 99) means any state
            // kept through reset, in filters, comb buffer or drive, would show as a mismatch.
            ASSERT_EQ (used.step (probe[i], 0.7f, &ur), fresh.step (probe[i], 0.7f, &fr)) << character << " at " << i;
            ASSERT_EQ (ur, fr);
        }
    }
}

TEST (RumbleFilterSection, ResetStopsACrossfadeButKeepsTheCharacters)
{
    Section s (RumbleFilterSection::clean);
    s.section.setCharacter (RumbleFilterSection::comb);
    s.step (0.1f);
    // Reset in the middle of a fade toward comb drops the target rather than jumping to it: the
    // section is left playing clean.
    s.section.reset();

    EXPECT_FALSE (s.section.isCrossfading());
    EXPECT_EQ (s.section.getCurrentCharacter(), RumbleFilterSection::clean);
}

TEST (RumbleFilterSection, MonoPrepareProcessesChannelZero)
{
    Section mono (RumbleFilterSection::dirty, 44100.0, 1);
    EXPECT_EQ (mono.section.getNumChannels(), 1);

    mono.section.setCutoff (800.0f);
    double sum = 0.0;

    for (auto x : noise (4410, 0.5f))
    {
        mono.section.setDrive (0.3f);
        // Only channel 0 exists, so processSample is called directly instead of through step,
        // which would also use channel 1.
        const auto y = mono.section.processSample (0, x);
        mono.section.advanceCrossfade();
        ASSERT_TRUE (std::isfinite (y));
        sum += (double) y * y;
    }

    // The input energy is about 4410 × 0.25 / 3 ≈ 367, so a sum above 1 only shows the output is
    // not silent.
    EXPECT_GT (sum, 1.0);
}

TEST (RumbleFilterSection, LowShelfDesignIsCopiedIntoTheFiltersOwnStorage)
{
    // The shelf's coefficient storage is allocated through malloc, which the allocation counter
    // does not see; a changed data pointer would show a reallocation.
    Section s;
    // This records where channel 0's coefficients live before a new design is applied.
    const auto* before = s.section.getLowShelfCoefficients (0).coefficients.begin();
    const auto design = makeShelf (96000.0);

    s.section.setLowShelf (design);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& own = s.section.getLowShelfCoefficients (ch);
        EXPECT_NE (&own, design.get());
        ASSERT_EQ (own.coefficients.size(), design->coefficients.size());

        for (int i = 0; i < own.coefficients.size(); ++i)
            EXPECT_EQ (own.coefficients[i], design->coefficients[i]);
    }

    // The pointer is unchanged, so the 96 kHz design was copied into the existing storage and no
    // new storage was allocated.
    EXPECT_EQ (s.section.getLowShelfCoefficients (0).coefficients.begin(), before);
}

TEST (RumbleFilterSection, NeverAllocatesAfterPrepare)
{
    Section s (RumbleFilterSection::clean);
    // Designing coefficients allocates, so the shelf is made before counting starts.
    const auto otherShelf = makeShelf (44100.0);    // designed off the audio path, as the engine does
    const auto input = noise (3000, 0.7f);

    // Every call inside the loop is counted: cutoff changes every 8 samples, a fade to comb at
    // 500, a fade to dirty at 1500 (the first fade ended at 884, so this one is honoured), a reset
    // at 2000, a new shelf at 2500, and drive ramping 0 to 0.99.
    AllocationCounter::Scope scope;

    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i % 8 == 0)
            s.section.setCutoff (200.0f + (float) i);

        if (i == 500)
            s.section.setCharacter (RumbleFilterSection::comb);

        if (i == 1500)
            s.section.setCharacter (RumbleFilterSection::dirty);

        if (i == 2000)
            s.section.reset();

        if (i == 2500)
            s.section.setLowShelf (otherShelf);

        s.section.setResonance (0.5f);
        s.section.setLowCut (40.0f, 0.2f);
        s.step (input[i], (float) (i % 100) / 100.0f);
    }

    EXPECT_TRUE (scope.clean()) << scope.allocations() << " allocations, " << scope.deallocations() << " frees";
}
