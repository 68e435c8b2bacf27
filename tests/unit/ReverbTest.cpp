/*
 * Tests the three reverbs (modal, wall and bloom) against the IReverb interface and against their
 * own design getters. Typed tests run each shared behaviour once per reverb type: parameter
 * clamping and the dirty flag, stereo output, reset, allocation-free audio calls, repeatable
 * output, and staying bounded. The per-type tests check worked design numbers at 48 kHz, the
 * parameter glides and the loop gains over a parameter grid. The helpers build a prepared reverb,
 * feed it a mono signal one sample at a time, and measure a decay time or a focus-filter peak for
 * the tests to compare with the design.
 */
#include "AllocationCounter.h"
#include "modules/rumble/BloomReverb.h"
#include "modules/rumble/ModalReverb.h"
#include "modules/rumble/WallReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // The block size of 512 only matters to prepare, because every test drives processSample one
    // sample at a time with a single input channel.
    juce::dsp::ProcessSpec specAt (double sampleRate)
    {
        return { sampleRate, 512, 1 };
    }

    // Values in setParam slot order 0, 1 and 2; a negative second value means slot 1 is left at
    // the reverb's own default.
    struct Settings
    {
        float size, second, focus;
    };

    // Prepared at the rate, with the settings applied at once (no glide).
    template <typename Reverb>
    std::unique_ptr<Reverb> makeReverb (double sampleRate, Settings s = { 0.8f, -1.0f, 80.0f })
    {
        auto r = std::make_unique<Reverb>();
        r->prepare (specAt (sampleRate));
        r->setParam (0, s.size);

        // With the default Settings, second is -1, so slot 1 is never set and each reverb keeps
        // its own starting value there.
        if (s.second >= 0.0f)
            r->setParam (1, s.second);

        r->setParam (2, s.focus);
        r->reset();
        return r;
    }

    // Overloads that let typed tests read slot 1 by one name: Dense for the modal and wall
    // reverbs, Rise for the bloom reverb.
    float secondParam (const ModalReverb& r)   { return r.getDense(); }
    float secondParam (const WallReverb& r)    { return r.getDense(); }
    float secondParam (const BloomReverb& r)   { return r.getRise(); }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    // Each output is as long as the input. The reverb keeps its state between calls, so a second
    // render continues the tail left by the first one.
    Stereo render (IReverb& r, const std::vector<float>& input)
    {
        Stereo out;
        out.left.resize (input.size());
        out.right.resize (input.size());

        for (size_t i = 0; i < input.size(); ++i)
            r.processSample (input[i], out.left[i], out.right[i]);

        return out;
    }

    // Length must be at least 1, because sample 0 is written unconditionally.
    std::vector<float> impulse (int length)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        x[0] = 1.0f;
        return x;
    }

    // nextFloat lies in [0, 1), so every value lies in [-amplitude, amplitude); the same seed
    // always gives the same sequence, which the repeatability tests rely on.
    std::vector<float> noise (int length, float amplitude, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> x ((size_t) length);

        for (auto& v : x)
            v = amplitude * (2.0f * random.nextFloat() - 1.0f);

        return x;
    }

    // Compares raw bytes, so 0.0 and -0.0 count as different and two identical NaN patterns count
    // as equal.
    bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    // Decay time from the impulse response: least-squares slope of the backward-integrated energy
    // (both channels) between -20 and -50 dB, extended to 60 dB. The late range is used because
    // the band filters in the loops let energy away from the focus frequency die sooner.
    double measureDecayTime (IReverb& r, double sampleRate, double seconds)
    {
        const auto out = render (r, impulse ((int) (seconds * sampleRate)));
        const size_t n = out.left.size();

        std::vector<double> remaining (n + 1, 0.0);

        // Backward (Schroeder) integration: remaining[i] is the energy of both channels from
        // sample i to the end, and remaining[n] stays 0. The curve can only fall, so the dB values
        // below fall too.
        for (size_t i = n; i-- > 0;)
            remaining[i] = remaining[i + 1] + (double) out.left[i] * out.left[i] + (double) out.right[i] * out.right[i];

        double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;

        for (size_t i = 0; i < n; ++i)
        {
            // The tiny offset keeps log10 finite once the remaining energy reaches exactly zero.
            const double db = 10.0 * std::log10 (remaining[i] / remaining[0] + 1.0e-300);

            if (db > -20.0)
                continue;

            // Because the curve never rises, the first sample below -50 dB ends the fit window,
            // and no later sample can re-enter it.
            if (db < -50.0)
                break;

            const double t = (double) i / sampleRate;
            sx += t; sy += db; sxx += t * t; sxy += t * db; count += 1.0;
        }

        // Fewer than 10 points in the window give -1, which fails any EXPECT_NEAR against a
        // positive design value.
        if (count < 10.0)
            return -1.0;

        // Ordinary least-squares slope in dB per second. A slope of -40 dB/s gives 60 / 40 = 1.5
        // s.
        const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        return -60.0 / slope;
    }

    // Largest gain of a focus filter over all frequencies (it is 0.99 at the focus frequency).
    double focusFilterPeak (double sampleRate, float order, float focus)
    {
        FocusFilter f;
        f.setSampleRate (sampleRate);
        f.setOrder (order);
        f.setFocus (focus);

        // The two one-pole coefficients: ch forms the high-pass as one minus a low-pass, and cl
        // forms the low-pass directly.
        const double ch = f.getHighPassCoefficient(), cl = f.getLowPassCoefficient();
        double peak = 0.0;

        // Logarithmic sweep in 0.2 % steps up to Nyquist. At 48 kHz that is about ln(24000) /
        // ln(1.002), roughly 5050 frequencies.
        for (double hz = 1.0; hz < sampleRate / 2.0; hz *= 1.002)
        {
            const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / sampleRate);
            // One-pole low-pass H = c / (1 - (1 - c) z^-1), evaluated on the unit circle at the
            // current frequency.
            const auto lowPass = [z1] (double c) { return c / (1.0 - (1.0 - c) * z1); };
            // std::norm gives squared magnitudes, so m is the filter gain times the squared
            // high-pass response times the squared low-pass response at this frequency.
            const double m = f.getGain() * std::norm (1.0 - lowPass (ch)) * std::norm (lowPass (cl));
            peak = std::max (peak, m);
        }

        return peak;
    }
}

//==============================================================================
// Behaviour every reverb shares.

template <typename Reverb>
class ReverbCommon : public ::testing::Test {};

using ReverbTypes = ::testing::Types<ModalReverb, WallReverb, BloomReverb>;
// Runs every ReverbCommon test once for each of the three reverb types.
TYPED_TEST_SUITE (ReverbCommon, ReverbTypes);

TYPED_TEST (ReverbCommon, SetParamClampsAndMarksOnlySizeAndSecondDirty)
{
    auto r = makeReverb<TypeParam> (48000.0);
    float l, rr;
    ASSERT_FALSE (r->isDirty());

    // A size above 1 clamps to 1 and sets the dirty flag; the next processSample takes in the
    // change and clears the flag.
    r->setParam (0, 1.5f);
    EXPECT_EQ (r->getSize(), 1.0f);
    EXPECT_TRUE (r->isDirty());
    r->processSample (0.0f, l, rr);
    EXPECT_FALSE (r->isDirty());

    r->setParam (1, -2.0f);
    EXPECT_EQ (secondParam (*r), 0.0f);
    EXPECT_TRUE (r->isDirty());
    r->processSample (0.0f, l, rr);

    // Focus clamps to the range 20 to 1000 Hz but, unlike size and slot 1, never sets the dirty
    // flag.
    r->setParam (2, 5000.0f);
    EXPECT_EQ (r->getFocus(), 1000.0f);
    EXPECT_FALSE (r->isDirty());
    r->setParam (2, 3.0f);
    EXPECT_EQ (r->getFocus(), 20.0f);

    // Unknown slots, repeats of the stored value and non-numbers change nothing.
    for (const auto index : { -1, 3, 5 })
        r->setParam (index, 0.3f);

    // Size is already 1 here, so this repeat is ignored, and the NaN calls that follow are ignored
    // too.
    r->setParam (0, 1.0f);
    r->setParam (0, std::nanf (""));
    r->setParam (2, std::nanf (""));
    EXPECT_EQ (r->getSize(), 1.0f);
    EXPECT_EQ (secondParam (*r), 0.0f);
    EXPECT_EQ (r->getFocus(), 20.0f);
    EXPECT_FALSE (r->isDirty());
}

TYPED_TEST (ReverbCommon, MonoInStereoOut)
{
    auto r = makeReverb<TypeParam> (48000.0);
    const auto out = render (*r, impulse (48000));

    double ll = 0, rr = 0, lr = 0;

    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ll += (double) out.left[i] * out.left[i];
        rr += (double) out.right[i] * out.right[i];
        lr += (double) out.left[i] * out.right[i];
    }

    // Each channel must carry real energy from a one-second impulse response.
    EXPECT_GT (ll, 1.0e-3);
    EXPECT_GT (rr, 1.0e-3);
    // Two distinct channels, not one copied: far from fully correlated.
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.9);
}

TYPED_TEST (ReverbCommon, ResetClearsEveryTailAndRestartsLikeNew)
{
    const Settings settings { 0.9f, 0.7f, 140.0f };
    auto used = makeReverb<TypeParam> (44100.0, settings);
    // Fills every delay line and filter with loud noise, so the reset below has a full tail to
    // clear.
    render (*used, noise (20000, 0.8f, 7));

    used->reset();
    // Four seconds of silence after reset must come out exactly zero, not merely small.
    const auto silence = render (*used, std::vector<float> (4 * 44100, 0.0f));

    for (size_t i = 0; i < silence.left.size(); ++i)
        ASSERT_TRUE (juce::exactlyEqual (silence.left[i], 0.0f) && juce::exactlyEqual (silence.right[i], 0.0f)) << "sample " << i;

    // Reset again, then feed the same input to a freshly built reverb with the same settings. The
    // outputs must match bit for bit, so reset must leave no state that a new reverb lacks.
    used->reset();
    auto fresh = makeReverb<TypeParam> (44100.0, settings);
    const auto input = noise (30000, 0.5f, 11);
    const auto a = render (*used, input);
    const auto b = render (*fresh, input);
    EXPECT_TRUE (bitIdentical (a.left, b.left) && bitIdentical (a.right, b.right));
}

TYPED_TEST (ReverbCommon, AudioThreadCallsNeverAllocate)
{
    auto r = makeReverb<TypeParam> (48000.0);
    const auto input = noise (48000, 0.5f, 3);
    float l = 0, rr = 0;

    // Counts every allocation and deallocation made until the scope ends. The input vector and the
    // reverb are created before it.
    AllocationCounter::Scope scope;

    for (size_t i = 0; i < input.size(); ++i)
    {
        // Every 4096 samples, moves all three parameters along a ramp and queries paramInfo for
        // in-range and out-of-range slots.
        if (i % 4096 == 0)
        {
            const float phase = (float) i / (float) input.size();
            r->setParam (0, phase);
            r->setParam (1, 1.0f - phase);
            r->setParam (2, 20.0f + 900.0f * phase);

            for (int k = -1; k <= 4; ++k)
                juce::ignoreUnused (r->paramInfo (k));
        }

        // A reset in the middle of the run must not allocate either.
        if (i == input.size() / 2)
            r->reset();

        r->processSample (input[i], l, rr);
    }

    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_EQ (scope.deallocations(), 0);
}

TYPED_TEST (ReverbCommon, SameInputGivesBitIdenticalOutput)
{
    // Each call builds its own reverb and input, so two calls share no state. The parameter change
    // at sample 10000 also checks that the glides repeat exactly.
    const auto run = []
    {
        auto r = makeReverb<TypeParam> (48000.0);
        const auto input = noise (60000, 0.7f, 99);
        Stereo out;
        out.left.resize (input.size());
        out.right.resize (input.size());

        for (size_t i = 0; i < input.size(); ++i)
        {
            if (i == 10000)
            {
                r->setParam (0, 0.3f);
                r->setParam (1, 0.4f);
                r->setParam (2, 250.0f);
            }

            r->processSample (input[i], out.left[i], out.right[i]);
        }

        return out;
    };

    const auto a = run(), b = run();
    EXPECT_TRUE (bitIdentical (a.left, b.left));
    EXPECT_TRUE (bitIdentical (a.right, b.right));
}

TYPED_TEST (ReverbCommon, StaysBoundedAndDiesAwayAtExtremeSettings)
{
    for (const double sampleRate : { 22050.0, 96000.0 })
        for (const float size : { 0.0f, 1.0f })
            for (const float second : { 0.0f, 1.0f })
                for (const float focus : { 20.0f, 1000.0f })
                {
                    auto r = makeReverb<TypeParam> (sampleRate, { size, second, focus });
                    // A quarter second of full-scale noise is followed by silence up to 3.75 s in
                    // total.
                    const int burst = (int) (0.25 * sampleRate);
                    auto input = noise (burst, 1.0f, 5);
                    input.resize ((size_t) (3.75 * sampleRate), 0.0f);
                    const auto out = render (*r, input);

                    const auto energy = [&out] (size_t from, size_t to)
                    {
                        double e = 0.0;

                        for (size_t i = from; i < to; ++i)
                            e += (double) out.left[i] * out.left[i] + (double) out.right[i] * out.right[i];

                        return e;
                    };

                    float peak = 0.0f;

                    for (size_t i = 0; i < out.left.size(); ++i)
                        peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });

                    const auto n = out.left.size();
                    // Compares the energy in the window just after the burst with a window of the
                    // same length at the very end. The end must be at least 30 dB lower, so every
                    // corner setting has to die away.
                    const auto afterBurst = energy ((size_t) burst, (size_t) (2 * burst));
                    const auto last = energy (n - (size_t) burst, n);

                    const auto where = ::testing::Message() << sampleRate << " Hz, size " << size << ", second " << second << ", focus " << focus;
                    EXPECT_TRUE (std::isfinite (peak)) << where;
                    EXPECT_LT (peak, 20.0f) << where;
                    EXPECT_GT (afterBurst, 0.0) << where;
                    EXPECT_LT (last, 1.0e-3 * afterBurst) << where;
                }
}

TYPED_TEST (ReverbCommon, FastParameterSweepsStayBounded)
{
    auto r = makeReverb<TypeParam> (48000.0);
    const auto input = noise (5 * 48000, 0.5f, 21);
    juce::Random random (4);
    float l = 0, rr = 0, peak = 0;

    for (size_t i = 0; i < input.size(); ++i)
    {
        // A new random setting every 2 ms, far faster than the glides can follow.
        if (i % 96 == 0)
        {
            r->setParam (0, random.nextFloat());
            r->setParam (1, random.nextFloat());
            r->setParam (2, 20.0f + 980.0f * random.nextFloat());
        }

        r->processSample (input[i], l, rr);
        peak = std::max ({ peak, std::abs (l), std::abs (rr) });
    }

    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 20.0f);
}

TEST (ReverbParamInfo, NamesEachSlotAndClampsTheIndex)
{
    struct Row { const char* reverb; std::unique_ptr<IReverb> r; const char* secondName; const char* secondUnit; };
    Row rows[] = {
        { "modal", std::make_unique<ModalReverb>(), "Dense", "pct" },
        { "wall", std::make_unique<WallReverb>(), "Dense", "pct" },
        { "bloom", std::make_unique<BloomReverb>(), "Rise", "ms" },
    };

    for (auto& row : rows)
    {
        const auto check = [&row] (int index, const char* id, const char* name, const char* unit)
        {
            const auto& info = row.r->paramInfo (index);
            EXPECT_STREQ (info.id, id) << row.reverb << " " << index;
            EXPECT_STREQ (info.name, name) << row.reverb << " " << index;
            EXPECT_STREQ (info.unit, unit) << row.reverb << " " << index;
        };

        check (0, "rmb_size", "Size", "s");
        check (1, "rmb_motion", row.secondName, row.secondUnit);
        check (2, "vb_focus", "Focus", "hz");
        // Indices past the last slot give empty strings, while a negative index reads as slot 0.
        check (3, "", "", "");
        check (-5, "rmb_size", "Size", "s");
        check (7, "", "", "");
    }
}

TEST (ReverbLoopGain, BelowOneOverTheWholeParameterGrid)
{
    // Loop gain at the worst frequency: the designed gain times the loop filters' peak. The
    // mixing matrices and allpasses are lossless, so this bounds the growth per round trip.
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto modal = makeReverb<ModalReverb> (sampleRate);
        auto wall = makeReverb<WallReverb> (sampleRate);
        auto bloom = makeReverb<BloomReverb> (sampleRate);
        float l, r;

        for (const float focus : { 20.0f, 50.0f, 80.0f, 200.0f, 500.0f, 1000.0f })
        {
            // The order passed here is 3, and the assertion requires the peak to stay below unity
            // at every focus.
            const double peak = focusFilterPeak (sampleRate, 3.0f, focus);
            ASSERT_LT (peak, 1.0);

            // A grid of 21 sizes by 11 slot-1 values, applied to the same three reverbs in turn.
            for (int si = 0; si <= 20; ++si)
                for (int di = 0; di <= 10; ++di)
                {
                    const float size = (float) si / 20.0f, second = (float) di / 10.0f;

                    for (IReverb* rv : { (IReverb*) modal.get(), (IReverb*) wall.get(), (IReverb*) bloom.get() })
                    {
                        rv->setParam (0, size);
                        rv->setParam (1, second);
                        rv->setParam (2, focus);
                        // One processed sample makes each reverb take in the new settings before
                        // the design getters are read.
                        rv->processSample (0.0f, l, r);
                    }

                    const auto where = ::testing::Message() << sampleRate << " Hz, focus " << focus << ", size " << size << ", second " << second;

                    float modalMax = 0.0f;

                    for (int n = 0; n < ModalReverb::numLines; ++n)
                        modalMax = std::max (modalMax, modal->getDesignedGain (n));

                    EXPECT_LE (modalMax, 0.998f) << where;
                    EXPECT_LT (modalMax * peak, 1.0) << where;

                    EXPECT_LE (wall->getDecay(), 0.98f) << where;
                    EXPECT_LT (wall->getDecay() * wall->getDecay() * std::pow (peak, 4.0), 1.0) << where;
                    EXPECT_LT (0.5f * wall->getAllpassScale(), 1.0f) << where;

                    EXPECT_LE (bloom->getLoopGain(), 0.998f) << where;
                    EXPECT_LT (bloom->getLoopGain() * peak, 1.0) << where;
                }
        }
    }
}

//==============================================================================
// Modal reverb

TEST (ModalReverb, WorkedNumbersAt48k)
{
    struct Case { float size; double decay, delay0, delay15; };
    const Case cases[] = {
        { 0.8f, 1.5085, 3208.3, 8836.8 },
        { 0.0f, 0.2, 57.0 / 106.5 * 60.0 * 48.0, 157.0 / 106.5 * 60.0 * 48.0 },   // 32.1 ms and 88.5 ms
        { 1.0f, 2.5, 57.0 / 106.5 * 150.0 * 48.0, 157.0 / 106.5 * 150.0 * 48.0 },
    };

    for (const auto& c : cases)
    {
        const auto r = makeReverb<ModalReverb> (48000.0, { c.size, 1.0f, 80.0f });
        EXPECT_NEAR (r->getDecayTime(), c.decay, c.decay * 1.0e-4) << "size " << c.size;
        EXPECT_NEAR (r->getLineDelay (0), c.delay0, 0.05) << "size " << c.size;
        EXPECT_NEAR (r->getLineDelay (15), c.delay15, 0.05) << "size " << c.size;
    }

    const auto r = makeReverb<ModalReverb> (48000.0);
    // Defaults are size 0.8 and focus 80 Hz, with slot 1 at the reverb's default.
    EXPECT_NEAR (r->getLineGain (0), 0.74378, 5.0e-5);
    EXPECT_NEAR (r->getLineGain (15), 0.43476, 5.0e-5);
    EXPECT_NEAR (r->getOutputGain(), 1.810, 1.0e-3);
    EXPECT_EQ (r->getLineCapacity(), 10623);   // ceil (0.22112677 x 48000) + 8
}

TEST (ModalReverb, OnlyExactDenseOneUsesTheFullMix)
{
    const auto full = makeReverb<ModalReverb> (48000.0, { 0.8f, 1.0f, 80.0f });
    // A value just short of 1 already switches away from the full mix.
    const auto rotated = makeReverb<ModalReverb> (48000.0, { 0.8f, 0.999f, 80.0f });
    EXPECT_TRUE (full->isFullMix());
    EXPECT_FALSE (rotated->isFullMix());
}

TEST (ModalReverb, SizeChangeGlidesDelaysOver50msAndGainsOver20ms)
{
    auto r = makeReverb<ModalReverb> (48000.0);
    const float fromDelay = r->getLineDelay (0), fromGain = r->getLineGain (0);
    float l, rr;

    r->setParam (0, 0.3f);
    r->processSample (0.0f, l, rr);
    const float toDelay = r->getDesignedDelay (0), toGain = r->getDesignedGain (0);
    ASSERT_NE (toDelay, fromDelay);

    // A linear glide: after one sample the delay has moved 1/2400 of the way (50 ms at 48 kHz) and
    // the gain 1/960 of the way (20 ms).
    EXPECT_NEAR (r->getLineDelay (0), fromDelay + (toDelay - fromDelay) / 2400.0f, 1.0e-3);
    EXPECT_NEAR (r->getLineGain (0), fromGain + (toGain - fromGain) / 960.0f, 1.0e-6);

    for (int i = 1; i < 959; ++i)
        r->processSample (0.0f, l, rr);

    // After 959 samples the gain is one step short of its target, and the 960th sample lands on it
    // exactly.
    EXPECT_NE (r->getLineGain (0), toGain);
    r->processSample (0.0f, l, rr);
    EXPECT_EQ (r->getLineGain (0), toGain);
    EXPECT_NE (r->getLineDelay (0), toDelay);

    // The delay keeps gliding until sample 2400, where it lands exactly on its target.
    for (int i = 960; i < 2400; ++i)
        r->processSample (0.0f, l, rr);

    EXPECT_EQ (r->getLineDelay (0), toDelay);
}

//==============================================================================
// Wall reverb

TEST (WallReverb, WorkedNumbersAt48k)
{
    const auto r = makeReverb<WallReverb> (48000.0);
    // Designed delays of the eight lines in samples at the defaults (size 0.8).
    const double delays[8] = { 976.3, 6462.7, 2613.6, 5400.0, 1317.6, 6121.4, 3853.4, 4592.2 };

    EXPECT_NEAR (r->getDecayTime(), 2.408, 1.0e-3);

    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (r->getDesignedDelay (i), delays[i], 0.05) << "line " << i;

    EXPECT_NEAR (r->getDecay(), 0.4000, 2.0e-4);
    EXPECT_NEAR (r->getOutputGain(), 1.194, 1.0e-3);
}

TEST (WallReverb, SizeScalesLinesDecayAndAllpasses)
{
    struct Case { float size; double line1Ms, decayTime, allpassScale; };
    const Case cases[] = {
        { 0.0f, 74.8, 1.0, 1.0 / 1.2 },
        { 0.2f, 149.6 * 0.6, std::pow (3.0, 0.2), 1.0 },   // k reaches 1 from size 0.166 on
        { 1.0f, 149.6, 3.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto r = makeReverb<WallReverb> (48000.0, { c.size, 1.0f, 80.0f });
        EXPECT_NEAR (r->getDesignedDelay (1), c.line1Ms * 48.0, 0.05) << "size " << c.size;
        EXPECT_NEAR (r->getDecayTime(), c.decayTime, 1.0e-4) << "size " << c.size;
        EXPECT_NEAR (r->getAllpassScale(), c.allpassScale, 1.0e-4) << "size " << c.size;
    }
}

//==============================================================================
// Bloom reverb

TEST (BloomReverb, WorkedNumbersAt48k)
{
    struct Case { float size, rise; double length, decayTime; };
    const Case cases[] = {
        { 0.0f, 0.0f, 18.0, 0.2 },
        { 1.0f, 1.0f, 400.0, 3.0 },
        { 0.8f, 0.5f, 160.29, 1.745 },
    };

    for (const auto& c : cases)
    {
        const auto r = makeReverb<BloomReverb> (48000.0, { c.size, c.rise, 80.0f });
        const auto where = ::testing::Message() << "size " << c.size << ", rise " << c.rise;
        EXPECT_NEAR (r->getLength(), c.length, 0.01) << where;
        EXPECT_NEAR (r->getDecayTime(), c.decayTime, 1.0e-3) << where;
        // The long delay is always 0.6 of the length in ms, converted at 48 samples per ms.
        EXPECT_NEAR (r->getLongDelay(), r->getLength() * 0.6 * 48.0, 0.05) << where;
    }

    // Allpass delays in ms at the smallest setting, checked in samples at 48 per ms.
    const double allpassMs[5] = { 1.62, 2.34, 3.42, 4.32, 5.58 };
    const auto smallest = makeReverb<BloomReverb> (48000.0, { 0.0f, 0.0f, 80.0f });

    for (int n = 0; n < 5; ++n)
        EXPECT_NEAR (smallest->getAllpassDelay (n), allpassMs[n] * 48.0, 0.01) << "allpass " << n;

    const auto defaults = makeReverb<BloomReverb> (48000.0);
    EXPECT_NEAR (defaults->getLoopGain(), 0.3755, 1.0e-4);
    EXPECT_NEAR (defaults->getOutputGain(), 3.329, 1.0e-3);
    EXPECT_GE (defaults->getLongLineCapacity() - 3, 11520);   // room for 240 ms at size 1, rise 1
}

//==============================================================================
// Measured decay

TEST (ReverbDecay, MeasuredDecayTimeMatchesTheDesign)
{
    struct Case { const char* reverb; float size, second; double sampleRate; };
    const Case cases[] = {
        { "modal", 0.8f, 0.0f, 48000.0 },
        { "modal", 0.8f, 1.0f, 44100.0 },
        { "modal", 0.5f, 1.0f, 96000.0 },
        { "modal", 1.0f, 0.0f, 48000.0 },
        { "wall", 0.8f, 1.0f, 48000.0 },
        { "wall", 0.5f, 0.0f, 44100.0 },
        { "wall", 1.0f, 1.0f, 96000.0 },
        { "bloom", 0.8f, 0.5f, 48000.0 },
        { "bloom", 0.5f, 0.0f, 44100.0 },
        { "bloom", 1.0f, 0.0f, 96000.0 },
    };

    for (const auto& c : cases)
    {
        const Settings s { c.size, c.second, 80.0f };
        std::unique_ptr<IReverb> r;
        double designed = 0.0;
        const std::string name (c.reverb);

        if (name == "modal")      { auto m = makeReverb<ModalReverb> (c.sampleRate, s); designed = m->getDecayTime(); r = std::move (m); }
        else if (name == "wall")  { auto w = makeReverb<WallReverb> (c.sampleRate, s);  designed = w->getDecayTime(); r = std::move (w); }
        else                      { auto b = makeReverb<BloomReverb> (c.sampleRate, s); designed = b->getDecayTime(); r = std::move (b); }

        // Renders one second plus twice the design time. A 1.5 s design gives 4 s, enough for the
        // curve to pass -50 dB.
        const double measured = measureDecayTime (*r, c.sampleRate, 1.0 + 2.0 * designed);
        // Allows 10 % because the fit window starts only at -20 dB.
        EXPECT_NEAR (measured, designed, 0.1 * designed)
            << c.reverb << " size " << c.size << ", second " << c.second << " at " << c.sampleRate << " Hz";
    }
}

TEST (ReverbDecay, DecayTimeDoesNotDependOnTheSampleRate)
{
    const Settings s { 0.8f, 1.0f, 80.0f };
    auto at44 = makeReverb<ModalReverb> (44100.0, s);
    auto at96 = makeReverb<ModalReverb> (96000.0, s);
    // Same settings at two rates, measured over 4 s; the two results must agree within 2 %.
    const double a = measureDecayTime (*at44, 44100.0, 4.0);
    const double b = measureDecayTime (*at96, 96000.0, 4.0);
    EXPECT_NEAR (a, b, 0.02 * a);
}
