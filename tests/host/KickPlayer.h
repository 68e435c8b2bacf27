#pragma once

#include "PluginHost.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

/** Kicks at 120 BPM through a plug-in, played at the pace of real time on a thread of their own,
    so that its editor's page has meters and envelopes to move.

    The thread calls the plug-in until the player is stopped or goes: declare the player after
    the plug-in, and stop it before the plug-in is let go of by hand, or it calls an object that
    is being destroyed.
*/
struct KickPlayer
{
    explicit KickPlayer (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}
    ~KickPlayer() { stop(); }

    /** Ends the kicks; once it returns, the plug-in is no longer called. */
    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    KickPlayer (const KickPlayer&) = delete;
    KickPlayer& operator= (const KickPlayer&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        juce::AudioBuffer<float> buffer (PluginHost::bufferChannels (plugin), PluginHost::blockSize);
        juce::MidiBuffer midi;
        const auto start = Clock::now();
        const auto beat = (juce::int64) PluginHost::sampleRate / 2;

        for (juce::int64 position = 0; running; position += PluginHost::blockSize)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto t = (double) ((position + i) % beat) / PluginHost::sampleRate;
                const auto sample = (float) (0.9 * std::exp (-t * 12.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 * t + 20.0 * (1.0 - std::exp (-t * 30.0)))));

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, sample);
            }

            plugin.processBlock (buffer, midi);

            const auto due = start + std::chrono::duration<double> ((double) (position + PluginHost::blockSize) / PluginHost::sampleRate);
            std::this_thread::sleep_until (std::chrono::time_point_cast<Clock::duration> (due));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::thread thread;
};
