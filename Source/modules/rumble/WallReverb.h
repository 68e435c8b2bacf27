#pragma once

#include "DelayLine.h"
#include "Diffuser.h"
#include "FocusFilter.h"
#include "IReverb.h"

#include <array>

/** Figure-eight plate tank: two halves of allpass, delay, allpass, delay feeding each other.

    Line lengths and stereo taps follow the proportions of the classic plate reverberator,
    scaled by Size. Focus band filters take the place of the damping filters, so the tank rings
    around the Focus frequency; Dense sets how much of the input comes through the diffuser
    and how strongly the allpasses smear.

    Slots: 0 "rmb_size" Size, 1 "rmb_motion" Dense, 2 "vb_focus" Focus.
*/
class WallReverb : public IReverb
{
public:
    static constexpr int numLines = 8;

    WallReverb() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void setParam (int index, float value) override;
    const ParamInfo& paramInfo (int index) const override;
    void processSample (float in, float& outL, float& outR) override;

    /** Stored Size, 0..1. */
    float getSize() const noexcept                  { return size; }
    /** Stored Dense, 0..1. */
    float getDense() const noexcept                 { return dense; }
    /** Stored Focus in Hz. */
    float getFocus() const noexcept                 { return focus; }
    /** True while a Size or Dense change waits for the next sample. */
    bool isDirty() const noexcept                   { return dirty; }

    /** Decay time (60 dB) the tank was last designed for, in seconds. */
    float getDecayTime() const noexcept             { return decayTime; }
    /** Delay line i was last designed for, in samples. */
    float getDesignedDelay (int i) const noexcept   { return designedDelays[(size_t) i]; }
    /** Cross-feedback gain the last rebuild aimed for. */
    float getDecay() const noexcept                 { return decay; }
    /** Gain of the tank taps the last rebuild aimed for. */
    float getOutputGain() const noexcept            { return outputGain; }
    /** Scale of both allpass coefficients, from Size. */
    float getAllpassScale() const noexcept          { return allpassScale; }
    /** Length of line i's buffer in samples. */
    int getLineCapacity (int i) const noexcept      { return lines[(size_t) i].getSize(); }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void rebuild (bool immediate) noexcept;
    float tap (int line, float fraction) const noexcept;

    double sampleRate = 48000.0;

    std::array<DelayLine, numLines> lines;
    std::array<Ramp, numLines> delayRamps;
    std::array<float, numLines> delays {}, designedDelays {};
    float allpassScale = 1.0f;

    // 0: left half, between lines 1 and 2; 1: right half, between lines 5 and 6;
    // 2: left half input; 3: right half input; 4: reverb input.
    std::array<FocusFilter, 5> filters;

    Diffuser diffuser;
    Ramp decayRamp, denseRamp, outputRamp;
    float leftEnd = 0.0f, rightEnd = 0.0f;

    float size = 0.8f, dense = 1.0f, focus = 80.0f;
    bool dirty = true;

    float decayTime = 0.0f, decay = 0.0f, outputGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WallReverb)
};
