#include "ModalReverb.h"

#include <cmath>

namespace
{
    constexpr float inverseSqrtEight = 0.35355338f;
    constexpr float inverseSqrtTwo = 0.70710677f;

    // Not all prime: the spread matters more than coprimality once the lines are filtered.
    constexpr float baseLengths[ModalReverb::numLines] = { 57.0f, 63.0f, 71.0f, 79.0f, 83.0f, 89.0f, 97.0f, 103.0f,
                                                           109.0f, 113.0f, 127.0f, 131.0f, 137.0f, 139.0f, 149.0f, 157.0f };

    // Output level in dB at size 0, 0.25, 0.5, 0.75 and 1, matched by ear across the range.
    constexpr float levelTableDb[5] = { -2.2f, -0.3f, 0.4f, 0.2f, -0.7f };

    // Longest line at size 1: 157 / 106.5 x 60 x 2.5 ms.
    constexpr double longestLineSeconds = 0.22112677001953127;

    const ParamInfo paramTable[4] = {
        { "rmb_size", "Size", "s" },
        { "rmb_motion", "Dense", "pct" },
        { "vb_focus", "Focus", "hz" },
        { "", "", "" },
    };

    double usableSampleRate (double sr) noexcept
    {
        return (sr > 0.0 && sr < 1.0e7) ? sr : 48000.0;
    }
}

void ModalReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = usableSampleRate (spec.sampleRate);

    const int capacity = std::max ((int) std::ceil (longestLineSeconds * sampleRate) + 8, 4);

    for (int n = 0; n < numLines; ++n)
    {
        lines[(size_t) n].allocate (capacity);

        auto& filter = lineFilters[(size_t) n];
        filter.setSampleRate (sampleRate);
        filter.setOrder (3.0f);
        filter.setFocus (focus);
        filter.clear();

        delayRamps[(size_t) n].reset (sampleRate, 0.05);
        gainRamps[(size_t) n].reset (sampleRate, 0.02);
    }

    diffuser.prepare (sampleRate);

    inputFilter.setSampleRate (sampleRate);
    inputFilter.setOrder (4.0f);
    inputFilter.setFocus (focus);
    inputFilter.clear();

    denseRamp.reset (sampleRate, 0.02);
    outputRamp.reset (sampleRate, 0.02);

    dirty = true;
    rebuild (true);
    reset();
}

void ModalReverb::reset()
{
    for (int n = 0; n < numLines; ++n)
    {
        lines[(size_t) n].clear();
        lineFilters[(size_t) n].clear();
    }

    diffuser.clear();
    inputFilter.clear();
    rebuild (true);
}

void ModalReverb::setParam (int index, float value)
{
    if (std::isnan (value))
        return;

    if (index == 0 || index == 1)
    {
        auto& stored = index == 0 ? size : dense;

        if (juce::exactlyEqual (value, stored))
            return;

        stored = juce::jlimit (0.0f, 1.0f, value);
        dirty = true;
    }
    else if (index == 2)
    {
        if (juce::exactlyEqual (value, focus))
            return;

        focus = juce::jlimit (20.0f, 1000.0f, value);

        for (auto& filter : lineFilters)
            filter.setFocus (focus);

        inputFilter.setFocus (focus);
    }
}

const ParamInfo& ModalReverb::paramInfo (int index) const
{
    return paramTable[index < 0 ? 0 : std::min (index, 3)];
}

void ModalReverb::rebuild (bool immediate) noexcept
{
    dirty = false;

    const float s = juce::jlimit (0.0f, 1.0f, size);
    decayTime = 0.2f * std::pow (12.5f, s);
    const float lengthScale = 60.0f * std::pow (2.5f, s);

    const float angle = dense * juce::MathConstants<float>::pi / 4.0f;
    rotationCos = std::cos (angle);
    rotationSin = std::sin (angle);

    const int i = juce::jlimit (0, 3, (int) (4.0f * size));
    const float levelDb = levelTableDb[i] + (levelTableDb[i + 1] - levelTableDb[i]) * (4.0f * size - (float) i);
    const float level = levelDb > -100.0f ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;

    const float maxDelay = (float) (lines[0].getSize() - 3);
    float sumOfSquares = 0.0f;

    for (int n = 0; n < numLines; ++n)
    {
        const float t = baseLengths[n] / 106.5f * lengthScale * 0.001f;
        const float delay = juce::jlimit (4.0f, std::max (4.0f, maxDelay), (float) (t * sampleRate));
        const float gain = std::min (std::pow (10.0f, -3.0f * t / decayTime) / 0.99f, 0.998f);

        designedDelays[(size_t) n] = delay;
        designedGains[(size_t) n] = gain;
        sumOfSquares += gain * gain;

        if (immediate)
        {
            delayRamps[(size_t) n].setCurrentAndTargetValue (delay);
            gainRamps[(size_t) n].setCurrentAndTargetValue (gain);
            lineDelays[(size_t) n] = delay;
            lineGains[(size_t) n] = gain;
        }
        else
        {
            delayRamps[(size_t) n].setTargetValue (delay);
            gainRamps[(size_t) n].setTargetValue (gain);
        }
    }

    rampWindow = immediate ? 0 : 1 + (int) (0.05 * sampleRate);
    fullMix = dense > 0.999f;

    outputGain = std::sqrt (std::max (1.0f - sumOfSquares / 16.0f, 0.002f)) * level * 6.3f * inverseSqrtEight;

    if (immediate)
    {
        denseRamp.setCurrentAndTargetValue (dense);
        outputRamp.setCurrentAndTargetValue (outputGain);
    }
    else
    {
        denseRamp.setTargetValue (dense);
        outputRamp.setTargetValue (outputGain);
    }
}

void ModalReverb::processSample (float in, float& outL, float& outR)
{
    if (dirty)
        rebuild (false);

    const float m = denseRamp.getNextValue();
    const float xf = inputFilter.process (in);

    float d[Diffuser::numLines], e[Diffuser::numLines];
    diffuser.process (xf, d, e);

    const float xs = xf * inverseSqrtEight;

    if (rampWindow > 0)
    {
        --rampWindow;

        for (int n = 0; n < numLines; ++n)
        {
            lineDelays[(size_t) n] = delayRamps[(size_t) n].getNextValue();
            lineGains[(size_t) n] = gainRamps[(size_t) n].getNextValue();
        }
    }

    float y[numLines], v[numLines];

    for (int n = 0; n < numLines; ++n)
    {
        y[n] = lines[(size_t) n].readFractional (lineDelays[(size_t) n]);
        v[n] = lineFilters[(size_t) n].process (y[n]);
    }

    if (fullMix)
    {
        for (int span = 1; span < numLines; span *= 2)
            for (int start = 0; start < numLines; start += 2 * span)
                for (int k = start; k < start + span; ++k)
                {
                    const float p = v[k], q = v[k + span];
                    v[k] = p + q;
                    v[k + span] = p - q;
                }

        for (auto& value : v)
            value *= 0.25f;
    }
    else
    {
        // Each butterfly is a reflection, so any angle keeps the loop's energy; at Dense 0 it
        // only flips signs and every line feeds back into itself.
        for (int span = 1; span < numLines; span *= 2)
            for (int start = 0; start < numLines; start += 2 * span)
                for (int k = start; k < start + span; ++k)
                {
                    const float p = v[k], q = v[k + span];
                    v[k] = p * rotationCos + q * rotationSin;
                    v[k + span] = p * rotationSin - q * rotationCos;
                }
    }

    for (int n = 0; n < numLines; ++n)
    {
        const bool firstHalf = n < 8;
        const float c = firstHalf ? xs : 0.0f;
        const float sign = firstHalf ? inverseSqrtTwo : -inverseSqrtTwo;
        const float injected = c + (sign * d[n % 8] - c) * m;

        lines[(size_t) n].write (v[n] * lineGains[(size_t) n] + injected);
    }

    const float g = outputRamp.getNextValue();

    float evenSum = 0.0f, oddSum = 0.0f;

    for (int n = 0; n < numLines; n += 2)
    {
        evenSum += y[n];
        oddSum += y[n + 1];
    }

    outL = g * evenSum + 1.15f * (e[0] + e[2] + e[4] + e[6]);
    outR = g * oddSum + 1.15f * (e[1] + e[3] + e[5] + e[7]);
}
