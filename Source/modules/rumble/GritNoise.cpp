#include "GritNoise.h"

#include <cmath>

namespace
{
    constexpr ParamInfo gritParams[] = {
        { "nz_crunch", "Crunch", "pct" },
        { "nz_center", "Center", "hz" },
        { "nz_bed", "Bed", "pct" },
        { "", "", "" }
    };

    // Output level in dB at Crunch 0, 0.25, 0.5, 0.75 and 1: the gated bed loses energy as the
    // crunch rises, this puts it back.
    constexpr float outputTable[] = { 0.4f, 0.8f, 1.3f, 1.8f, 2.5f };
}

void GritNoise::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    seed = state = gritSeed;

    const auto k = (float) (48000.0 / sampleRate);
    brownLeak = std::pow (0.98039216f, k);
    brownInputGain = std::sqrt ((1.0f - brownLeak * brownLeak) / 0.038831234f) * 0.019607844f;
    brownState = 0.0f;

    // 18849.557 is 2 pi x 3000: the sign follows the band-pass with a 3 kHz one-pole.
    signSmoothing = (float) (1.0 - std::exp (-18849.557 / sampleRate));

    reset();
}

void GritNoise::reset()
{
    smoothedSign = 1.0f;
    s1 = s2 = 0.0f;
    brownState = 0.0f;
    updateCoefficients();
}

void GritNoise::reseed()
{
    restartGenerator();
}

void GritNoise::setParam (int index, float value)
{
    if (std::isfinite (value))
    {
        switch (index)
        {
            case 0:  crunch = juce::jlimit (0.0f, 1.0f, value); break;
            case 1:  center = juce::jlimit (150.0f, 3000.0f, value); break;
            case 2:  bed = juce::jlimit (0.0f, 1.0f, value); break;
            default: break;
        }
    }

    updateCoefficients();
}

void GritNoise::updateCoefficients() noexcept
{
    const auto rate = (float) sampleRate;
    const auto fc = juce::jlimit (5.0f, 0.45f * rate, center);
    const auto g = std::tan (juce::MathConstants<float>::pi * fc / rate);

    // Trapezoidal state-variable filter with damping 1 (Q 1).
    a1 = 1.0f / (1.0f + g * (g + 1.0f));
    a2 = a1 * g;
    a3 = a1 * g * g;

    // Narrow bands pass less noise power; 0.12589 (-18 dB) over the root of the relative
    // bandwidth keeps the band level steady across the Center range.
    bandGain = 0.12589f / std::sqrt (std::max (juce::MathConstants<float>::pi * center / rate * 0.33333305f, 1.0e-9f));

    sqrtOneMinusCrunch = std::sqrt (1.0f - crunch);
    sqrtCrunch = std::sqrt (crunch);
    sqrtBed = std::sqrt (bed);
    sqrtOneMinusBed = std::sqrt (1.0f - bed);

    const auto position = 4.0f * crunch;
    const auto i = juce::jlimit (0, 3, (int) position);
    const auto level = outputTable[i] + (outputTable[i + 1] - outputTable[i]) * (position - (float) i);
    outputGain = std::pow (10.0f, level / 20.0f);
}

const ParamInfo& GritNoise::paramInfo (int index) const
{
    return gritParams[index < 0 ? 0 : std::min (index, 3)];
}

float GritNoise::processSample()
{
    const auto x = drawBipolar();
    const auto e = x - s2;
    const auto b = a1 * s1 + a2 * e;
    const auto l = s2 + a2 * s1 + a3 * e;
    s1 = 2.0f * b - s1;
    s2 = 2.0f * l - s2;
    const auto bp = b * bandGain;

    brownState = drawBipolar() * brownInputGain + brownLeak * brownState;
    const auto brown = juce::jlimit (-1.0f, 1.0f, 3.5f * brownState) * 0.627f;

    smoothedSign += ((bp >= 0.0f ? 1.0f : -1.0f) - smoothedSign) * signSmoothing;

    return ((smoothedSign * brown * sqrtCrunch + brown * sqrtOneMinusCrunch) * sqrtBed
            + bp * sqrtOneMinusBed) * outputGain;
}
