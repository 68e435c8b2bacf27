#pragma once

#include "Diffuser.h"
#include "FocusFilter.h"
#include "FocusFilterBank.h"
#include "IReverb.h"

#include <array>
#include <vector>

/** Sixteen-line feedback delay network tuned by a fixed table of lengths and scaled by Size.

    Dense moves it between separate resonators fed with the plain input (0, only lines 0 to 7
    fed) and a fully mixed network fed with the diffused input (1). A focus band filter sits in
    every feedback path; line gains are set so every line decays by 60 dB in the decay time at
    the focus frequency.

    Slots: 0 "rmb_size" Size, 1 "rmb_motion" Dense, 2 "vb_focus" Focus.
*/
class ModalReverb : public IReverb
{
public:
    static constexpr int numLines = 16;

    ModalReverb() = default;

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

    /** Decay time (60 dB) the line gains were last designed for, in seconds. */
    float getDecayTime() const noexcept             { return decayTime; }
    /** Delay line n was last designed for, in samples. */
    float getDesignedDelay (int n) const noexcept   { return designedDelays[(size_t) n]; }
    /** Feedback gain line n was last designed for. */
    float getDesignedGain (int n) const noexcept    { return designedGains[(size_t) n]; }
    /** Delay line n runs at now, in samples. */
    float getLineDelay (int n) const noexcept       { return lineDelays[(size_t) n]; }
    /** Feedback gain line n runs at now. */
    float getLineGain (int n) const noexcept        { return lineGains[(size_t) n]; }
    /** Gain of the late output the last rebuild aimed for. */
    float getOutputGain() const noexcept            { return outputGain; }
    /** True when the lines are mixed by the exact Hadamard transform (Dense above 0.999). */
    bool isFullMix() const noexcept                 { return fullMix; }
    /** Length of each line's buffer in samples. */
    int getLineCapacity() const noexcept            { return lineCapacity; }

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void rebuild (bool immediate) noexcept;
    void updateReadPoints() noexcept;

    double sampleRate = 48000.0;

    // The sixteen delay lines: equally long, written together, so they share one write position
    // and one buffer (line n at n x lineCapacity). The interpolated read of each line is kept as
    // a whole part and a fraction, worked out only when its delay changes.
    std::vector<float> lineStorage;
    int lineCapacity = 0;
    int writePos = 0;
    std::array<int, numLines> readWhole {};
    std::array<float, numLines> readFraction {};

    FocusFilterBank<numLines> lineFilters;
    std::array<Ramp, numLines> delayRamps, gainRamps;
    std::array<float, numLines> lineDelays {}, lineGains {};
    std::array<float, numLines> designedDelays {}, designedGains {};
    int rampWindow = 0;
    bool fullMix = true;

    Diffuser diffuser;
    FocusFilter inputFilter;
    Ramp denseRamp, outputRamp;
    float rotationCos = 0.70710677f, rotationSin = 0.70710677f;

    float size = 0.8f, dense = 1.0f, focus = 80.0f;
    bool dirty = true;

    float decayTime = 0.0f, outputGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalReverb)
};
