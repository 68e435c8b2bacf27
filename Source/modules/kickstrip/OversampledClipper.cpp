#include "OversampledClipper.h"

#include <cmath>

namespace
{
    int sanitiseFactor (int factor) noexcept
    {
        return (factor == 1 || factor == 2 || factor == 4) ? factor : 8;
    }

    // The knee: |a|^p with p = 51.18957 and the p-th root; gives 0.98655 at the threshold.
    constexpr float kneeStart = 0.7f;
    constexpr float kneePower = 51.18957f;
    constexpr float kneeRoot = 0.019535229f;
}

//==============================================================================
int OversampledClipper::latencyForFactor (int f) noexcept
{
    switch (sanitiseFactor (f))
    {
        case 1:  return 0;
        case 2:  return 55;          // 2 x 55 at 2x
        case 4:  return 55 + 5;      // + 2 x 10 at 4x
        default: return 55 + 5 + 2;  // + 2 x 8 at 8x
    }
}

float OversampledClipper::softClip (float x, float t) noexcept
{
    const float a = x / t;
    const float m = std::abs (a);

    if (m < kneeStart)
        return x;

    if (m < 1.0f)
        return t * (a / std::pow (std::pow (m, kneePower) + 1.0f, kneeRoot));

    // The same curve, written so that large inputs cannot overflow.
    const float y = std::pow (std::pow (m, -kneePower) + 1.0f, -kneeRoot);
    return t * (a < 0.0f ? -y : y);
}

//==============================================================================
void OversampledClipper::Channel::clear() noexcept
{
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
    glide = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    firstSettings = true;
    factor = sanitiseFactor (newFactor);
    latency.store (latencyForFactor (factor), std::memory_order_relaxed);
    clear();
}

void OversampledClipper::setFactor (int newFactor) noexcept
{
    newFactor = sanitiseFactor (newFactor);

    if (newFactor == factor)
        return;

    factor = newFactor;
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
float OversampledClipper::clip8x (Channel& ch, float v, float t) noexcept
{
    float w0, w1;
    ch.up8.process (v, w0, w1);
    return ch.down8.process (softClip (w0, t), softClip (w1, t));
}

float OversampledClipper::clip4x (Channel& ch, float u, float t) noexcept
{
    float v0, v1;
    ch.up4.process (u, v0, v1);
    return ch.down4.process (softClip (v0, t), softClip (v1, t));
}

template <int Factor>
float OversampledClipper::clipOversampled (Channel& ch, float x, float t) noexcept
{
    if constexpr (Factor == 1)
    {
        juce::ignoreUnused (ch);
        return softClip (x, t);
    }
    else
    {
        float u0, u1;
        ch.up2.process (x, u0, u1);

        if constexpr (Factor == 2)
            return ch.down2.process (softClip (u0, t), softClip (u1, t));

        if constexpr (Factor == 4)
        {
            // Named in turn: the 4x filters are streams, so u0 must pass before u1.
            const float c0 = clip4x (ch, u0, t);
            const float c1 = clip4x (ch, u1, t);
            return ch.down2.process (c0, c1);
        }

        if constexpr (Factor == 8)
        {
            const auto clip4xVia8x = [&ch, t] (float u)
            {
                float v0, v1;
                ch.up4.process (u, v0, v1);
                const float c0 = clip8x (ch, v0, t);
                const float c1 = clip8x (ch, v1, t);
                return ch.down4.process (c0, c1);
            };

            const float c0 = clip4xVia8x (u0);
            const float c1 = clip4xVia8x (u1);
            return ch.down2.process (c0, c1);
        }
    }
}

template <int Factor>
void OversampledClipper::processWith (float* const* channels, int channelsToUse, int numSamples) noexcept
{
    const int lat = latencyForFactor (Factor);

    for (int i = 0; i < numSamples; ++i)
    {
        ceiling += (ceilingTarget - ceiling) * glide;
        amount += (amountTarget - amount) * glide;

        if (! juce::exactlyEqual (ceiling, thresholdDb))
        {
            thresholdDb = ceiling;
            threshold = std::pow (10.0f, ceiling / 20.0f);
        }

        for (int c = 0; c < channelsToUse; ++c)
        {
            auto& ch = channelStates[(size_t) c];
            const float x = channels[c][i];
            const float clipped = clipOversampled<Factor> (ch, x, threshold);

            ch.dry[(size_t) ch.writeIndex] = x;
            const float d = ch.dry[(size_t) ((ch.writeIndex - lat) & (dryRingSize - 1))];
            ch.writeIndex = (ch.writeIndex + 1) & (dryRingSize - 1);

            channels[c][i] = d + (clipped - d) * amount;
        }
    }
}

void OversampledClipper::process (float* const* channels, int channelsGiven, int numSamples) noexcept
{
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
