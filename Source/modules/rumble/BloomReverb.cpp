/*
 * Implements a mono-in, stereo-out reverb. The input passes through a focus band filter and an
 * eight-line diffuser; the diffuser's first output joins the filtered feedback and runs through
 * five series allpasses and then a long delay, whose end, band-filtered again, becomes the next
 * sample's feedback. setParam() only marks the shape dirty or retunes the filters. rebuild() turns
 * size and rise into one common length, then into delays, a loop gain and an output gain, and
 * per-sample ramps glide to those targets. prepare() must run first, because it sizes every line
 * for the longest length and rebuild() clamps each delay to its line's size.
 */
#include "BloomReverb.h"

#include "ReverbSlots.h"

#include <cmath>

namespace
{
    // Each line's delay is its fraction of the common length: at 400 ms the allpasses get 36, 52,
    // 76, 96 and 124 ms.
    constexpr float allpassFractions[BloomReverb::numAllpasses] = { 0.09f, 0.13f, 0.19f, 0.24f, 0.31f };
    constexpr float longFraction = 0.6f;
    constexpr float allpassCoefficient = 0.25f;

    // Output level in dB at size 0, 0.25, 0.5, 0.75 and 1, matched by ear across the range.
    constexpr float levelTableDb[5] = { -2.5f, -0.6f, -1.7f, -1.0f, 3.9f };

    const ParamInfo paramTable[4] = {
        { "rmb_size", "Size", "s" },
        { "rmb_motion", "Rise", "ms" },
        { "vb_focus", "Focus", "hz" },
        { "", "", "" },
    };
}

// Clamping first keeps the length between 18 ms (both 0) and 400 ms (both 1); at 0.5 and 0.5 it is
// 18 × 2.887 × 1.633 ≈ 84.9 ms.
float BloomReverb::lengthMs (float s, float r) noexcept
{
    s = juce::jlimit (0.0f, 1.0f, s);
    r = juce::jlimit (0.0f, 1.0f, r);

    // 30 ms x (250 / 30)^s for size, times 0.6 x (1.6 / 0.6)^r for rise.
    return 18.0f * std::pow (8.333333f, s) * std::pow (2.6666665f, r);
}

void BloomReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = ReverbSlots::usableSampleRate (spec.sampleRate);

    const double longestMs = (double) lengthMs (1.0f, 1.0f);
    // Each buffer holds the line's longest delay plus 8 samples, so later length changes never
    // reallocate. At 48 kHz the long line gets ceil(400 × 0.6 × 48) + 8 = 11528 samples and the
    // last allpass gets 5960.
    const auto capacity = [this, longestMs] (float fraction)
    {
        return std::max ((int) std::ceil (longestMs * (double) fraction * 0.001 * sampleRate) + 8, 4);
    };

    for (int n = 0; n < numAllpasses; ++n)
    {
        allpassLines[(size_t) n].allocate (capacity (allpassFractions[n]));
        allpassRamps[(size_t) n].reset (sampleRate, 0.05);
    }

    longLine.allocate (capacity (longFraction));
    longRamp.reset (sampleRate, 0.05);

    // The rate and order take effect only at the next setFocus(), so setFocus() has to come after
    // them.
    loopFilter.setSampleRate (sampleRate);
    loopFilter.setOrder (3.0f);
    loopFilter.setFocus (focus);
    loopFilter.clear();

    inputFilter.setSampleRate (sampleRate);
    inputFilter.setOrder (4.0f);
    inputFilter.setFocus (focus);
    inputFilter.clear();

    diffuser.prepare (sampleRate);
    feedbackRamp.reset (sampleRate, 0.02);
    outputRamp.reset (sampleRate, 0.02);

    // rebuild() reads the line sizes, so it can only run after every allocate(). Running it with
    // immediate set puts the ramps straight on their targets instead of gliding up from zero.
    dirty = true;
    rebuild (true);
    reset();
}

void BloomReverb::reset()
{
    for (auto& line : allpassLines)
        line.clear();

    longLine.clear();
    loopFilter.clear();
    inputFilter.clear();
    diffuser.clear();
    feedbackSample = 0.0f;
    // Snaps every ramp to its target, so nothing glides after a reset.
    rebuild (true);
}

void BloomReverb::setParam (int index, float value)
{
    // A shape change is only flagged here, and the next processSample() rebuilds with ramps. A
    // focus change retunes both filters at once.
    switch (ReverbSlots::store (index, value, size, rise, focus))
    {
        case ReverbSlots::Change::shape:
            dirty = true;
            break;

        case ReverbSlots::Change::focus:
            loopFilter.setFocus (focus);
            inputFilter.setFocus (focus);
            break;

        case ReverbSlots::Change::none:
            break;
    }
}

const ParamInfo& BloomReverb::paramInfo (int index) const
{
    // Negative indices map to slot 0, and any index of 3 or more gets the empty entry.
    return paramTable[index < 0 ? 0 : std::min (index, 3)];
}

void BloomReverb::rebuild (bool immediate) noexcept
{
    dirty = false;

    const float s = juce::jlimit (0.0f, 1.0f, size);
    const float r = juce::jlimit (0.0f, 1.0f, rise);
    length = lengthMs (s, r);

    // Converts a line's share of the length to samples, clamped to 4 .. size - 3 so the read stays
    // within the range readFractional() accepts. The outer max keeps the upper bound from falling
    // below 4.
    const auto delayFor = [this] (const DelayLine& line, float fraction)
    {
        const float maxDelay = std::max (4.0f, (float) (line.getSize() - 3));
        return juce::jlimit (4.0f, maxDelay, (float) ((double) (length * fraction * 0.001f) * sampleRate));
    };

    for (int n = 0; n < numAllpasses; ++n)
        designedAllpassDelays[(size_t) n] = delayFor (allpassLines[(size_t) n], allpassFractions[n]);

    designedLongDelay = delayFor (longLine, longFraction);

    // The fractions sum to 1.56, so at 400 ms one pass around the loop takes 0.624 s. At size 1
    // the decay time is max(0.8, 0.2 × 15) = 3 s.
    const float loopSeconds = length * (0.09f + 0.13f + 0.19f + 0.24f + 0.31f + 0.6f) * 0.001f;
    decayTime = std::max (2.0f * length / 1000.0f, 0.2f * std::pow (15.0f, s));

    // Loop filter A passes 0.99 at the focus frequency; dividing it out keeps the decay time there.
    loopGain = std::min (std::pow (10.0f, -3.0f * loopSeconds / decayTime) / 0.99f, 0.998f);

    // Interpolates the level table in quarter steps of size. At size 0.8, i = 3 and the level is
    // -1.0 + 4.9 × 0.2 = -0.02 dB. At size 1, i stays clamped at 3 and reaches the table's last
    // entry.
    const int i = juce::jlimit (0, 3, (int) (4.0f * size));
    const float levelDb = levelTableDb[i] + (levelTableDb[i + 1] - levelTableDb[i]) * (4.0f * size - (float) i);
    const float level = levelDb > -100.0f ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;
    // sqrt(1 - g²) cancels the power build-up 1 / (1 - g²) of a loop with gain g. The 0.002 floor
    // limits that cut to about 0.045 when the loop gain nears 0.998.
    outputGain = std::sqrt (std::max (1.0f - loopGain * loopGain, 0.002f)) * level * 3.6f;

    if (immediate)
    {
        for (int n = 0; n < numAllpasses; ++n)
            allpassRamps[(size_t) n].setCurrentAndTargetValue (designedAllpassDelays[(size_t) n]);

        longRamp.setCurrentAndTargetValue (designedLongDelay);
        feedbackRamp.setCurrentAndTargetValue (loopGain);
        outputRamp.setCurrentAndTargetValue (outputGain);
    }
    else
    {
        for (int n = 0; n < numAllpasses; ++n)
            allpassRamps[(size_t) n].setTargetValue (designedAllpassDelays[(size_t) n]);

        longRamp.setTargetValue (designedLongDelay);
        feedbackRamp.setTargetValue (loopGain);
        outputRamp.setTargetValue (outputGain);
    }
}

void BloomReverb::processSample (float in, float& outL, float& outR)
{
    // Rebuilding here, not in setParam(), keeps the redesign on the audio thread and lets the
    // ramps glide to the new targets.
    if (dirty)
        rebuild (false);

    const float xf = inputFilter.process (in);

    float o[Diffuser::numLines], early[Diffuser::numLines];
    diffuser.process (xf, o, early);

    // Adds the previous sample's loop output, scaled by the ramped loop gain, to the first
    // diffuser output.
    float g = feedbackRamp.getNextValue() * feedbackSample + o[0] * 2.828427f * 0.5f;

    for (int n = 0; n < numAllpasses; ++n)
    {
        auto& line = allpassLines[(size_t) n];
        const float a = line.readFractional (allpassRamps[(size_t) n].getNextValue());
        // Each stage is an allpass with coefficient 0.25: it reads before writing, outputs a -
        // 0.25g and stores g + 0.25y.
        const float y = a - allpassCoefficient * g;
        line.write (g + allpassCoefficient * y);
        g = y;
    }

    const float longDelay = longRamp.getNextValue();
    const float m = longLine.readFractional (longDelay);
    // Both taps are read before the write. The full-delay tap feeds the loop, and the half-way tap
    // becomes the right output.
    const float h = longLine.readFractional (0.5f * longDelay);
    longLine.write (g);

    feedbackSample = loopFilter.process (m);

    const float outGain = outputRamp.getNextValue();
    outL = outGain * g;
    outR = outGain * h;
}
