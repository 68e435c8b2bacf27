/*
 * Splits mono noise into stereo by adding and subtracting one side signal: three allpasses in
 * series, minus the dry input, high-passed by four one-pole stages and scaled by the ramped width.
 * prepare() must run before process(); reset() clears only the audio state.
 */
#include "NoiseDecorrelator.h"

#include <cmath>

namespace
{
    constexpr float sectionTimes[] = { 0.0031f, 0.0073f, 0.0129f };
    constexpr float allpassCoefficient = 0.55f;
    constexpr float sideLevel = 0.65f;
}

void NoiseDecorrelator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    for (int i = 0; i < numSections; ++i)
    {
        // At 48 kHz the sections are 148, 350 and 619 samples; below 3 samples the delay falls
        // back to 2 with a 4-sample line.
        const auto m = (int) ((float) sampleRate * sectionTimes[i]);
        delays[i] = m >= 3 ? m : 2;
        lines[i].allocate (m >= 3 ? m + 2 : 4);
    }

    highPassCoefficient = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / sampleRate));

    width.reset (sampleRate, 0.02);
    width.setCurrentAndTargetValue (0.0f);

    reset();
}

void NoiseDecorrelator::reset() noexcept
{
    for (auto& line : lines)
        line.clear();

    for (auto& s : highPassStates)
        s = 0.0f;
}

void NoiseDecorrelator::setWidth (float newWidth) noexcept
{
    if (std::isfinite (newWidth))
        width.setTargetValue (juce::jlimit (0.0f, 1.0f, newWidth));
}

void NoiseDecorrelator::process (float x, float& outL, float& outR) noexcept
{
    auto u = x;

    for (int i = 0; i < numSections; ++i)
    {
        const auto a = lines[i].readInteger (delays[i]);
        const auto v = u + allpassCoefficient * a;
        lines[i].write (v);
        u = a - allpassCoefficient * v;
    }

    auto side = u - x;

    for (auto& s : highPassStates)
    {
        s += highPassCoefficient * (side - s);
        // Each stage subtracts its own low-pass, so the four stack into a steeper 150 Hz
        // high-pass.
        side = side - s;
    }

    side *= sideLevel;

    const auto w = width.getNextValue();
    // L + R is always 2x, so the mid stays dry at any width.
    outL = x + w * side;
    outR = x - w * side;
}
