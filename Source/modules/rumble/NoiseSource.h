#pragma once

#include "INoise.h"
#include "PinkFilter.h"

/** The Classic noise: white, pink or brown noise with an optional sample-and-hold "Grain", plus
    a slow random walk that the engine uses to move the high cut ("Move").

    Draws come from a juce::Random seeded with 24289 and are taken in a fixed order (colour,
    then a hold length when a new grain starts, then the walk), so the parameters never change
    which random values the colour sees. The brown leak, walk step and walk smoothing are scaled
    with the rate so the noise sounds the same at every sample rate.
*/
class NoiseSource : public INoise
{
public:
    /** The seed every prepare() and reseed() restarts from. */
    static constexpr int seed = 24289;

    NoiseSource() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void reseed() override;

    /** Slot 0 "nz_grain" (0..1), slot 1 "nz_type" (rounded: below 0 white, 0 white, 1 pink,
        2 and above brown), slot 2 "nz_move" (0..1). Non-finite values are ignored. */
    void setParam (int index, float value) override;

    const ParamInfo& paramInfo (int index) const override;

    /** The smoothed random walk times the Move depth, within -1..1. */
    float modulation() const override    { return smoothedWalk * move; }

    float processSample() override;

    /** The colour in use: 0 white, 1 pink, 2 brown. */
    int getColour() const noexcept       { return colour; }

    /** The level factor of the colour in use. */
    float getColourGain() const noexcept { return colourGain; }

private:
    juce::Random random { seed };
    int colour = 2;
    float sampleRate = 48000.0f;
    float colourGain = 0.627f;
    float move = 0.0f;
    float walk = 0.0f, smoothedWalk = 0.0f;
    float brownLeak = 0.98039216f, brownInputGain = 0.019607844f;
    float walkStep = 0.0009f, walkSmoothing = 0.002f;
    float rateRatio = 1.0f;
    float grain = 0.0f;
    float heldSample = 0.0f;
    int holdCounter = 0;
    PinkFilter pink;
    float brownState = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseSource)
};
