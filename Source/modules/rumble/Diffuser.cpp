/*
 * Builds a diffuser from four stages of eight delay rings packed into one buffer. prepare() draws
 * each ring's length, sign and destination slot from a fixed-seed generator and lays the rings out
 * end to end. process() reads each ring's oldest sample and stores the stage input in its place,
 * then routes the signed outputs into a mixing vector. A scaled Hadamard transform mixes that
 * vector, and the result feeds the next stage.
 */
#include "Diffuser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
    // The unscaled 8-point Hadamard multiplies vector length by √8, so this factor makes each mix
    // orthonormal.
    constexpr float inverseSqrtEight = 0.35355338f;

    inline void butterfly (float* v, int i, int j) noexcept
    {
        const float a = v[i], b = v[j];
        v[i] = a + b;
        v[j] = a - b;
    }

    // Spelled out so that it compiles to straight-line code: spans 1, 2, 4 in natural order.
    void scaledHadamard8 (float* v) noexcept
    {
        butterfly (v, 0, 1); butterfly (v, 2, 3); butterfly (v, 4, 5); butterfly (v, 6, 7);
        butterfly (v, 0, 2); butterfly (v, 1, 3); butterfly (v, 4, 6); butterfly (v, 5, 7);
        butterfly (v, 0, 4); butterfly (v, 1, 5); butterfly (v, 2, 6); butterfly (v, 3, 7);

        for (int i = 0; i < 8; ++i)
            v[i] *= inverseSqrtEight;
    }
}

void Diffuser::prepare (double sampleRate)
{
    static constexpr float baseMs[numStages] = { 12.0f, 24.0f, 48.0f, 96.0f };

    // Rejects rates that are zero, negative, NaN or absurdly large, and designs for 48 kHz
    // instead.
    if (! (sampleRate > 0.0 && sampleRate < 1.0e7))
        sampleRate = 48000.0;

    // Fixed seed: the diffuser must sound the same in every instance and every session.
    std::uint32_t state = 0x9E3779B9u;
    // Linear congruential step. The top 24 bits, divided by 2^24, give a value in [0, 1).
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) / 16777216.0f;
    };

    int total = 0;

    for (int s = 0; s < numStages; ++s)
    {
        for (int j = 0; j < numLines; ++j)
        {
            const float r = next();
            const float ms = baseMs[s] * 0.125f * ((float) j + 0.15f + 0.7f * r);
            const auto length = std::max (1, (int) std::lround ((double) ms * 0.001 * sampleRate));

            lengths[(size_t) s][(size_t) j] = length;
            offsets[(size_t) s][(size_t) j] = total;
            total += length;

            const float r2 = next();
            polarities[(size_t) s][(size_t) j] = r2 < 0.5f ? -1.0f : 1.0f;

            // j → (s + 1 + j) % 8 is a permutation, and so is its mirror 7 - slot on odd stages,
            // so every slot of the mixing vector is written exactly once per stage.
            const int slot = (s + 1 + j) % numLines;
            destinations[(size_t) s][(size_t) j] = (s % 2 == 0) ? slot : 7 - slot;
        }
    }

    storage.assign ((size_t) total, 0.0f);
    clear();
}

void Diffuser::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);

    for (auto& stage : positions)
        stage.fill (0);
}

void Diffuser::process (float x, float* out, float* early) noexcept
{
    float v[numLines], w[numLines];

    // Spreads the input over eight lines with total energy x² (8 × x² / 8).
    for (auto& value : v)
        value = x * inverseSqrtEight;

    // Outputs silence until prepare() has allocated the storage.
    if (storage.empty())
    {
        std::fill (out, out + numLines, 0.0f);
        std::fill (early, early + numLines, 0.0f);
        return;
    }

    float* const buffer = storage.data();

    for (int s = 0; s < numStages; ++s)
    {
        const auto& offset = offsets[(size_t) s];
        const auto& length = lengths[(size_t) s];
        const auto& destination = destinations[(size_t) s];
        const auto& polarity = polarities[(size_t) s];
        auto& position = positions[(size_t) s];

        for (size_t j = 0; j < (size_t) numLines; ++j)
        {
            // The cell about to be overwritten holds the sample written a full length ago.
            float& cell = buffer[offset[j] + position[j]];
            const float y = cell;
            cell = v[j];

            if (++position[j] == length[j])
                position[j] = 0;

            w[destination[j]] = y * polarity[j];
        }

        scaledHadamard8 (w);

        // Taps the vector after the second stage's mix.
        if (s == 1)
            std::copy (w, w + numLines, early);

        std::copy (w, w + numLines, v);
    }

    std::copy (v, v + numLines, out);
}
