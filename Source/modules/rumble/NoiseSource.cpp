/*
 * Makes the Classic noise one sample at a time: processSample() draws white noise, colours it,
 * scales it by the colour gain, optionally holds it for random grain lengths, then advances the
 * random walk behind modulation(). prepare() derives the rate-scaled constants and restarts the
 * generator; setParam() stores clamped values that take effect on the next sample.
 */
#include "NoiseSource.h"

#include <cmath>

namespace
{
    constexpr ParamInfo classicParams[] = {
        { "nz_grain", "Grain", "pct" },
        { "nz_type", "Color", "" },
        { "nz_move", "Move", "pct" },
        { "", "", "" }
    };

    constexpr float colourGains[] = { 0.218f, 0.659f, 0.627f };
}

void NoiseSource::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? (float) spec.sampleRate : 48000.0f;
    reseed();

    const auto k = 48000.0f / sampleRate;

    // 0.038831234 is 1 - 0.98039216^2: this input gain keeps the brown level the same at every
    // rate, since the leak changes with the rate.
    brownLeak = std::pow (0.98039216f, k);
    brownInputGain = std::sqrt ((1.0f - brownLeak * brownLeak) / 0.038831234f) * 0.019607844f;
    walkStep = std::sqrt (k) * 0.0009f;
    walkSmoothing = 1.0f - std::pow (0.998f, k);
    rateRatio = sampleRate / 48000.0f;

    reset();
}

void NoiseSource::reset()
{
    holdCounter = 0;
    heldSample = 0.0f;
    pink.clear();
    brownState = 0.0f;
    walk = 0.0f;
    smoothedWalk = 0.0f;
}

void NoiseSource::reseed()
{
    random.setSeed (seed);
}

void NoiseSource::setParam (int index, float value)
{
    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case 0:
            grain = juce::jlimit (0.0f, 1.0f, value);
            break;

        case 1:
        {
            // Clamping to -8..8 first keeps lround in range; 1.4 rounds to 1 (pink), -3 becomes
            // white and 7.6 becomes brown.
            const auto n = std::lround (juce::jlimit (-8.0f, 8.0f, value));
            colour = n < 0 ? 0 : (int) std::min (n, 2L);
            colourGain = colourGains[colour];
            break;
        }

        case 2:
            move = juce::jlimit (0.0f, 1.0f, value);
            break;

        default:
            break;
    }
}

const ParamInfo& NoiseSource::paramInfo (int index) const
{
    return classicParams[index < 0 ? 0 : std::min (index, 3)];
}

float NoiseSource::processSample()
{
    const auto w = 2.0f * random.nextFloat() - 1.0f;

    float v;

    switch (colour)
    {
        case 0:
            v = w;
            break;

        case 1:
            v = pink.process (w);
            break;

        default:
            // The state keeps the unscaled value, so the clamp never feeds back into the leak.
            brownState = brownLeak * brownState + brownInputGain * w;
            v = juce::jlimit (-1.0f, 1.0f, 3.5f * brownState);
            break;
    }

    const auto f = v * colourGain;
    auto out = f;

    if (grain > 0.0f)
    {
        if (holdCounter <= 0)
        {
            heldSample = f;
            const auto r = random.nextFloat();
            // Grain 0.5 at 48 kHz with r = 0.5 holds for (120 x 0.25 + 1) x 1 x 1 = 31 samples; at
            // 96 kHz the same setting holds for 62, so the grain length in time stays the same.
            holdCounter = std::max ((int) ((120.0f * grain * grain + 1.0f) * rateRatio * (r + 0.5f)), 1);
        }

        out = heldSample;
        --holdCounter;
    }

    // The walk draws on every sample whatever Move is, and is clamped to -1..1, so modulation()
    // never exceeds the Move depth.
    const auto r = random.nextFloat();
    walk = juce::jlimit (-1.0f, 1.0f, walk + (2.0f * r - 1.0f) * walkStep);
    smoothedWalk += (walk - smoothedWalk) * walkSmoothing;

    return out;
}
