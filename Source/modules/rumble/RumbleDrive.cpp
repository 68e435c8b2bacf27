/*
 * Implements the drive stage. setAmount turns the 0..1 amount into input gain, level compensation
 * and fold depth, and skips the work when the amount repeats. processSample applies gain and the
 * soft limit, then, while on, the slew-dependent fold using each channel's previous sample. reset
 * sets lastAmount to −1, which no clamped amount equals, so the next setAmount always recomputes.
 */
#include "RumbleDrive.h"

#include <cmath>

namespace
{
    // Compensation in dB at drive 0, 0.25, 0.5, 0.75 and 1: measured so that the driven rumble
    // keeps roughly the loudness of the clean one.
    constexpr float compensationTable[] = { 0.8f, 5.8f, 9.6f, 11.3f, 17.8f };

    constexpr double foldGain = 1.557079633;
    constexpr double halfPi = 1.57079633;
}

void RumbleDrive::prepare() noexcept
{
    foldA = 1.036725558;
    foldB = 0.3183098855343009;
    foldC = 0.5;
    previous[0] = previous[1] = 0.0;
}

void RumbleDrive::reset() noexcept
{
    previous[0] = previous[1] = 0.0;
    lastAmount = -1.0f;
}

void RumbleDrive::setAmount (float amount) noexcept
{
    // A non-finite amount counts as 0 and switches the drive off.
    if (! std::isfinite (amount))
        amount = 0.0f;

    const auto v = juce::jlimit (0.0f, 1.0f, amount);

    if (juce::exactlyEqual (v, lastAmount))
        return;

    lastAmount = v;

    if (v > 0.0f)
    {
        off = false;
        foldIterations = 2.25;
        outputScale = 0.85;
        // Input gain runs from −6 dB near amount 0 to +18 dB at 1; at 0.5 it is +6 dB, about 2.0.
        driveGain = std::pow (10.0f, (24.0f * v - 6.0f) / 20.0f);

        const auto position = 4.0f * v;
        // The compensation in dB is interpolated linearly between table entries; at 0.5, position
        // 2 gives 9.6 dB, which is a factor of about 0.33.
        const auto index = juce::jlimit (0, 3, (int) position);
        const auto fraction = position - (float) index;
        const auto c = compensationTable[index]
                       + (compensationTable[index + 1] - compensationTable[index]) * fraction;
        compensationGain = std::pow (10.0f, -c / 20.0f);
    }
    else
    {
        off = true;
        foldIterations = 0.0;
        outputScale = 1.0;
        driveGain = 1.0f;
        compensationGain = 1.0f;
    }
}

float RumbleDrive::processSample (int channel, float input) noexcept
{
    // Channel 0 or below uses history 0, and every other channel uses history 1.
    auto& prev = previous[channel <= 0 ? 0 : 1];

    auto xf = input * driveGain;

    // The soft limit also guards the fold, which expects its input within about +-2.
    if (std::abs (xf) > 1.0f)
        xf = std::copysign (1.0f + std::tanh (std::abs (xf) - 1.0f), xf);

    double x = xf;

    if (off)
    {
        // While off, the history still tracks the input, so switching on finds no stale step.
        prev = x;
    }
    else
    {
        const auto delta = x - prev;
        prev = x;

        // The slew magnitude is capped near π before the sine, and the sign then follows the
        // slew's direction.
        auto s = std::sin (std::min (std::abs (delta), 3.1415926));

        if (delta <= 0.0)
            s = -s;

        // The fold depth follows the slew, so fast edges fold harder than slow swells.
        const auto k = foldA * s * x * foldGain;

        // With 2.25 iterations the loop runs three times: twice at the full weight foldGain, then
        // once with the weight scaled by the remaining 0.25.
        for (auto it = foldIterations; it > 0.0; it -= 1.0)
        {
            const auto w = it > 1.0 ? foldGain : (foldC * 0.557079633 + 1.0) * it;
            const auto p = std::sin (std::min (halfPi, std::abs (x) + k));
            const auto q = std::sin (std::min (halfPi, p * w + k));

            if (x > 0.0)
                x = x * (1.0 - (w - foldB) + k) + (w - foldB + k) * q;
            else
                x = x * (1.0 - (foldB + w) + k) - (foldB + w + k) * q;
        }

        if (! juce::exactlyEqual (outputScale, 1.0))
            x *= outputScale;
    }

    // Compensation also applies while off, where it is 1.
    return (float) x * compensationGain;
}
