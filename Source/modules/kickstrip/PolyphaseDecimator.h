#pragma once

#include "FirHistory.h"

/** Halves the sample rate with a general linear-phase FIR low-pass.

    Keeps every second output of the full filter at the higher rate: the first sample of each
    pair is filtered, the second only enters the history. The group delay is the table's centre
    index, in samples at the higher rate.
*/
template <int NumTaps>
class PolyphaseDecimator
{
public:
    /** Copies the table. */
    explicit PolyphaseDecimator (const std::array<float, (size_t) NumTaps>& tapsToUse) noexcept
        : taps (tapsToUse)
    {
    }

    /** Takes the two samples a, b of one pair (a older) and returns one sample. */
    float process (float a, float b) noexcept
    {
        history.push (a);
        const float* h = history.window();

        float sum = 0.0f;

        for (int k = 0; k < NumTaps; ++k)
            sum += taps[(size_t) k] * h[k];

        history.push (b);
        return sum;
    }

    /** Clears the history. */
    void reset() noexcept    { history.clear(); }

private:
    std::array<float, (size_t) NumTaps> taps;
    FirHistory<NumTaps> history;
};
