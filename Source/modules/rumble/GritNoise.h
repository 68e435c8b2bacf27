#pragma once

#include "INoise.h"
#include "NoiseModeBase.h"

/** The Grit noise: a band-passed white noise whose smoothed sign gates a brown-noise bed.
    "Crunch" blends the gated and the plain bed, "Center" tunes the band-pass (150..3000 Hz) and
    "Bed" blends the bed against the band-passed noise. Two draws per sample, in a fixed order
    (band-pass input, then brown input), from the seed "GRIT".
*/
class GritNoise : public INoise,
                  private NoiseModeBase
{
public:
    /** The seed: the ASCII codes of G, R, I, T. */
    static constexpr std::uint32_t gritSeed = 0x47524954u;

    GritNoise() noexcept    { seed = state = gritSeed; }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void reseed() override;

    /** Slot 0 "nz_crunch" (0..1), slot 1 "nz_center" (150..3000 Hz), slot 2 "nz_bed" (0..1).
        Every call, whatever the slot, refreshes the coefficients. Non-finite values are
        ignored. */
    void setParam (int index, float value) override;

    const ParamInfo& paramInfo (int index) const override;
    float modulation() const override    { return 0.0f; }
    float processSample() override;

    /** The stored centre in Hz. */
    float getCenter() const noexcept     { return center; }

    /** The level factor applied to the band-passed noise. */
    float getBandGain() const noexcept   { return bandGain; }

    /** The overall output factor from the Crunch table. */
    float getOutputGain() const noexcept { return outputGain; }

private:
    void updateCoefficients() noexcept;

    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    float brownLeak = 0.98039216f, brownInputGain = 0.019607844f, brownState = 0.0f;
    float crunch = 0.5f, center = 300.0f, bed = 0.5f;
    float bandGain = 1.0f;
    float sqrtOneMinusCrunch = 0.70710677f, sqrtCrunch = 0.70710677f;
    float sqrtBed = 0.70710677f, sqrtOneMinusBed = 0.70710677f;
    float outputGain = 1.0f;
    float smoothedSign = 1.0f, signSmoothing = 0.3f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GritNoise)
};
