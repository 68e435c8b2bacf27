#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** Four stages of eight delay lines mixed by a scaled Hadamard transform.

    Spreads a mono input over eight decorrelated outputs before it enters a reverb network.
    Every stage's mixing is orthonormal, so the diffuser keeps the input's energy and only
    smears it in time. Line lengths and polarities come from a fixed-seed generator, so every
    prepare() at one sample rate gives the same diffuser.
*/
class Diffuser
{
public:
    static constexpr int numStages = 4;
    static constexpr int numLines = 8;

    Diffuser() = default;

    /** Draws the line lengths and polarities for the rate, sizes the lines and clears them.
        Allocates: call only while audio is stopped.
    */
    void prepare (double sampleRate);

    /** Silences every line. */
    void clear() noexcept;

    /** Runs one sample through all stages.
        @param out    receives the eight outputs of the last stage
        @param early  receives the eight outputs of the second stage
    */
    void process (float x, float* out, float* early) noexcept;

    /** Delay of a line in samples. */
    int getLength (int stage, int line) const noexcept          { return lengths[(size_t) stage][(size_t) line]; }
    /** Sign a line's output gets before mixing: +1 or -1. */
    float getPolarity (int stage, int line) const noexcept      { return polarities[(size_t) stage][(size_t) line]; }
    /** Slot of the mixing vector a line's output goes to. */
    int getDestination (int stage, int line) const noexcept     { return destinations[(size_t) stage][(size_t) line]; }

private:
    // Every line is read at its full length, so each is a ring of exactly that many samples,
    // read and then overwritten at one position: no clamping, no separate read index. All 32
    // rings share one buffer.
    std::vector<float> storage;
    std::array<std::array<int, numLines>, numStages> offsets {};
    std::array<std::array<int, numLines>, numStages> positions {};
    std::array<std::array<int, numLines>, numStages> lengths {};
    std::array<std::array<int, numLines>, numStages> destinations {};
    std::array<std::array<float, numLines>, numStages> polarities {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Diffuser)
};
