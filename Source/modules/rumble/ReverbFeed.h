#pragma once

#include "DelayLine.h"
#include "ReverbGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

/** What sits around the current reverb: a 3 ms pre-delay, a level normaliser that feeds every
    kick in at about the same level, the gate, a width control that keeps the reverb's side
    signal only above 150 Hz, and the loudness trim of the current source (which also applies
    to the noise sources).
*/
class ReverbFeed
{
public:
    ReverbFeed();

    /** Sizes the pre-delay line and sets every coefficient for the rate, then restarts. */
    void prepare (double sampleRate);

    /** Restart after a host reset: also makes the source trim jump to its target. */
    void reset() noexcept;

    /** Restart of the sound path (host transport start): the trim keeps gliding. */
    void restart() noexcept;

    /** A kick: the gate opens or ducks and the normaliser starts listening afresh. */
    void trigger() noexcept;

    /** The rumble envelope finished its cycle. */
    void envelopeEnded() noexcept    { gate.envelopeEnded(); }

    /** Target of the side level, 0 (mono) .. 1. */
    void setWidth (float width) noexcept    { widthSmoother.setTargetValue (width); }

    /** Target of the source trim as a linear factor. */
    void setSourceTrim (float factor) noexcept    { trimSmoother.setTargetValue (factor); }

    /** Next value of the source trim, applied after either source. */
    float nextSourceTrim() noexcept    { return trimSmoother.getNextValue(); }

    /** Jumps the source trim to a factor without gliding (prepare). */
    void setSourceTrimImmediately (float factor) noexcept    { trimSmoother.setCurrentAndTargetValue (factor); }

    /** Loudness trim of one source, as a linear factor: noise false picks a reverb row by
        choice 0..2 (Modal, Wall, Bloom), noise true a noise row (Classic, Grit, Rubble).
    */
    static float sourceTrimFactor (bool noise, int choice) noexcept;

    /** One sample of the kick x through the gate, pre-delay, normaliser, the reverb and the
        width stage. The reverb needs processSample (float, float&, float&) and reset().
        While the gate is closed nothing runs and the output is silence.
    */
    template <typename Reverb>
    void processSample (float x, Reverb& reverb, float& outL, float& outR) noexcept
    {
        if (gate.step())
            reverb.reset();

        if (gate.getState() == ReverbGate::idle)
        {
            outL = 0.0f;
            outR = 0.0f;
            return;
        }

        normaliserPeak = std::max (normaliserPeak, std::abs (x));
        normaliserTarget = std::clamp (0.41f / normaliserPeak, 0.0631f, 15.85f);
        normaliserGain += (normaliserTarget - normaliserGain) * normaliserCoefficient;

        const float delayed = preDelay.readInteger (preDelaySamples);
        preDelay.write (x);

        float left = 0.0f, right = 0.0f;
        reverb.processSample (delayed * normaliserGain, left, right);

        const float mid = (left + right) * 0.5f;
        float side = (left - right) * 0.5f;

        for (auto& section : sideHighPass)
        {
            section.state += (side - section.state) * section.coefficient;
            side -= section.state;
        }

        const float width = widthSmoother.getNextValue();
        const float gain = gate.getGain();
        outL = (mid + width * side) * gain;
        outR = (mid - width * side) * gain;
    }

    const ReverbGate& getGate() const noexcept       { return gate; }
    int getPreDelaySamples() const noexcept          { return preDelaySamples; }
    float getNormaliserGain() const noexcept         { return normaliserGain; }

private:
    struct OnePole
    {
        float coefficient = 0.1f;
        float state = 0.0f;
    };

    DelayLine preDelay;
    int preDelaySamples = 144;

    float normaliserPeak = 0.41f;
    float normaliserTarget = 1.0f;
    float normaliserGain = 1.0f;
    float normaliserCoefficient = 0.02f;

    std::array<OnePole, 4> sideHighPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> widthSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> trimSmoother;
    ReverbGate gate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbFeed)
};
