#pragma once

#include "FirBlock.h"
#include "FirHistory.h"

#include <array>

/** Halves the sample rate with a general odd-length linear-phase FIR low-pass.

    Keeps every second output of the full filter at the higher rate: the output of each pair is
    the filter's output at the pair's first sample. The group delay is the table's centre index,
    in samples at the higher rate. Works on blocks of up to MaxBlock output samples.
*/
template <int NumTaps, int MaxBlock>
class PolyphaseDecimator
{
public:
    static_assert (NumTaps % 2 == 1, "odd-length linear-phase table expected");

    /** Copies the table. */
    explicit PolyphaseDecimator (const std::array<float, (size_t) NumTaps>& tapsToUse) noexcept
        : taps (tapsToUse)
    {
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

        FirBlock::filterPairs<NumTaps> (taps.data(), a, b, out, n);

        firsts.advance (n);
        seconds.advance (n);
    }

    /** Clears the history. */
    void reset() noexcept
    {
        firsts.clear();
        seconds.clear();
    }

private:
    std::array<float, (size_t) NumTaps> taps;
    FirHistory<NumTaps / 2, MaxBlock> firsts, seconds;
};
