#pragma once

#include "FirHistory.h"

/** Doubles the sample rate with a half-band FIR table (zero at every even tap but the centre,
    0.5 at the centre, length 4m + 1).

    The same result as the general polyphase interpolator, with the zero taps skipped: the first
    output is the input from centre / 2 samples ago, the second the odd-tap sum.
*/
template <int NumTaps>
class HalfbandInterpolator
{
public:
    static_assert (NumTaps % 4 == 1, "half-band tables have 4m + 1 taps");

    static constexpr int centre = (NumTaps - 1) / 2;
    static constexpr int numOdd = (NumTaps - 1) / 2;

    /** Keeps the odd taps; the even ones are known to be 0 and 0.5. */
    explicit HalfbandInterpolator (const std::array<float, (size_t) NumTaps>& taps) noexcept
    {
        for (int k = 0; k < numOdd; ++k)
            odd[(size_t) k] = taps[(size_t) (2 * k + 1)];
    }

    /** Turns one input sample into two output samples, out0 first. */
    void process (float x, float& out0, float& out1) noexcept
    {
        history.push (2.0f * x);
        const float* h = history.window();

        float s1 = 0.0f;

        for (int k = 0; k < numOdd; ++k)
            s1 += odd[(size_t) k] * h[k];

        out0 = 0.5f * h[centre / 2];
        out1 = s1;
    }

    /** Clears the history. */
    void reset() noexcept    { history.clear(); }

private:
    std::array<float, (size_t) numOdd> odd {};
    FirHistory<numOdd> history;
};
