#include "FirBlock.h"
#include "OversampledClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
    std::vector<float> randomValues (size_t n, unsigned seed, float level)
    {
        std::mt19937 gen (seed);
        std::uniform_real_distribution<float> dist (-level, level);
        std::vector<float> v (n);

        for (auto& s : v)
            s = dist (gen);

        return v;
    }

    constexpr int numTaps = 23;
    constexpr int history = numTaps;
}

// The block loops must give each output exactly the sum a one-sample-at-a-time loop gives, tap
// 0 first, whatever the block length: vector lanes and the scalar tail alike.
TEST (FirBlock, EveryOutputIsTheTapOrderSumForAnyBlockLength)
{
    const auto taps = randomValues (numTaps, 1, 0.5f);
    const auto x = randomValues (history + 64, 2, 1.0f);
    const auto a = randomValues (history + 64, 3, 1.0f);
    const auto b = randomValues (history + 64, 4, 1.0f);

    for (int n : { 1, 7, 15, 16, 17, 31, 32, 47, 64 })
    {
        SCOPED_TRACE (n);
        std::vector<float> y ((size_t) n), yPairs ((size_t) n);
        FirBlock::filter<numTaps> (taps.data(), x.data() + history, y.data(), n);
        FirBlock::filterPairs<numTaps> (taps.data(), a.data() + history, b.data() + history, yPairs.data(), n);

        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f, pairSum = 0.0f;

            for (int k = 0; k < numTaps; ++k)
            {
                sum += taps[(size_t) k] * x[(size_t) (history + i - k)];
                const auto m = (size_t) (history + i - (k + 1) / 2);
                pairSum += taps[(size_t) k] * (k % 2 == 0 ? a[m] : b[m]);
            }

            ASSERT_EQ (y[(size_t) i], sum) << i;
            ASSERT_EQ (yPairs[(size_t) i], pairSum) << i;
        }
    }
}

// The clipper works through its filter chain a chunk at a time; how the host cuts the stream
// into calls must not change a single bit of the result.
TEST (FirBlock, ClipperOutputDoesNotDependOnCallLengths)
{
    const auto input = randomValues (3000, 5, 2.5f);   // well into the knee and beyond

    for (int factor : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE (factor);

        const auto run = [&] (const std::vector<int>& lengths)
        {
            OversampledClipper clipper;
            clipper.prepare (48000.0, 2, factor);
            clipper.setTargets (-3.0f, true);

            auto left = input;
            auto right = input;

            for (auto& s : right)
                s *= -0.5f;

            size_t done = 0;

            for (size_t call = 0; done < input.size(); ++call)
            {
                const auto n = juce::jmin ((size_t) lengths[call % lengths.size()], input.size() - done);
                float* channels[] = { left.data() + done, right.data() + done };
                clipper.process (channels, 2, (int) n);
                done += n;
            }

            left.insert (left.end(), right.begin(), right.end());
            return left;
        };

        const auto whole = run ({ 3000 });
        const auto cut = run ({ 1, 31, 32, 33, 7, 100, 64, 5 });

        ASSERT_EQ (whole.size(), cut.size());

        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ (whole[i], cut[i]) << i;
    }
}

// Far above the threshold the curve's powers round to exactly 1, and the clipper skips them:
// the result must still be bit for bit what the written-out curve gives, on both sides of that
// point and for non-finite input.
TEST (OversampledClipper, SaturatedSoftClipIsTheWrittenOutCurve)
{
    const auto curve = [] (float x, float t)
    {
        const float a = x / t;
        const float m = std::abs (a);

        if (m < 0.7f)
            return x;

        if (m < 1.0f)
            return t * (a / std::pow (std::pow (m, 51.18957f) + 1.0f, 0.019535229f));

        const float y = std::pow (std::pow (m, -51.18957f) + 1.0f, -0.019535229f);
        return t * (a < 0.0f ? -y : y);
    };

    for (float t : { 0.25f, 1.0f, 3.7f })
    {
        for (float m = 0.5f; m < 1.0e7f; m *= 1.0007f)
        {
            for (float sign : { 1.0f, -1.0f })
            {
                const float x = sign * m * t;
                ASSERT_EQ (OversampledClipper::softClip (x, t), curve (x, t)) << x << " at " << t;
            }
        }

        for (float x : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() })
            EXPECT_EQ (OversampledClipper::softClip (x, t), curve (x, t)) << x;

        EXPECT_TRUE (std::isnan (OversampledClipper::softClip (std::numeric_limits<float>::quiet_NaN(), t)));
    }
}
