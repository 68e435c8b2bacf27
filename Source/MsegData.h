#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

/** Curve of one envelope segment: maps t in 0..1 onto 0..1, bending towards the end value
    early for b above 0.5 and late for b below 0.5; b = 0.5 is a straight line.
*/
inline float biased (float t, float b) noexcept
{
    const float denominator = (1.0f - b) - t + 2.0f * b * t;

    // Only a bias outside (0, 1) can make the denominator vanish; fall back to a straight line.
    if (! (std::abs (denominator) > 0.0f) || ! std::isfinite (denominator))
        return t;

    return b * t / denominator;
}

/** One breakpoint of a modulation envelope; every field is atomic so the editor can read the
    shape while the audio thread rebuilds it.
*/
struct EnvelopePoint
{
    std::atomic<float> x { 0.0f };      ///< position in the cycle, 0..1
    std::atomic<float> y { 0.0f };      ///< value at that position, 0..1
    std::atomic<float> bias { 0.5f };   ///< curve of the segment that starts here (0.5 = straight)
    std::atomic<bool> used { false };   ///< part of the shape, for readers (evaluation uses pointCount)
};

/** A 16-point modulation envelope of the rumble engine, as the editor sees it.

    The audio thread writes every field with sequentially consistent stores; the editor reads
    them on its timer. The only field both sides write is dirty: the engine stores 1 after new
    points, the editor compare-exchanges 1 to 2 once it has sent them. A reader that copies
    wave while a trigger publishes a new silhouette notices through waveCount.
*/
struct ModEnvelope
{
    static constexpr int maxPoints = 16;
    static constexpr int waveBins = 128;

    ModEnvelope() noexcept
    {
        const float shape[4][3] = { { 0.0f, 0.0f, 0.25f },
                                    { 0.125f, 0.125f, 0.75f },
                                    { 0.4f, 0.9f, 0.5f },
                                    { 0.75f, 1.0f, 0.01f } };

        for (int i = 0; i < 4; ++i)
        {
            points[(size_t) i].x.store (shape[i][0]);
            points[(size_t) i].y.store (shape[i][1]);
            points[(size_t) i].bias.store (shape[i][2]);
            points[(size_t) i].used.store (true);
        }

        for (auto& w : wave)
            w.store (0.0f);
    }

    /** Value of the shape at phase p (0 <= p < 1). A phase equal to a point's x still belongs to
        the segment that ends at that point; after the last point the segment runs towards
        point 0 at the end of the cycle.
    */
    float valueAt (float p) const noexcept
    {
        int n = pointCount.load();

        if (n <= 0)
            return 0.0f;

        if (n > maxPoints)
            n = maxPoints;

        int below = 0;

        for (int i = 0; i < n; ++i)
            if (points[(size_t) i].x.load() < p)
                ++below;

        const int k = below > 0 ? below - 1 : 0;
        const int next = (k + 1 == n) ? 0 : k + 1;

        const float x0 = points[(size_t) k].x.load();
        const float xn = points[(size_t) next].x.load();
        const float x1 = xn > x0 ? xn : 1.0f;
        const float t = (x1 - x0) > 0.0f ? (p - x0) / (x1 - x0) : 0.0f;

        const float yk = points[(size_t) k].y.load();
        return yk + biased (t, points[(size_t) k].bias.load()) * (points[(size_t) next].y.load() - yk);
    }

    std::array<EnvelopePoint, maxPoints> points;
    std::atomic<int32_t> dirty { 1 };          ///< 1: new points written; the editor turns it to 2
    std::atomic<float> phase { 0.0f };         ///< phase at the end of the last processed block
    std::atomic<int32_t> pointCount { 4 };     ///< points in use, in rising x
    std::atomic<float> lengthBeats { 1.0f };   ///< cycle length in beats
    std::atomic<float> bpm { 120.0f };         ///< engine tempo when the block ran
    std::array<std::atomic<float>, waveBins> wave;   ///< input peak per 1/128 of the last cycle
    std::atomic<int32_t> waveCount { 0 };      ///< incremented every time wave is published
};
