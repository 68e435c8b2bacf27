#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

/** Circular float buffer with interpolated and whole-sample reads.

    Reads are made before the write of the same sample, so a delay of 1 returns the sample
    written one call earlier. Only allocate() touches the heap; everything else is safe on the
    audio thread.
*/
class DelayLine
{
public:
    DelayLine() = default;
    DelayLine (DelayLine&&) = default;
    DelayLine& operator= (DelayLine&&) = default;

    /** Resizes the buffer to n zeroed samples and rewinds the write position.
        Lines shorter than 4 samples are made 4 long so every read stays inside the buffer.
        Allocates: call only from prepare().
    */
    void allocate (int n)
    {
        n = std::max (n, 4);
        buffer.assign ((size_t) n, 0.0f);
        size = n;
        writePos = 0;
    }

    /** Zeroes every sample and rewinds the write position (never resizes). */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writePos = 0;
    }

    /** Stores x as the newest sample. */
    void write (float x) noexcept
    {
        if (size <= 0)
            return;

        buffer[(size_t) writePos] = x;

        if (++writePos >= size)
            writePos = 0;
    }

    /** Linearly interpolated read, d samples back (clamped to 1 .. size - 2). */
    float readFractional (float d) const noexcept
    {
        if (size <= 0)
            return 0.0f;

        if (! (d >= 1.0f))    // also catches NaN
            d = 1.0f;
        else if (d > (float) (size - 2))
            d = (float) (size - 2);

        const int n = (int) d;
        const float t = d - (float) n;

        int i = writePos - n;
        if (i < 0)
            i += size;

        int j = i - 1;
        if (j < 0)
            j = size - 1;

        const float a = buffer[(size_t) i];
        return a + t * (buffer[(size_t) j] - a);
    }

    /** Whole-sample read, n samples back (clamped to 1 .. size - 1). */
    float readInteger (int n) const noexcept
    {
        if (size <= 0)
            return 0.0f;

        n = std::min (std::max (n, 1), size - 1);

        int i = writePos - n;
        if (i < 0)
            i += size;

        return buffer[(size_t) i];
    }

    /** Number of samples in the buffer (0 until allocate() has run). */
    int getSize() const noexcept          { return size; }

    /** Index where the next sample will be written. */
    int getWritePosition() const noexcept { return writePos; }

private:
    std::vector<float> buffer;
    int writePos = 0;
    int size = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayLine)
};
