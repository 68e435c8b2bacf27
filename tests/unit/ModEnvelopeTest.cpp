#include "MsegData.h"
#include "modules/rumble/EnvelopeRunner.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct Knot
    {
        float x, y, bias;
    };

    void setShape (ModEnvelope& e, const std::vector<Knot>& knots)
    {
        for (size_t i = 0; i < knots.size(); ++i)
        {
            e.points[i].x = knots[i].x;
            e.points[i].y = knots[i].y;
            e.points[i].bias = knots[i].bias;
            e.points[i].used = true;
        }

        e.pointCount = (int32_t) knots.size();
    }

    /** Samples until a running envelope stops. */
    int cycleLength (float increment)
    {
        ModEnvelope e;
        EnvelopeRunner runner (e);
        runner.trigger();

        bool ended = false;
        int n = 0;

        while (! ended && n < 10000000)
        {
            runner.step (0.0f, increment, ended);
            ++n;
        }

        return n;
    }
}

TEST (ModEnvelope, ConstructedShape)
{
    ModEnvelope e;
    EXPECT_EQ (e.pointCount.load(), 4);
    EXPECT_EQ (e.dirty.load(), 1);
    EXPECT_FLOAT_EQ (e.lengthBeats.load(), 1.0f);
    EXPECT_FLOAT_EQ (e.bpm.load(), 120.0f);
    EXPECT_EQ (e.waveCount.load(), 0);
    EXPECT_FLOAT_EQ (e.points[1].x.load(), 0.125f);
    EXPECT_FLOAT_EQ (e.points[3].bias.load(), 0.01f);
    EXPECT_TRUE (e.points[3].used.load());
    EXPECT_FALSE (e.points[4].used.load());
    EXPECT_FLOAT_EQ (e.points[4].bias.load(), 0.5f);
}

TEST (ModEnvelope, BiasedCurve)
{
    for (float t : { 0.0f, 0.3f, 0.7f, 1.0f })
        EXPECT_FLOAT_EQ (biased (t, 0.5f), t);

    for (float b : { 0.0001f, 0.05f, 0.95f, 0.9999f })
    {
        EXPECT_EQ (biased (0.0f, b), 0.0f);
        EXPECT_NEAR (biased (1.0f, b), 1.0f, 1e-3f);   // single precision near the extreme biases
    }

    EXPECT_GT (biased (0.5f, 0.9f), 0.5f);   // reaches the end value early
    EXPECT_LT (biased (0.5f, 0.1f), 0.5f);   // late
    EXPECT_FLOAT_EQ (biased (0.25f, 0.75f), 0.75f * 0.25f / (0.25f - 0.25f + 2.0f * 0.75f * 0.25f));
}

TEST (ModEnvelope, EvaluatesKnotsSegmentsAndWrap)
{
    ModEnvelope e;
    setShape (e, { { 0.0f, 0.0f, 0.5f }, { 0.05f, 1.0f, 0.5f }, { 0.25f, 1.0f, 0.5f }, { 0.75f, 0.0f, 0.5f } });

    struct Case { float phase, value; };

    for (auto c : { Case { 0.0f, 0.0f }, Case { 0.025f, 0.5f }, Case { 0.05f, 1.0f }, Case { 0.1f, 1.0f },
                    Case { 0.5f, 0.5f }, Case { 0.75f, 0.0f }, Case { 0.9f, 0.0f }, Case { 0.999f, 0.0f } })
        EXPECT_NEAR (e.valueAt (c.phase), c.value, 1e-5f) << "phase " << c.phase;

    // A phase exactly on a knot evaluates the segment ending there: with a curved segment that
    // is still its end value, not the next segment's start.
    e.points[1].bias = 0.9f;
    EXPECT_NEAR (e.valueAt (0.25f), 1.0f, 1e-6f);

    // After the last knot the segment runs towards knot 0 at the end of the cycle.
    setShape (e, { { 0.0f, 0.0f, 0.5f }, { 0.5f, 1.0f, 0.5f } });
    EXPECT_NEAR (e.valueAt (0.75f), 0.5f, 1e-6f);

    e.pointCount = 0;
    EXPECT_EQ (e.valueAt (0.5f), 0.0f);
}

TEST (ModEnvelope, BiasBendsTheSegment)
{
    ModEnvelope e;
    setShape (e, { { 0.0f, 0.0f, 0.95f }, { 0.5f, 1.0f, 0.05f }, { 0.75f, 0.0f, 0.5f } });

    EXPECT_NEAR (e.valueAt (0.25f), biased (0.5f, 0.95f), 1e-6f);
    EXPECT_GT (e.valueAt (0.25f), 0.9f);
    EXPECT_NEAR (e.valueAt (0.625f), 1.0f - biased (0.5f, 0.05f), 1e-6f);
}

TEST (EnvelopeRunner, CycleLengthPerDivision)
{
    // 120 BPM at 48 kHz: a beat is 24000 samples.
    const std::vector<std::pair<int, double>> divisions {
        { 0, 96000.0 }, { 1, 48000.0 }, { 2, 24000.0 }, { 3, 16000.0 }, { 4, 12000.0 }, { 5, 8000.0 }, { 6, 6000.0 }
    };

    for (auto [index, samples] : divisions)
    {
        const auto increment = EnvelopeRunner::incrementFor (EnvelopeRunner::beatsForDivision (index), 120.0, 48000.0);
        EXPECT_FLOAT_EQ (increment, (float) (1.0 / samples)) << "division " << index;
        EXPECT_NEAR (cycleLength (increment), samples, samples * 1e-3) << "division " << index;
    }

    // Out-of-range choices clamp; a crawling host tempo is taken as 20 BPM.
    EXPECT_EQ (EnvelopeRunner::beatsForDivision (-3), 4.0);
    EXPECT_EQ (EnvelopeRunner::beatsForDivision (12), 0.25);
    EXPECT_FLOAT_EQ (EnvelopeRunner::incrementFor (1.0, 10.0, 48000.0), 1.0f / 144000.0f);
}

TEST (EnvelopeRunner, RunsOnceAndPublishesTheSilhouette)
{
    ModEnvelope e;
    EnvelopeRunner runner (e);
    bool ended = false;

    EXPECT_EQ (runner.step (1.0f, 0.25f, ended), 0.0f);   // stopped: no value, no silhouette
    EXPECT_FALSE (ended);

    runner.trigger();
    EXPECT_EQ (e.waveCount.load(), 1);
    EXPECT_TRUE (runner.isRunning());

    const float increment = 1.0f / 256.0f;   // two samples per silhouette bin

    for (int i = 0; i < 256; ++i)
    {
        runner.step (i == 3 ? 0.8f : 0.1f, increment, ended);
        EXPECT_EQ (ended, i == 255);
    }

    EXPECT_FALSE (runner.isRunning());
    EXPECT_EQ (runner.getPhase(), 1.0f);

    runner.publishPhase();
    EXPECT_EQ (e.phase.load(), 1.0f);

    runner.trigger();
    EXPECT_EQ (e.waveCount.load(), 2);
    EXPECT_FLOAT_EQ (e.wave[0].load(), 0.1f);
    EXPECT_FLOAT_EQ (e.wave[1].load(), 0.8f);   // samples 2 and 3
    EXPECT_FLOAT_EQ (e.wave[127].load(), 0.1f);

    // The accumulator was emptied by the publish.
    runner.trigger();
    EXPECT_EQ (e.wave[1].load(), 0.0f);
}
