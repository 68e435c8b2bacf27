// The rumble as a VST3 host hears it: one rumble per kick, shaped by the tempo-synced envelope.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = PluginHost::sampleRate;

    /** A host play head with a fixed tempo, stopped. */
    struct FixedTempo : public juce::AudioPlayHead
    {
        explicit FixedTempo (double tempo) : bpm (tempo) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setPpqPosition (0.0);
            info.setIsPlaying (false);
            return info;
        }

        double bpm;
    };

    /** A kick at -3 dBFS: a sine falling from 150 Hz to 50 Hz, decaying with tau (seconds). */
    float kick (int i, double tau = 0.04, double length = 0.12)
    {
        if (i < 0 || i >= (int) (length * rate))
            return 0.0f;

        const double t = i / rate;
        const double phase = 2.0 * juce::MathConstants<double>::pi * (50.0 * t + 100.0 * 0.02 * (1.0 - std::exp (-t / 0.02)));
        return 0.708f * (float) (std::exp (-t / tau) * std::sin (phase));
    }

    void set (juce::AudioPluginInstance& p, const char* name, float normalised)
    {
        auto* param = PluginHost::parameter (p, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (normalised);
    }

    /** Only the rumble reaches the output: kick mix 0, no clipping, no oversampling, no
        automatic gain. */
    std::unique_ptr<juce::AudioPluginInstance> loadRumbleOnly (float lengthChoice)
    {
        auto p = PluginHost::load();

        if (p == nullptr)
            return {};

        set (*p, "Kick", 0.0f);
        set (*p, "Clip On", 0.0f);
        set (*p, "Clip Oversampling", 0.0f);
        set (*p, "Auto Gain", 0.0f);
        set (*p, "Length", lengthChoice / 6.0f);
        return p;
    }

    float peak (const std::vector<float>& x, int from, int to)
    {
        float m = 0.0f;

        for (int i = std::max (0, from); i < std::min ((int) x.size(), to); ++i)
            m = std::max (m, std::abs (x[(size_t) i]));

        return m;
    }

    int ms (double milliseconds)    { return (int) (milliseconds * 0.001 * rate); }
}

TEST (HostRumble, ALongKickTriggersOnce)
{
    // "1/8" at 120 BPM: a 250 ms cycle whose rumble is gone by about 190 ms. The kick itself
    // rings for 800 ms; a second trigger anywhere in it would bring a second rumble.
    auto p = loadRumbleOnly (4.0f);
    ASSERT_NE (p, nullptr);

    const int onset = PluginHost::blockSize * 2;   // lets the parameter changes arrive first
    const auto out = PluginHost::render (*p, [=] (int i) { return kick (i - onset, 0.3, 0.8); }, onset + ms (1000));

    const float rumble = peak (out, onset + ms (20), onset + ms (120));
    EXPECT_GT (rumble, 0.01f);
    EXPECT_LT (peak (out, onset + ms (300), onset + ms (1000)), rumble * 1.0e-3f);
}

TEST (HostRumble, RumbleFollowsTheEnvelopeAtTheHostTempo)
{
    struct Case
    {
        const char* name;
        double hostBpm;      // 0: no play head (120 BPM)
        float length;        // "Length" choice
        double cycleMs;
    };

    for (auto c : { Case { "1/4, no play head", 0.0, 2.0f, 500.0 },
                    Case { "1/4 at 240 BPM", 240.0, 2.0f, 250.0 },
                    Case { "1/2 at 240 BPM", 240.0, 1.0f, 500.0 } })
    {
        SCOPED_TRACE (c.name);
        FixedTempo head (c.hostBpm);
        auto p = loadRumbleOnly (c.length);
        ASSERT_NE (p, nullptr);

        if (c.hostBpm > 0.0)
            p->setPlayHead (&head);

        // Kicks a second apart, so every cycle ends before the next kick.
        const int first = PluginHost::blockSize * 2;
        const auto out = PluginHost::render (*p, [=] (int i) { return i < first ? 0.0f : kick ((i - first) % ms (1000)); },
                                 first + ms (2000));

        for (int k = 0; k < 2; ++k)
        {
            const int start = first + k * ms (1000);
            const float during = peak (out, start + ms (0.3 * c.cycleMs), start + ms (0.6 * c.cycleMs));
            const float after = peak (out, start + ms (0.75 * c.cycleMs + 60.0), start + ms (1000));

            EXPECT_GT (during, 0.01f) << "kick " << k;
            EXPECT_LT (after, during * 1.0e-3f) << "kick " << k;
        }

        p->setPlayHead (nullptr);
    }
}
