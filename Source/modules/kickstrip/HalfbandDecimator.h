#pragma once

#include "FirBlock.h"
#include "FirHistory.h"

#include <array>

/** Halves the sample rate with a half-band FIR table (zero at every even tap but the centre,
    0.5 at the centre, length 4m + 1).

    The same result as the general polyphase decimator, with the zero taps skipped: the odd taps
    weigh the second samples of the earlier pairs, and the centre tap the first sample of the
    pair centre / 2 pairs back. Works on blocks of up to MaxBlock output samples.
*/
template <int NumTaps, int MaxBlock>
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

    /** Takes n pairs (2n samples in stream order, n at most MaxBlock) and writes n samples. */
    void process (const float* pairs, int n, float* out) noexcept
    {
        float* a = firsts.next();
        float* b = seconds.next();

        for (int i = 0; i < n; ++i)
        {
            a[i] = pairs[2 * i];
            b[i] = pairs[2 * i + 1];
        }

        // b - 1: each output weighs the second samples of the pairs before its own.
        FirBlock::filter<numOdd> (odd.data(), b - 1, out, n);

        for (int i = 0; i < n; ++i)
            out[i] += 0.5f * a[i - centre / 2];

        firsts.advance (n);
        seconds.advance (n);
    }

    /** Clears both histories. */
    void reset() noexcept
    {
        firsts.clear();
        seconds.clear();
    }

private:
    std::array<float, (size_t) numOdd> odd {};
    FirHistory<centre / 2, MaxBlock> firsts;
    FirHistory<numOdd, MaxBlock> seconds;
};
