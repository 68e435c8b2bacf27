#pragma once

#include <algorithm>
#include <array>

/** The last Length samples of a stream, newest first, always readable as one contiguous window.

    Every sample is written twice, at the write position and Length further on, so the window
    starting at the write position never wraps and the filter loops need no index masking.
*/
template <int Length>
class FirHistory
{
public:
    static_assert (Length > 0, "a history holds at least one sample");

    /** Makes the newest sample x; the oldest one drops out. */
    void push (float x) noexcept
    {
        pos = (pos == 0 ? Length : pos) - 1;
        buffer[(size_t) pos] = x;
        buffer[(size_t) (pos + Length)] = x;
    }

    /** Element k is the sample pushed k pushes ago (0 = newest), for k below Length. */
    const float* window() const noexcept    { return buffer.data() + pos; }

    /** Forgets every sample (all zeros). */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        pos = 0;
    }

private:
    std::array<float, (size_t) (2 * Length)> buffer {};
    int pos = 0;
};
