#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One channel of the Comb character: a feedback comb tuned to the high cut, with a saturated
    feedback path and a 4-point Lagrange read, so the pitch glides smoothly with the cutoff.

    The buffer holds 1/20 s, so the lowest reachable comb frequency is about 20 Hz.
*/
class CombLine
{
public:
    CombLine() = default;

    /** Sizes the buffer for the rate (4 + rate / 20 samples), recomputes the delay from the
        stored cutoff and clears the buffer. */
    void prepare (double sampleRate);

    /** Zeroes the buffer and rewinds the write position. */
    void clear() noexcept;

    /** Tunes the comb: delay = rate / cutoff samples, kept within 1 .. buffer length - 2. */
    void setCutoff (float hz) noexcept;

    /** Sets the amount of the saturated feedback. */
    void setFeedback (float newFeedback) noexcept    { feedback = newFeedback; }

    /** Runs one sample through the comb. */
    float processSample (float x) noexcept;

    /** The delay in samples (fractional). */
    float getDelay() const noexcept                  { return delay; }

    /** The feedback amount in use. */
    float getFeedback() const noexcept               { return feedback; }

    /** The buffer length in samples. */
    int getBufferLength() const noexcept             { return (int) buffer.size(); }

private:
    void updateDelay() noexcept;

    double sampleRate = 44100.0;
    std::vector<float> buffer;
    int writePosition = 0;
    float cutoff = 220.0f, delay = 100.0f, feedback = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CombLine)
};
