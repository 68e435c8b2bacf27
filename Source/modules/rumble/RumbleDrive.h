#pragma once

#include <juce_core/juce_core.h>

/** The drive at the head of the rumble's filter chain: gain, a soft limit above full scale, a
    slew-dependent sinusoidal fold and a level compensation.

    The amount is set once per sample (setAmount) and then every channel is processed
    (processSample). The settings are only recomputed when the amount moves, so a parked drive
    costs nothing but the fold itself. The fold runs in double precision because its iterations
    feed the sample back into itself several times.
*/
class RumbleDrive
{
public:
    RumbleDrive() = default;

    /** Sets the fold constants and clears the per-channel history. */
    void prepare() noexcept;

    /** Clears the per-channel history and forces the settings to be recomputed at the next
        setAmount(). */
    void reset() noexcept;

    /** Sets the drive amount for this sample (clamped to 0..1); recomputes gain, compensation
        and fold depth only when it differs from the last amount. */
    void setAmount (float amount) noexcept;

    /** Drives one sample of channel 0 or 1 (other indices use channel 1's history). The result
        already includes the level compensation. */
    float processSample (int channel, float x) noexcept;

    /** The input gain in use (10^((24 v - 6) / 20) while on, 1 while off). */
    float getDriveGain() const noexcept           { return driveGain; }

    /** The level compensation in use (linear). */
    float getCompensationGain() const noexcept    { return compensationGain; }

    /** True while the amount is 0: only the soft limit acts. */
    bool isOff() const noexcept                   { return off; }

private:
    double foldA = 1.036725558, foldB = 0.3183098855343009, foldC = 0.5;
    double foldIterations = 0.0, outputScale = 1.0;
    bool off = true;
    double previous[2] = { 0.0, 0.0 };
    float lastAmount = -1.0f, driveGain = 1.0f, compensationGain = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RumbleDrive)
};
