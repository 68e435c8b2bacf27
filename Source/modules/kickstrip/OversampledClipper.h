#pragma once

#include "ClipperFilterTables.h"
#include "HalfbandDecimator.h"
#include "HalfbandInterpolator.h"
#include "PolyphaseDecimator.h"
#include "PolyphaseInterpolator.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>

/** Soft clipper with a ceiling, run at 1, 2, 4 or 8 times the sample rate through linear-phase
    FIR stages, with a latency-compensated dry path it crossfades to when clipping is off.

    Every factor's filters live in the object, so switching factors never allocates. Switching
    clears all filter histories and the dry rings and changes the latency; switching clipping on
    or off keeps the latency, because the dry path is delayed to match.
*/
class OversampledClipper
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int dryRingSize = 64;

    /** Base-rate samples run through the filter chain in one pass (longer calls are cut up). */
    static constexpr int maxChunk = 32;

    OversampledClipper() = default;

    /** Latency in base-rate samples for a factor of 1, 2, 4 or 8 (any other value counts as 8). */
    static int latencyForFactor (int factor) noexcept;

    /** The soft clip curve: linear below 0.7 of the threshold, approaching it smoothly above. */
    static float softClip (float x, float threshold) noexcept
    {
        const float a = x / threshold;

        if (std::abs (a) < 0.7f)
            return x;

        return softClipAboveKnee (a, threshold);
    }

    /** Sets the rate, the channel count (at most 2) and the factor, clears every state and lets
        the next targets jump instead of gliding. */
    void prepare (double sampleRate, int numChannels, int factor) noexcept;

    /** Switches to another factor: clears every filter history and dry ring, updates the latency.
        Does nothing when the factor is already in use. Any value but 1, 2 and 4 means 8. */
    void setFactor (int factor) noexcept;

    /** The factor in use. */
    int getFactor() const noexcept    { return factor; }

    /** The latency of the factor in use; safe to call from any thread. */
    int getLatencySamples() const noexcept    { return latency.load (std::memory_order_relaxed); }

    /** New glide targets: the ceiling in dB and whether clipping is on. The first targets after
        prepare() are taken at once. */
    void setTargets (float ceilingDb, bool clipOn) noexcept;

    /** Clears every filter history and dry ring. */
    void clear() noexcept;

    /** Processes up to the prepared channel count of channels in place. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    struct Channel
    {
        PolyphaseInterpolator<111, maxChunk> up2 { ClipperFilterTables::taps2x };
        PolyphaseDecimator<111, maxChunk> down2 { ClipperFilterTables::taps2x };
        HalfbandInterpolator<21, 2 * maxChunk> up4 { ClipperFilterTables::taps4x };
        HalfbandDecimator<21, 2 * maxChunk> down4 { ClipperFilterTables::taps4x };
        HalfbandInterpolator<17, 4 * maxChunk> up8 { ClipperFilterTables::taps8x };
        HalfbandDecimator<17, 4 * maxChunk> down8 { ClipperFilterTables::taps8x };

        std::array<float, dryRingSize> dry {};
        int writeIndex = 0;

        void clear() noexcept;
    };

    /** The soft clip curve from the knee on, for a = x / threshold with |a| >= 0.7 (or NaN). */
    static float softClipAboveKnee (float a, float threshold) noexcept;

    template <int Factor>
    void processWith (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Clips n base-rate samples at Factor times the rate; sample i uses thresholds[i]. */
    template <int Factor>
    static void clipChunk (Channel& ch, const float* in, int n, const float* thresholds, float* out) noexcept;

    double sampleRate = 48000.0;
    int numChannels = maxChannels;
    int factor = 8;
    std::atomic<int> latency { 62 };
    float glide = 0.01f;
    bool firstSettings = true;
    float ceilingTarget = 0.0f, ceiling = 0.0f;
    float amountTarget = 1.0f, amount = 1.0f;
    float thresholdDb = 0.0f, threshold = 1.0f;   // threshold cached for thresholdDb
    std::array<Channel, maxChannels> channelStates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversampledClipper)
};
