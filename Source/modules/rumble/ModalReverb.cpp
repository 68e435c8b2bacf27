/*
 * Runs the sixteen-line feedback network one sample at a time. prepare() sizes one shared buffer
 * for the longest line at the current rate and sets up the filters and ramps. rebuild() turns Size
 * and Dense into line delays, feedback gains, a mixing angle and an output level. processSample()
 * reads, filters, mixes and writes every line once per sample. setParam() only flags Size and
 * Dense changes, so the redesign runs at the start of the next processSample() and ramps in over
 * about 50 ms; Focus goes straight to the filters, and prepare() and reset() rebuild with no ramp.
 */
#include "ModalReverb.h"

#include "ReverbSlots.h"

#include <cmath>

namespace
{
    constexpr float inverseSqrtEight = 0.35355338f;
    constexpr float inverseSqrtTwo = 0.70710677f;

    // Sum and difference with no scaling: each butterfly doubles the pair's energy, so the four
    // stages of hadamard16 raise it sixteen-fold.
    inline void butterfly (float* v, int i, int j) noexcept
    {
        const float a = v[i], b = v[j];
        v[i] = a + b;
        v[j] = a - b;
    }

    /** The 16-point Hadamard transform in natural order (spans 1, 2, 4, 8), unscaled. */
    void hadamard16 (float* v) noexcept
    {
        for (int i = 0; i < 16; i += 2)
            butterfly (v, i, i + 1);

        for (int i = 0; i < 16; i += 4)
        {
            butterfly (v, i, i + 2);
            butterfly (v, i + 1, i + 3);
        }

        // Span 4 pairs k with k + 4 inside each block of eight, then span 8 pairs the two halves.
        for (int i = 0; i < 16; i += 8)
            for (int k = i; k < i + 4; ++k)
                butterfly (v, k, k + 4);

        for (int k = 0; k < 8; ++k)
            butterfly (v, k, k + 8);
    }

    // Not all prime: the spread matters more than coprimality once the lines are filtered.
    constexpr float baseLengths[ModalReverb::numLines] = { 57.0f, 63.0f, 71.0f, 79.0f, 83.0f, 89.0f, 97.0f, 103.0f,
                                                           109.0f, 113.0f, 127.0f, 131.0f, 137.0f, 139.0f, 149.0f, 157.0f };

    // Output level in dB at size 0, 0.25, 0.5, 0.75 and 1, matched by ear across the range.
    constexpr float levelTableDb[5] = { -2.2f, -0.3f, 0.4f, 0.2f, -0.7f };

    // Longest line at size 1: 157 / 106.5 x 60 x 2.5 ms.
    constexpr double longestLineSeconds = 0.22112677001953127;

    // Slot 3, the empty record, is what paramInfo() returns for any index above 2.
    const ParamInfo paramTable[4] = {
        { "rmb_size", "Size", "s" },
        { "rmb_motion", "Dense", "pct" },
        { "vb_focus", "Focus", "hz" },
        { "", "", "" },
    };
}

void ModalReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = ReverbSlots::usableSampleRate (spec.sampleRate);

    // Room for the longest line at Size 1 plus 8 samples; rebuild() keeps designed delays at or
    // below capacity - 3 and the read clamps to capacity - 2. At 48 kHz, ceil (0.22113 x 48000) =
    // 10615, so each line gets 10623 samples.
    lineCapacity = std::max ((int) std::ceil (longestLineSeconds * sampleRate) + 8, 4);
    lineStorage.assign ((size_t) (numLines * lineCapacity), 0.0f);
    writePos = 0;

    lineFilters.setSampleRate (sampleRate);
    lineFilters.setOrder (3.0f);
    lineFilters.setFocus (focus);
    lineFilters.clear();

    for (int n = 0; n < numLines; ++n)
    {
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

    // rebuild (true) jumps every ramp to the design, so the first sample already runs at the final
    // values; reset() then clears the buffers and filters.
    dirty = true;
    rebuild (true);
    reset();
}

void ModalReverb::reset()
{
    std::fill (lineStorage.begin(), lineStorage.end(), 0.0f);
    writePos = 0;
    lineFilters.clear();

    diffuser.clear();
    inputFilter.clear();
    // Rebuilding at once cuts off any ramp in progress and applies a pending Size or Dense change
    // with no glide.
    rebuild (true);
}

void ModalReverb::setParam (int index, float value)
{
    switch (ReverbSlots::store (index, value, size, dense, focus))
    {
        case ReverbSlots::Change::shape:
            // Only flagged here; the redesign runs at the next processSample() and ramps in.
            dirty = true;
            break;

        case ReverbSlots::Change::focus:
            lineFilters.setFocus (focus);
            inputFilter.setFocus (focus);
            break;

        case ReverbSlots::Change::none:
            break;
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
    // Size 0 gives a 0.2 s decay and a 60 ms length scale, Size 1 gives 2.5 s and 150 ms.
    decayTime = 0.2f * std::pow (12.5f, s);
    const float lengthScale = 60.0f * std::pow (2.5f, s);

    const float angle = dense * juce::MathConstants<float>::pi / 4.0f;
    rotationCos = std::cos (angle);
    rotationSin = std::sin (angle);

    // Linear between table entries: Size 0.8 gives position 3.2 and 0.2 + (-0.9 x 0.2) = 0.02 dB;
    // at Size 1 the index clamps to 3 with fraction 1, so entry 4 is reached without reading past
    // it.
    const int i = juce::jlimit (0, 3, (int) (4.0f * size));
    const float levelDb = levelTableDb[i] + (levelTableDb[i + 1] - levelTableDb[i]) * (4.0f * size - (float) i);
    const float level = levelDb > -100.0f ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;

    const float maxDelay = (float) (lineCapacity - 3);
    float sumOfSquares = 0.0f;

    for (int n = 0; n < numLines; ++n)
    {
        const float t = baseLengths[n] / 106.5f * lengthScale * 0.001f;
        // The std::max keeps the upper bound from falling below the lower one when the capacity is
        // small.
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

    if (immediate)
        updateReadPoints();

    // One sample longer than the 50 ms delay ramp, so the read points are refreshed at its final
    // step.
    rampWindow = immediate ? 0 : 1 + (int) (0.05 * sampleRate);
    fullMix = dense > 0.999f;

    // Higher line gains give a longer tail, so the late output is scaled by the root of one minus
    // the mean squared gain; the 0.002 floor keeps that factor at about 0.045 or more.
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

void ModalReverb::updateReadPoints() noexcept
{
    // The clamping and splitting of an interpolated delay-line read, done once per delay change.
    const float longest = (float) (lineCapacity - 2);

    // Clamping to 1..capacity - 2 keeps both taps, whole and whole + 1 samples back, off the slot
    // processSample() is about to write. A delay of 1541.4 splits into 1541 and 0.4.
    for (size_t n = 0; n < (size_t) numLines; ++n)
    {
        float d = lineDelays[n];

        if (! (d >= 1.0f))    // also catches NaN
            d = 1.0f;
        else if (d > longest)
            d = longest;

        readWhole[n] = (int) d;
        readFraction[n] = d - (float) readWhole[n];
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
        // While the window lasts, every line steps its delay and gain ramps and the read points
        // are redone on each sample.
        --rampWindow;

        for (int n = 0; n < numLines; ++n)
        {
            lineDelays[(size_t) n] = delayRamps[(size_t) n].getNextValue();
            lineGains[(size_t) n] = gainRamps[(size_t) n].getNextValue();
        }

        updateReadPoints();
    }

    // Before prepare() the buffer is empty; the ramps, input filter and diffuser have still
    // advanced this sample.
    if (lineStorage.empty())
    {
        outL = outR = 0.0f;
        return;
    }

    float y[numLines], v[numLines];
    float* const storage = lineStorage.data();

    for (size_t n = 0; n < (size_t) numLines; ++n)
    {
        const float* line = storage + n * (size_t) lineCapacity;

        // writePos is the next slot to be written, so writePos - whole holds the sample from whole
        // samples ago and j the one before it, wrapping at 0; with writePos 3, whole 5 and
        // capacity 100, i = 98 and j = 97.
        int i = writePos - readWhole[n];
        if (i < 0)
            i += lineCapacity;

        const int j = (i == 0 ? lineCapacity : i) - 1;

        const float a = line[i];
        y[n] = a + readFraction[n] * (line[j] - a);
        // y keeps the unfiltered read for the output sums; v is filtered and mixed for the
        // feedback.
        v[n] = y[n];
    }

    lineFilters.process (v);

    if (fullMix)
    {
        hadamard16 (v);

        // 0.25 is one over the root of 16, undoing the sixteen-fold energy gain of the unscaled
        // transform.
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

    float next[numLines];

    for (size_t n = 0; n < (size_t) numLines; ++n)
    {
        const bool firstHalf = n < 8;
        const float c = firstHalf ? xs : 0.0f;
        const float sign = firstHalf ? inverseSqrtTwo : -inverseSqrtTwo;
        const float injected = c + (sign * d[n % 8] - c) * m;

        next[n] = v[n] * lineGains[n] + injected;
    }

    // All sixteen reads finish before any write, so every line's feedback comes from the same
    // sample.
    for (size_t n = 0; n < (size_t) numLines; ++n)
        storage[n * (size_t) lineCapacity + (size_t) writePos] = next[n];

    if (++writePos >= lineCapacity)
        writePos = 0;

    const float g = outputRamp.getNextValue();

    float evenSum = 0.0f, oddSum = 0.0f;

    // Even lines feed the left sum and odd lines the right, from the unfiltered reads.
    for (int n = 0; n < numLines; n += 2)
    {
        evenSum += y[n];
        oddSum += y[n + 1];
    }

    // The diffuser's e outputs are added at a fixed 1.15 whatever Size and Dense are: even ones
    // left, odd ones right.
    outL = g * evenSum + 1.15f * (e[0] + e[2] + e[4] + e[6]);
    outR = g * oddSum + 1.15f * (e[1] + e[3] + e[5] + e[7]);
}
