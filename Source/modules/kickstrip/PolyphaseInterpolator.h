#pragma once

#include "FirBlock.h"
#include "FirHistory.h"

#include <array>

/** Doubles the sample rate with a general odd-length linear-phase FIR low-pass.

    Equivalent to inserting a zero after every sample, doubling the result (so the table keeps
    unity DC gain) and filtering with the table, but only the non-zero products are formed: the
    even taps give the first output, the odd taps the second. The group delay is the table's
    centre index, in samples at the doubled rate. Works on blocks of up to MaxBlock input samples.
*/
template <int NumTaps, int MaxBlock>
class PolyphaseInterpolator
{
public:
    static_assert (NumTaps % 2 == 1, "odd-length linear-phase table expected");

    static constexpr int numEven = (NumTaps + 1) / 2;
    static constexpr int numOdd = NumTaps / 2;

    /** Splits the table into its two phases. */
    explicit PolyphaseInterpolator (const std::array<float, (size_t) NumTaps>& taps) noexcept
    {
        for (int k = 0; k < numEven; ++k)
            even[(size_t) k] = taps[(size_t) (2 * k)];

        for (int k = 0; k < numOdd; ++k)
            odd[(size_t) k] = taps[(size_t) (2 * k + 1)];
    }

    /** Turns n input samples (n at most MaxBlock) into 2n output samples, in stream order. */
    void process (const float* in, int n, float* out) noexcept
    {
        float* h = history.next();

        for (int i = 0; i < n; ++i)
            h[i] = 2.0f * in[i];

        float first[(size_t) MaxBlock], second[(size_t) MaxBlock];
        FirBlock::filter<numEven> (even.data(), h, first, n);
        FirBlock::filter<numOdd> (odd.data(), h, second, n);

        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = first[i];
            out[2 * i + 1] = second[i];
        }

        history.advance (n);
    }

    /** Clears the history. */
    void reset() noexcept    { history.clear(); }

private:
    std::array<float, (size_t) numEven> even {};
    std::array<float, (size_t) numOdd> odd {};
    FirHistory<numEven - 1, MaxBlock> history;
};
