/*
 * Implements the clip curve and the oversampled run of OversampledClipper. process() dispatches on
 * the factor to processWith<Factor>, which cuts the buffer into chunks of at most maxChunk
 * samples. processWith advances the ceiling and on/off glides once per base-rate sample, shared by
 * every channel. Each channel's chunk then goes up through the interpolators, is clipped and comes
 * back down through the decimators in clipChunk. The result is crossfaded against a dry copy
 * delayed by the factor's latency in a 64-sample ring. prepare() must come first, and both
 * prepare() and a real change of factor clear all filter and ring state.
 */
#include "OversampledClipper.h"

#include <cmath>

namespace
{
    // Every value but 1, 2 and 4 becomes 8, including 0 and negative numbers.
    int sanitiseFactor (int factor) noexcept
    {
        return (factor == 1 || factor == 2 || factor == 4) ? factor : 8;
    }

    // The knee (from 0.7 of the threshold on): |a|^p with p = 51.18957 and the p-th root;
    // gives 0.98655 at the threshold.
    constexpr float kneePower = 51.18957f;
    // This is 1 / 51.18957, so the knee is a / (|a|^p + 1)^(1/p).
    constexpr float kneeRoot = 0.019535229f;

    // From here on |a|^-p is below 5.5e-9, far under half a step of 1.0f (6e-8), so |a|^-p + 1
    // rounds to exactly 1 and its root is exactly 1: the curve is exactly the threshold.
    constexpr float saturationStart = 1.45f;
}

//==============================================================================
int OversampledClipper::latencyForFactor (int f) noexcept
{
    // Each extra stage pair adds its delay in base-rate samples. Every result stays below
    // dryRingSize (64), which the dry ring's masked read needs.
    switch (sanitiseFactor (f))
    {
        case 1:  return 0;
        case 2:  return 55;          // 2 x 55 at 2x
        case 4:  return 55 + 5;      // + 2 x 10 at 4x
        default: return 55 + 5 + 2;  // + 2 x 8 at 8x
    }
}

float OversampledClipper::softClipAboveKnee (float a, float t) noexcept
{
    const float m = std::abs (a);

    // Below |a| = 1 the direct form is used, because powers of m < 1 cannot overflow.
    if (m < 1.0f)
        return t * (a / std::pow (std::pow (m, kneePower) + 1.0f, kneeRoot));

    // From 1.45 on the output is exactly plus or minus the threshold.
    if (m >= saturationStart)
        return t * (a < 0.0f ? -1.0f : 1.0f);   // what the powers below give, without them

    // The same curve, written so that large inputs cannot overflow.
    const float y = std::pow (std::pow (m, -kneePower) + 1.0f, -kneeRoot);
    return t * (a < 0.0f ? -y : y);
}

//==============================================================================
void OversampledClipper::Channel::clear() noexcept
{
    // Resets all six filters of the channel, zeroes its dry ring and restarts the write position.
    up2.reset();
    down2.reset();
    up4.reset();
    down4.reset();
    up8.reset();
    down8.reset();
    dry.fill (0.0f);
    writeIndex = 0;
}

void OversampledClipper::prepare (double newSampleRate, int newNumChannels, int newFactor) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    numChannels = juce::jlimit (1, maxChannels, newNumChannels);
    // Coefficient of a one-pole glide with a 20 ms time constant; at 48 kHz it is 1 - exp(-1/960),
    // about 0.00104.
    glide = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    // Makes the next setTargets() call jump straight to its values instead of gliding from the old
    // ones.
    firstSettings = true;
    factor = sanitiseFactor (newFactor);
    latency.store (latencyForFactor (factor), std::memory_order_relaxed);
    clear();
}

void OversampledClipper::setFactor (int newFactor) noexcept
{
    newFactor = sanitiseFactor (newFactor);

    // An unchanged factor returns early, so calling this every block does not wipe the filter
    // histories.
    if (newFactor == factor)
        return;

    factor = newFactor;
    // Relaxed is enough here: readers on other threads only need some recent value.
    latency.store (latencyForFactor (factor), std::memory_order_relaxed);
    clear();
}

void OversampledClipper::setTargets (float ceilingDb, bool clipOn) noexcept
{
    ceilingTarget = ceilingDb;
    amountTarget = clipOn ? 1.0f : 0.0f;

    if (firstSettings)
    {
        ceiling = ceilingTarget;
        amount = amountTarget;
        firstSettings = false;
    }
}

void OversampledClipper::clear() noexcept
{
    for (auto& ch : channelStates)
        ch.clear();
}

//==============================================================================
template <int Factor>
void OversampledClipper::clipChunk (Channel& ch, const float* in, int n, const float* thresholds, float* out) noexcept
{
    // Every stage runs over the whole chunk before the next one starts. Each filter is a stream
    // of its own, so it sees the same samples in the same order as one sample at a time would.
    if constexpr (Factor == 1)
    {
        juce::ignoreUnused (ch);

        for (int i = 0; i < n; ++i)
            out[i] = softClip (in[i], thresholds[i]);
    }
    else
    {
        // shift maps an oversampled index back to its base-rate sample through q >> shift. At 8x,
        // samples 0 to 7 all use thresholds[0].
        constexpr int shift = Factor == 2 ? 1 : (Factor == 4 ? 2 : 3);

        // The stack buffers are sized for maxChunk base-rate samples at each rate, so n must not
        // exceed maxChunk.
        float rate2[2 * maxChunk], rate4[4 * maxChunk], rate8[8 * maxChunk];
        float* top = Factor == 2 ? rate2 : (Factor == 4 ? rate4 : rate8);

        ch.up2.process (in, n, rate2);

        if constexpr (Factor >= 4)
            ch.up4.process (rate2, 2 * n, rate4);

        if constexpr (Factor == 8)
            ch.up8.process (rate4, 4 * n, rate8);

        for (int q = 0; q < Factor * n; ++q)
            top[q] = softClip (top[q], thresholds[q >> shift]);

        // On the way down each decimator writes into the lower-rate buffer, whose upsampled
        // contents are no longer needed after clipping. Each decimator takes its output count: 4n,
        // 2n, then n.
        if constexpr (Factor == 8)
            ch.down8.process (rate8, 4 * n, rate4);

        if constexpr (Factor >= 4)
            ch.down4.process (rate4, 2 * n, rate2);

        ch.down2.process (rate2, n, out);
    }
}

template <int Factor>
void OversampledClipper::processWith (float* const* channels, int channelsToUse, int numSamples) noexcept
{
    // This matches the stored latency, since both come from latencyForFactor of the same sanitised
    // factor.
    const int lat = latencyForFactor (Factor);

    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const int n = juce::jmin (maxChunk, numSamples - start);
        float thresholds[maxChunk], amounts[maxChunk];

        for (int i = 0; i < n; ++i)
        {
            ceiling += (ceilingTarget - ceiling) * glide;
            amount += (amountTarget - amount) * glide;

            // pow is only evaluated when the glided ceiling has changed; once the glide stops
            // moving the float value, the cached threshold is reused.
            if (! juce::exactlyEqual (ceiling, thresholdDb))
            {
                thresholdDb = ceiling;
                threshold = std::pow (10.0f, ceiling / 20.0f);
            }

            thresholds[i] = threshold;
            amounts[i] = amount;
        }

        for (int c = 0; c < channelsToUse; ++c)
        {
            auto& ch = channelStates[(size_t) c];
            float* samples = channels[c] + start;
            float clipped[maxChunk];

            clipChunk<Factor> (ch, samples, n, thresholds, clipped);

            for (int i = 0; i < n; ++i)
            {
                const float x = samples[i];
                // The sample is written before the delayed one is read, so at 1x (latency 0) d is
                // x itself. The mask wraps negative indices: writeIndex 5 with latency 62 reads
                // slot 7.
                ch.dry[(size_t) ch.writeIndex] = x;
                const float d = ch.dry[(size_t) ((ch.writeIndex - lat) & (dryRingSize - 1))];
                ch.writeIndex = (ch.writeIndex + 1) & (dryRingSize - 1);

                // An amount of 1 gives the clipped signal and 0 the delayed dry one; values in
                // between crossfade while the on/off switch glides.
                samples[i] = d + (clipped[i] - d) * amounts[i];
            }
        }
    }
}

void OversampledClipper::process (float* const* channels, int channelsGiven, int numSamples) noexcept
{
    // Channels beyond the prepared count are left untouched.
    const int channelsToUse = juce::jmin (channelsGiven, numChannels);

    if (channelsToUse <= 0 || numSamples <= 0)
        return;

    switch (factor)
    {
        case 1:  processWith<1> (channels, channelsToUse, numSamples); break;
        case 2:  processWith<2> (channels, channelsToUse, numSamples); break;
        case 4:  processWith<4> (channels, channelsToUse, numSamples); break;
        default: processWith<8> (channels, channelsToUse, numSamples); break;
    }
}
