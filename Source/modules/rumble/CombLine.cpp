/*
 * Implements one feedback comb whose delay is the sample rate divided by the cutoff, read with
 * 4-point Lagrange interpolation and fed back through tanh. prepare() sizes the buffer and
 * recomputes the delay. setCutoff() retunes it, and processSample() reads, writes and advances one
 * ring position.
 */
#include "CombLine.h"

#include <algorithm>
#include <cmath>

void CombLine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 48 kHz this gives 2404 samples, enough for a 2400-sample delay at 20 Hz.
    buffer.assign ((size_t) (4 + (int) (sampleRate / 20.0)), 0.0f);
    writePosition = 0;
    updateDelay();
    clear();
}

void CombLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePosition = 0;
}

void CombLine::setCutoff (float hz) noexcept
{
    if (! std::isfinite (hz))
        return;

    cutoff = hz;
    updateDelay();
}

void CombLine::updateDelay() noexcept
{
    const auto maxDelay = juce::jmax (1.0, (double) buffer.size() - 2.0);
    // At 48 kHz and 220 Hz the delay is 218.18 samples. With an empty buffer the upper bound falls
    // back to 1.
    delay = (float) juce::jlimit (1.0, maxDelay, sampleRate / juce::jmax ((double) cutoff, 1.0));
}

float CombLine::processSample (float x) noexcept
{
    const auto size = (int) buffer.size();

    // Passes input through unchanged until prepare() has sized the buffer.
    if (size < 4)
        return x;

    // Places the read point delay samples behind the write, wrapping negative positions once.
    auto a = (float) writePosition - delay;

    if (a < 0.0f)
        a += (float) size;

    const auto b = (int) a;
    const auto t = a - (float) b;

    // Wraps indices from b - 1 to b + 2 in either direction, so the four taps work at the ring's
    // ends.
    const auto at = [this, size] (int i) noexcept
    {
        i %= size;
        return buffer[(size_t) (i < 0 ? i + size : i)];
    };

    const auto ym1 = at (b - 1), y0 = at (b), y1 = at (b + 1), y2 = at (b + 2);

    const auto interpolated = -t * (t - 1.0f) * (t - 2.0f) / 6.0f * ym1
                              + (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f * y0
                              - (t + 1.0f) * t * (t - 2.0f) / 2.0f * y1
                              + (t + 1.0f) * t * (t - 1.0f) / 6.0f * y2;

    // tanh in the loop and the hard bound keep high feedback from running away.
    const auto y = juce::jlimit (-10000.0f, 10000.0f, x + feedback * std::tanh (interpolated));

    buffer[(size_t) writePosition] = y;

    if (++writePosition >= size)
        writePosition = 0;

    return y;
}
