#pragma once

#include "DelayLine.h"
#include "Diffuser.h"
#include "FocusFilter.h"
#include "IReverb.h"

#include <array>

/** Five allpasses in series feeding a long delay whose band-filtered output returns to the start.

    Size and Rise both stretch one common length, so Rise lets the swell build more slowly.
    The left output is the allpass chain, the right one a tap half-way along the long line.

    Slots: 0 "rmb_size" Size, 1 "rmb_motion" Rise, 2 "vb_focus" Focus.
*/
class BloomReverb : public IReverb
{
public:
    static constexpr int numAllpasses = 5;

    BloomReverb() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void setParam (int index, float value) override;
    const ParamInfo& paramInfo (int index) const override;
    void processSample (float in, float& outL, float& outR) override;

    /** Common length L in ms for a size and rise (each clamped to 0..1). */
    static float lengthMs (float size, float rise) noexcept;

    /** Stored Size, 0..1. */
    float getSize() const noexcept                          { return size; }
    /** Stored Rise, 0..1. */
    float getRise() const noexcept                          { return rise; }
    /** Stored Focus in Hz. */
    float getFocus() const noexcept                         { return focus; }
    /** True while a Size or Rise change waits for the next sample. */
    bool isDirty() const noexcept                           { return dirty; }

    /** Common length L the last rebuild used, in ms. */
    float getLength() const noexcept                        { return length; }
    /** Decay time (60 dB) the loop was last designed for, in seconds. */
    float getDecayTime() const noexcept                     { return decayTime; }
    /** Loop gain the last rebuild aimed for. */
    float getLoopGain() const noexcept                      { return loopGain; }
    /** Output gain the last rebuild aimed for. */
    float getOutputGain() const noexcept                    { return outputGain; }
    /** Delay of allpass n the last rebuild aimed for, in samples. */
    float getAllpassDelay (int n) const noexcept            { return designedAllpassDelays[(size_t) n]; }
    /** Delay of the long line the last rebuild aimed for, in samples. */
    float getLongDelay() const noexcept                     { return designedLongDelay; }
    /** Length of the long line's buffer in samples. */
    int getLongLineCapacity() const noexcept                { return longLine.getSize(); }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void rebuild (bool immediate) noexcept;

    double sampleRate = 48000.0;

    std::array<DelayLine, numAllpasses> allpassLines;
    std::array<Ramp, numAllpasses> allpassRamps;
    DelayLine longLine;
    Ramp longRamp, feedbackRamp, outputRamp;

    FocusFilter loopFilter, inputFilter;
    Diffuser diffuser;
    float feedbackSample = 0.0f;

    float size = 0.8f, rise = 0.5f, focus = 80.0f;
    bool dirty = true;

    float length = 0.0f, decayTime = 0.0f, loopGain = 0.0f, outputGain = 0.0f;
    std::array<float, numAllpasses> designedAllpassDelays {};
    float designedLongDelay = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BloomReverb)
};
