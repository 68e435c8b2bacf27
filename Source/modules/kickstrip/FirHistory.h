#pragma once

#include <algorithm>
#include <array>

/** A stream's newest block of samples with the History samples before it, in one straight
    buffer, so a filter can read back across the block boundary without any index wrapping.

    Write a block of up to MaxBlock samples at next(), filter it (reading up to History samples
    before next()), then advance() by the block length to keep the last History samples for the
    next block.
*/
template <int History, int MaxBlock>
class FirHistory
{
public:
    static_assert (History >= 0 && MaxBlock > 0, "a history needs room for one block");

    /** Where the next block goes; the History samples before it are the earlier ones. */
    float* next() noexcept    { return buffer.data() + History; }

    /** Keeps the last History samples after a block of n samples (n at most MaxBlock). */
    void advance (int n) noexcept
    {
        if (n > 0)
            std::copy (buffer.begin() + n, buffer.begin() + n + History, buffer.begin());
    }

    /** Forgets every sample (all zeros). */
    void clear() noexcept    { buffer.fill (0.0f); }

private:
    std::array<float, (size_t) (History + MaxBlock)> buffer {};
};
