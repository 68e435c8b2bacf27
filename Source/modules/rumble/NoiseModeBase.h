#pragma once

#include <cstdint>

/** What the Grit and Rubble generators share: the sample rate and a 32-bit xorshift generator
    that restarts from a fixed seed. Plain state, no virtual calls on the audio path. */
class NoiseModeBase
{
protected:
    NoiseModeBase() = default;

    /** Puts the generator back to the seed (a zero seed would lock xorshift at 0). */
    void restartGenerator() noexcept
    {
        state = seed != 0 ? seed : 0x9E3779B9u;
    }

    /** Advances the generator and returns its top 24 bits as a value in [0, 1). */
    float draw() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) / 16777216.0f;
    }

    /** A draw mapped to [-1, 1). */
    float drawBipolar() noexcept    { return 2.0f * draw() - 1.0f; }

    double sampleRate = 48000.0;
    std::uint32_t seed = 0;
    std::uint32_t state = 0;
};
