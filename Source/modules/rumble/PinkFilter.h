#pragma once

/** Paul Kellet's refined pink-noise filter, scaled by 0.11 to about the level of its white
    input. Plain state, safe to copy and to clear on the audio thread. */
struct PinkFilter
{
    /** Zeroes the seven states. */
    void clear() noexcept
    {
        for (auto& s : p)
            s = 0.0f;
    }

    /** Filters one white sample w. */
    float process (float w) noexcept
    {
        p[0] = 0.99886f * p[0] + 0.0555179f * w;
        p[1] = 0.99332f * p[1] + 0.0750759f * w;
        p[2] = 0.969f * p[2] + 0.153852f * w;
        p[3] = 0.8665f * p[3] + 0.3104856f * w;
        p[4] = 0.55f * p[4] + 0.5329522f * w;
        p[5] = -0.7616f * p[5] - 0.016898f * w;
        const auto v = 0.11f * (p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6] + 0.5362f * w);
        p[6] = 0.115926f * w;
        return v;
    }

    float p[7] = {};
};
