#pragma once

#include "FirHistory.h"

/** Doubles the sample rate with a general odd-length linear-phase FIR low-pass.

    Equivalent to inserting a zero after every sample, doubling the result (so the table keeps
    unity DC gain) and filtering with the table, but only the non-zero products are formed: the
    even taps give the first output, the odd taps the second. The group delay is the table's
    centre index, in samples at the doubled rate.
*/
template <int NumTaps>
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

    /** Turns one input sample into two output samples, out0 first. */
    void process (float x, float& out0, float& out1) noexcept
    {
        history.push (2.0f * x);
        const float* h = history.window();

        float s0 = 0.0f, s1 = 0.0f;

        for (int k = 0; k < numOdd; ++k)
        {
            s0 += even[(size_t) k] * h[k];
            s1 += odd[(size_t) k] * h[k];
        }

        s0 += even[(size_t) numOdd] * h[numOdd];

        out0 = s0;
        out1 = s1;
    }

    /** Clears the history. */
    void reset() noexcept    { history.clear(); }

private:
    std::array<float, (size_t) numEven> even {};
    std::array<float, (size_t) numOdd> odd {};
    FirHistory<numEven> history;
};
