#pragma once

#include "DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Turns the mono noise into stereo: the side signal is the difference between a short allpass
    chain and the dry noise, high-passed at 150 Hz, so the lows stay mono and the mid (L + R) / 2
    is always the dry noise.
*/
class NoiseDecorrelator
{
public:
    NoiseDecorrelator() = default;

    /** Sizes the three allpass delays (3.1, 7.3 and 12.9 ms), sets the 150 Hz high-pass
        coefficient and the 20 ms width ramp (starting at 0), then clears the state. */
    void prepare (double sampleRate);

    /** Clears the allpass lines and the high-pass states; the width stays. */
    void reset() noexcept;

    /** Sets the width target (0..1). */
    void setWidth (float width) noexcept;

    /** Splits one mono sample into left and right. */
    void process (float x, float& outL, float& outR) noexcept;

    /** The delay of allpass section i (0..2) in samples. */
    int getDelay (int i) const noexcept    { return delays[juce::jlimit (0, 2, i)]; }

private:
    static constexpr int numSections = 3;
    static constexpr int numHighPasses = 4;

    double sampleRate = 48000.0;
    DelayLine lines[numSections];
    int delays[numSections] = { 2, 2, 2 };
    float highPassCoefficient = 0.0f;
    float highPassStates[numHighPasses] = {};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> width;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseDecorrelator)
};
