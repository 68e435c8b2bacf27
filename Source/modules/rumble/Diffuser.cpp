#include "Diffuser.h"

#include <cmath>
#include <cstdint>

namespace
{
    constexpr float inverseSqrtEight = 0.35355338f;

    void scaledHadamard8 (float* v) noexcept
    {
        for (int span = 1; span < 8; span *= 2)
            for (int start = 0; start < 8; start += 2 * span)
                for (int i = start; i < start + span; ++i)
                {
                    const float a = v[i], b = v[i + span];
                    v[i] = a + b;
                    v[i + span] = a - b;
                }

        for (int i = 0; i < 8; ++i)
            v[i] *= inverseSqrtEight;
    }
}

void Diffuser::prepare (double sampleRate)
{
    static constexpr float baseMs[numStages] = { 12.0f, 24.0f, 48.0f, 96.0f };

    if (! (sampleRate > 0.0 && sampleRate < 1.0e7))
        sampleRate = 48000.0;

    // Fixed seed: the diffuser must sound the same in every instance and every session.
    std::uint32_t state = 0x9E3779B9u;
    const auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) / 16777216.0f;
    };

    for (int s = 0; s < numStages; ++s)
    {
        for (int j = 0; j < numLines; ++j)
        {
            const float r = next();
            const float ms = baseMs[s] * 0.125f * ((float) j + 0.15f + 0.7f * r);
            const auto length = std::max (1, (int) std::lround ((double) ms * 0.001 * sampleRate));

            lengths[(size_t) s][(size_t) j] = length;
            lines[(size_t) s][(size_t) j].allocate (std::max (length + 2, 4));

            const float r2 = next();
            polarities[(size_t) s][(size_t) j] = r2 < 0.5f ? -1.0f : 1.0f;

            const int slot = (s + 1 + j) % numLines;
            destinations[(size_t) s][(size_t) j] = (s % 2 == 0) ? slot : 7 - slot;
        }
    }

    clear();
}

void Diffuser::clear() noexcept
{
    for (auto& stage : lines)
        for (auto& line : stage)
            line.clear();
}

void Diffuser::process (float x, float* out, float* early) noexcept
{
    float v[numLines], w[numLines];

    for (auto& value : v)
        value = x * inverseSqrtEight;

    for (int s = 0; s < numStages; ++s)
    {
        auto& stageLines = lines[(size_t) s];

        for (int j = 0; j < numLines; ++j)
        {
            const float y = stageLines[(size_t) j].readInteger (lengths[(size_t) s][(size_t) j]);
            stageLines[(size_t) j].write (v[j]);
            w[destinations[(size_t) s][(size_t) j]] = y * polarities[(size_t) s][(size_t) j];
        }

        scaledHadamard8 (w);

        if (s == 1)
            std::copy (w, w + numLines, early);

        std::copy (w, w + numLines, v);
    }

    std::copy (v, v + numLines, out);
}
