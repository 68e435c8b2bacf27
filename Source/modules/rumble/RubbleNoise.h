#pragma once

#include "INoise.h"
#include "NoiseModeBase.h"
#include "PinkFilter.h"

/** The Rubble noise: a stream of grains, one at a random sample of every period of
    1 / "Density" seconds. Each grain restarts a decaying sine click (pitch and decay follow
    "Size") and adds to a decaying pink-noise burst; "Click" balances the two. Draws come from
    the seed "RUBB": two at the start of each period (onset, click sign), one per sample for the
    pink noise.
*/
class RubbleNoise : public INoise,
                    private NoiseModeBase
{
public:
    /** The seed: the ASCII codes of R, U, B, B. */
    static constexpr std::uint32_t rubbleSeed = 0x52554242u;

    RubbleNoise() noexcept    { seed = state = rubbleSeed; }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void reseed() override;

    /** Slot 0 "nz_density" (8..3000 grains per second), slot 1 "nz_size" (2..200 ms), slot 2
        "nz_click" (0..1). A new density or size reaches the level normalisation at the next
        grain period. Non-finite values are ignored. */
    void setParam (int index, float value) override;

    const ParamInfo& paramInfo (int index) const override;
    float modulation() const override         { return 0.0f; }
    float processSample() override;

    /** The length of the current grain period in samples (0 before the first sample). */
    int getPeriodLength() const noexcept      { return periodLength; }

    /** The click's pitch in Hz. */
    float getClickFrequency() const noexcept  { return clickFrequency; }

private:
    void updateSize() noexcept;
    float normalisation (float forDensity) const noexcept;

    double rate = 48000.0;
    int periodCounter = 0, periodLength = 0;
    int onset = -1;
    float sign = 1.0f;
    PinkFilter pink;
    float density = 12.0f, size = 40.0f, click = 0.5f;
    float sqrtOneMinusClick = 0.70710677f, sqrtClick = 0.70710677f;
    float burstDecay = 0.99f, burstLevel = 0.0f;
    float norm = 1.0f;
    float clickFrequency = 80.0f, clickDecay = 0.99f, clickLevel = 0.0f, clickScale = 0.3f;
    double phaseIncrement = 0.002, phase = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RubbleNoise)
};
