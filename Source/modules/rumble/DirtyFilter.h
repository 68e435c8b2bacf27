#pragma once

#include <juce_core/juce_core.h>

/** The Dirty character: a resonant low-pass whose output is clipped before it is fed back,
    followed by DC removal and a gently saturated, doubly low-passed output stage.

    Runs in double precision. The resonant section is redesigned on every sample of channel 0
    (and copied to channel 1), so it follows a swept high cut without zipper noise.
*/
class DirtyFilter
{
public:
    DirtyFilter() = default;

    /** Takes the rate and channel count (clamped to 1..2), sets the DC smoother and designs
        the fixed output low-pass, then clears the state. */
    void prepare (double sampleRate, int numChannels) noexcept;

    /** Zeroes every filter state; the designs stay. */
    void clear() noexcept;

    /** Filters one sample of channel 0 or 1. On channel 0 the resonant section is first
        redesigned for the high cut (Hz) and the resonance (0.1..10). */
    float processSample (int channel, float x, float highCut, float resonance) noexcept;

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct ChannelState
    {
        Biquad resonant;
        double s1 = 0.0, s2 = 0.0;
        double post1[2] = { 0.0, 0.0 }, post2[2] = { 0.0, 0.0 };
        double dc = 0.0;
    };

    void design (double highCut, double resonance) noexcept;

    double sampleRate = 44100.0;
    int numChannels = 2;
    double smoothing = 0.00069;
    Biquad post;
    ChannelState channels[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirtyFilter)
};
