/*
 * Runs the figure-eight tank. prepare() sizes each line for its longest delay and sets up the
 * filters, the diffuser and the ramps. setParam() either marks Size or Dense dirty or retunes
 * every focus filter at once. rebuild() turns Size and Dense into delay, decay and gain targets.
 * processSample() applies a pending rebuild, then runs the diffuser, both halves and the stereo
 * taps; the halves meet only through leftEnd and rightEnd.
 */
#include "WallReverb.h"

#include "ReverbSlots.h"

#include <cmath>

namespace
{
    constexpr float inverseSqrtEight = 0.35355338f;
    constexpr float inverseSqrtTwo = 0.70710677f;

    // Longest length of each line in ms (at size 1): left half 0..3, right half 4..7.
    constexpr float lineTableMs[WallReverb::numLines] = { 22.6f, 149.6f, 60.5f, 125.0f, 30.5f, 141.7f, 89.2f, 106.3f };

    const ParamInfo paramTable[4] = {
        { "rmb_size", "Size", "s" },
        { "rmb_motion", "Dense", "pct" },
        { "vb_focus", "Focus", "hz" },
        { "", "", "" },
    };
}

void WallReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = ReverbSlots::usableSampleRate (spec.sampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        // Capacity is the longest delay plus 8 spare samples, at least 4; e.g. 149.6 ms at 48 kHz
        // gives 7181 + 8 = 7189.
        lines[(size_t) i].allocate (std::max ((int) std::ceil ((double) lineTableMs[i] * 0.001 * sampleRate) + 8, 4));
        delayRamps[(size_t) i].reset (sampleRate, 0.05);
    }

    for (size_t f = 0; f < filters.size(); ++f)
    {
        filters[f].setSampleRate (sampleRate);
        filters[f].setOrder (f == 4 ? 4.0f : 3.0f);
        filters[f].setFocus (focus);
        filters[f].clear();
    }

    diffuser.prepare (sampleRate);

    decayRamp.reset (sampleRate, 0.02);
    denseRamp.reset (sampleRate, 0.02);
    outputRamp.reset (sampleRate, 0.02);

    dirty = true;
    rebuild (true);
    reset();
}

void WallReverb::reset()
{
    for (auto& line : lines)
        line.clear();

    for (auto& filter : filters)
        filter.clear();

    diffuser.clear();
    leftEnd = rightEnd = 0.0f;
    // rebuild(true) jumps every ramp to the current design, so a reset never glides from old
    // delays.
    rebuild (true);
}

void WallReverb::setParam (int index, float value)
{
    // Size and Dense changes are only flagged and rebuilt on the next sample, while a Focus change
    // reaches all five filters at once.
    switch (ReverbSlots::store (index, value, size, dense, focus))
    {
        case ReverbSlots::Change::shape:
            dirty = true;
            break;

        case ReverbSlots::Change::focus:
            for (auto& filter : filters)
                filter.setFocus (focus);
            break;

        case ReverbSlots::Change::none:
            break;
    }
}

const ParamInfo& WallReverb::paramInfo (int index) const
{
    // Negative indexes map to slot 0 and anything above 3 to the empty slot 3.
    return paramTable[index < 0 ? 0 : std::min (index, 3)];
}

void WallReverb::rebuild (bool immediate) noexcept
{
    dirty = false;

    const float s = juce::jlimit (0.0f, 1.0f, size);
    // Decay time runs from 1 s at Size 0 to 3 s at Size 1.
    decayTime = std::pow (3.0f, s);

    float sumSeconds = 0.0f;

    for (int i = 0; i < numLines; ++i)
    {
        const float t = (0.5f + 0.5f * s) * lineTableMs[i] * 0.001f;
        const float maxDelay = std::max (4.0f, (float) (lines[(size_t) i].getSize() - 3));
        const float delay = juce::jlimit (4.0f, maxDelay, (float) (t * sampleRate));

        designedDelays[(size_t) i] = delay;
        sumSeconds += t;

        if (immediate)
            delayRamps[(size_t) i].setCurrentAndTargetValue (delay);
        else
            delayRamps[(size_t) i].setTargetValue (delay);
    }

    // Shorter tanks get weaker allpasses: decayTime / 1.2 held to 0.25..1, which reaches 1 from
    // about Size 0.17 up.
    allpassScale = juce::jlimit (0.25f, 1.0f, decayTime / 1.2f);

    // One half of the figure eight takes sumSeconds / 2; 0.9801 is the gain of the two focus
    // filters met per half, divided out so the decay holds at the focus frequency.
    decay = std::min (std::pow (10.0f, -3.0f * (sumSeconds / 2.0f) / decayTime) / 0.9801f, 0.98f);

    const float decaySquared = decay * decay;
    // The gain falls as the loop gain decay^2 grows, through 1 - decay^4, with a 0.002 floor so a
    // long tank keeps some level.
    outputGain = std::sqrt (std::max (1.0f - decaySquared * decaySquared, 0.002f)) * 3.2f * 0.37796f;

    if (immediate)
    {
        decayRamp.setCurrentAndTargetValue (decay);
        denseRamp.setCurrentAndTargetValue (dense);
        outputRamp.setCurrentAndTargetValue (outputGain);
    }
    else
    {
        decayRamp.setTargetValue (decay);
        denseRamp.setTargetValue (dense);
        outputRamp.setTargetValue (outputGain);
    }
}

float WallReverb::tap (int line, float fraction) const noexcept
{
    return lines[(size_t) line].readFractional (fraction * delays[(size_t) line]);
}

void WallReverb::processSample (float in, float& outL, float& outR)
{
    // A pending change only sets new ramp targets, so delays glide over 50 ms and gains over 20
    // ms.
    if (dirty)
        rebuild (false);

    const float m = denseRamp.getNextValue();
    const float d = decayRamp.getNextValue();
    const float g1 = (0.25f + 0.25f * m) * allpassScale;
    const float g2 = (0.15f + 0.2f * m) * allpassScale;

    const float xf = filters[4].process (in);

    float o[Diffuser::numLines], e[Diffuser::numLines];
    diffuser.process (xf, o, e);

    const float xs = xf * inverseSqrtEight;
    // Dense blends each half's input from the plain scaled input (0) to the diffuser outputs (1):
    // outputs 0 and 2 feed left, 1 and 3 right.
    const float inL = xs + ((o[0] + o[2]) * inverseSqrtTwo - xs) * m;
    const float inR = xs + ((o[1] + o[3]) * inverseSqrtTwo - xs) * m;

    for (int i = 0; i < numLines; ++i)
        delays[(size_t) i] = delayRamps[(size_t) i].getNextValue();

    // Runs one half: allpass (g1), delay, focus filter, allpass (g2), delay. Returns the end.
    const auto runHalf = [this, g1, g2] (int first, FocusFilter& inputBand, FocusFilter& midBand, float input)
    {
        float u = inputBand.process (input);

        auto& ap1 = lines[(size_t) first];
        float y = ap1.readFractional (delays[(size_t) first]) - g1 * u;
        ap1.write (u + g1 * y);

        auto& delay1 = lines[(size_t) first + 1];
        const float b = delay1.readFractional (delays[(size_t) first + 1]);
        delay1.write (y);

        u = midBand.process (b);
        auto& ap2 = lines[(size_t) first + 2];
        y = ap2.readFractional (delays[(size_t) first + 2]) - g2 * u;
        ap2.write (u + g2 * y);

        auto& delay2 = lines[(size_t) first + 3];
        const float end = delay2.readFractional (delays[(size_t) first + 3]);
        delay2.write (y);
        return end;
    };

    // Each half hears the other's end from the previous sample.
    const float newLeftEnd = runHalf (0, filters[2], filters[0], inL + d * rightEnd);
    const float newRightEnd = runHalf (4, filters[3], filters[1], inR + d * leftEnd);
    // Both ends are computed before either is stored, so the right half still reads the previous
    // sample's left end.
    leftEnd = newLeftEnd;
    rightEnd = newRightEnd;

    // Each side sums seven taps at fixed fractions of the current line lengths, four from the
    // opposite half and three from its own, with mixed signs.
    const float tapL = tap (5, 0.705f) + tap (5, 0.063f) - tap (6, 0.72f) + tap (7, 0.631f)
                     - tap (1, 0.447f) - tap (2, 0.104f) - tap (3, 0.287f);
    const float tapR = tap (1, 0.705f) + tap (1, 0.063f) - tap (2, 0.72f) + tap (3, 0.631f)
                     - tap (5, 0.447f) - tap (6, 0.104f) - tap (7, 0.287f);

    const float g = outputRamp.getNextValue();
    // The diffuser's even outputs go left and odd ones right at a fixed 1.25, beside the ramped
    // tank taps.
    outL = 1.25f * (e[0] + e[2] + e[4] + e[6]) + g * tapL;
    outR = 1.25f * (e[1] + e[3] + e[5] + e[7]) + g * tapR;
}
