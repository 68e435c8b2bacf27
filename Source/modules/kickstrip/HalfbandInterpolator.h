#pragma once

#include "FirBlock.h"
#include "FirHistory.h"

#include <array>

/** Doubles the sample rate with a half-band FIR table (zero at every even tap but the centre,
    0.5 at the centre, length 4m + 1).

    The same result as the general polyphase interpolator, with the zero taps skipped: the first
    output is the input from centre / 2 samples ago, the second the odd-tap sum. Works on blocks
    of up to MaxBlock input samples.
*/
template <int NumTaps, int MaxBlock>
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

    /** Turns n input samples (n at most MaxBlock) into 2n output samples, in stream order. */
    void process (const float* in, int n, float* out) noexcept
    {
        float* h = history.next();

        for (int i = 0; i < n; ++i)
            h[i] = 2.0f * in[i];

        float second[(size_t) MaxBlock];
        FirBlock::filter<numOdd> (odd.data(), h, second, n);

        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = 0.5f * h[i - centre / 2];
            out[2 * i + 1] = second[i];
        }

        history.advance (n);
    }

    /** Clears the history. */
    void reset() noexcept    { history.clear(); }

private:
    static_assert (centre / 2 <= numOdd - 1, "the centre sample lies inside the odd taps' reach");

    std::array<float, (size_t) numOdd> odd {};
    FirHistory<numOdd - 1, MaxBlock> history;
};
