// The kick strip's latency as a VST3 host sees it, per oversampling factor.
#include "PluginHost.h"

#include <gtest/gtest.h>

namespace juce::detail
{
    // JUCE's own message pump (defined in juce_events); the test host has no dispatch loop of
    // its own, and the plug-in's latency notice reaches this host as a posted message.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    struct FactorCase
    {
        int choice;
        int latency;
    };

    const FactorCase factorCases[] = { { 0, 0 }, { 1, 55 }, { 2, 60 }, { 3, 62 } };

    void setChoice (juce::AudioPluginInstance& p, int choice)
    {
        auto* os = PluginHost::parameter (p, "Clip Oversampling");
        ASSERT_NE (os, nullptr);
        os->setValueNotifyingHost ((float) choice / 3.0f);
    }

    /** Runs n samples of silence, so that queued parameter changes reach the plug-in. */
    void runSilence (juce::AudioPluginInstance& p, int n)
    {
        juce::AudioBuffer<float> b (PluginHost::bufferChannels (p), PluginHost::blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < n; done += PluginHost::blockSize)
        {
            b.clear();
            p.processBlock (b, midi);
        }
    }

    /** Feeds a single 0.5 impulse at sample 100 into both main channels; returns channel 0. */
    std::vector<float> impulseResponse (juce::AudioPluginInstance& p, int length)
    {
        return PluginHost::render (p, [] (int i) { return i == 100 ? 0.5f : 0.0f; }, length);
    }

    /** A fresh instance switched to an oversampling factor and reactivated, as a host does. */
    std::unique_ptr<juce::AudioPluginInstance> loadAtFactor (int choice)
    {
        auto p = PluginHost::load();

        if (p != nullptr)
        {
            setChoice (*p, choice);
            runSilence (*p, PluginHost::blockSize);
            p->releaseResources();
            p->prepareToPlay (PluginHost::sampleRate, PluginHost::blockSize);
        }

        return p;
    }
}

TEST (HostKickStrip, LatencyPerOversamplingFactorAfterReactivation)
{
    for (const auto& fc : factorCases)
    {
        SCOPED_TRACE (fc.choice);
        auto p = loadAtFactor (fc.choice);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getLatencySamples(), fc.latency);
    }
}

TEST (HostKickStrip, LatencyChangeWhilePlayingReachesTheHost)
{
    auto p = PluginHost::load();
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getLatencySamples(), 62);

    for (const auto& fc : factorCases)
    {
        SCOPED_TRACE (fc.choice);
        setChoice (*p, fc.choice);
        runSilence (*p, PluginHost::blockSize);

        // The plug-in polls its latency every 200 ms and notifies the host.
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;

        while (p->getLatencySamples() != fc.latency && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::Thread::sleep (20);
            while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
        }

        EXPECT_EQ (p->getLatencySamples(), fc.latency);
    }
}

TEST (HostKickStrip, ImpulseLeavesAtTheReportedLatency)
{
    for (const auto& fc : factorCases)
    {
        SCOPED_TRACE (fc.choice);
        auto p = loadAtFactor (fc.choice);
        ASSERT_NE (p, nullptr);
        ASSERT_EQ (p->getLatencySamples(), fc.latency);

        // Processed: the kick's peak leaves exactly the reported latency late.
        const auto processed = impulseResponse (*p, 2048);
        size_t peakAt = 0;
        for (size_t i = 0; i < processed.size(); ++i)
            if (std::abs (processed[i]) > std::abs (processed[peakAt]))
                peakAt = i;

        EXPECT_EQ ((int) peakAt, 100 + fc.latency);

        // Bypassed: the dry path carries the impulse with the same delay, untouched.
        auto* bypass = p->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (1.0f);
        runSilence (*p, 8192);

        const auto dry = impulseResponse (*p, 1024);

        for (size_t i = 0; i < dry.size(); ++i)
            ASSERT_EQ (dry[i], i == (size_t) (100 + fc.latency) ? 0.5f : 0.0f) << i;
    }
}
