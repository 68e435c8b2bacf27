#pragma once

#include "FirHistory.h"

/** Halves the sample rate with a half-band FIR table (zero at every even tap but the centre,
    0.5 at the centre, length 4m + 1).

    The same result as the general polyphase decimator, with the zero taps skipped: the odd taps
    weigh the second samples of the earlier pairs, and the centre tap the first sample of the
    pair centre / 2 pairs back.
*/
template <int NumTaps>
class HalfbandDecimator
{
public:
    static_assert (NumTaps % 4 == 1, "half-band tables have 4m + 1 taps");

    static constexpr int centre = (NumTaps - 1) / 2;
    static constexpr int numOdd = (NumTaps - 1) / 2;

    /** Keeps the odd taps; the even ones are known to be 0 and 0.5. */
    explicit HalfbandDecimator (const std::array<float, (size_t) NumTaps>& taps) noexcept
    {
        for (int k = 0; k < numOdd; ++k)
            odd[(size_t) k] = taps[(size_t) (2 * k + 1)];
    }

    /** Takes the two samples a, b of one pair (a older) and returns one sample. */
    float process (float a, float b) noexcept
    {
        firsts.push (a);
        const float* s = seconds.window();    // s[k]: the b of k + 1 pairs back

        float sum = 0.0f;

        for (int k = 0; k < numOdd; ++k)
            sum += odd[(size_t) k] * s[k];

        sum += 0.5f * firsts.window()[centre / 2];

        seconds.push (b);
        return sum;
    }

    /** Clears both histories. */
    void reset() noexcept
    {
        firsts.clear();
        seconds.clear();
    }

private:
    std::array<float, (size_t) numOdd> odd {};
    FirHistory<centre / 2 + 1> firsts;
    FirHistory<numOdd> seconds;
};
