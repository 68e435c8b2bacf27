// The plug-in as a VST3 host sees it once an instance exists.
#include "PluginHost.h"

// The VST3 SDK headers are wrapped in JUCE's warning macros so that these three warnings are
// silenced for the SDK includes only, and the END macro turns them back on for this file's own
// code.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

#include <random>

namespace
{
    // One row of what a host should see for one parameter. Rows are compared by index with
    // getParameters(), so the table's order must follow the plug-in's parameter order.
    struct Expected
    {
        const char* name;
        const char* defaultText;
        // Compared with isAutomatable(). The false rows are those a host is expected not to offer
        // for automation.
        bool automatable;
    };

    // Layout order, the texts a host shows for the defaults, and the automation flags.
    const Expected parameterTable[] = {
        { "Threshold", "-28 dB", true },        { "Trigger Source", "Internal", true },
        { "Length", "1/4", true },              { "Size", "80 %", true },
        { "High Cut", "400 Hz", true },         { "High Cut Reso", "15 %", true },
        { "Low Cut", "20 Hz", true },           { "Low Cut Reso", "0 %", true },
        { "Drive", "0 %", true },               { "Filter Char", "Clean", true },
        { "Kick", "0.0 dB", true },             { "Rumble", "-6.0 dB", true },
        { "Source", "Verb", true },             { "Verb Type", "Modal", true },
        { "Noise Type", "Brown", true },        { "Noise Move", "0 %", true },
        { "Noise Grain", "0 %", true },         { "Noise Mode", "Classic", true },
        { "Grit Crunch", "50 %", true },        { "Grit Center", "300 Hz", true },
        { "Grit Bed", "50 %", true },           { "Rubble Density", "12 Hz", true },
        { "Rubble Size", "40 ms", true },       { "Rubble Click", "50 %", true },
        { "Noise Stereo", "0 %", true },        { "Verb P2", "100 %", true },
        { "Verb Focus", "80 Hz", true },        { "Verb Width", "0 %", true },
        { "Start", "0 %", true },               { "Attack", "5 %", true },
        { "Hold", "20 %", true },               { "Release", "50 %", true },
        { "Curve", "0 %", true },               { "Clip On", "On", true },
        { "Ceiling", "0.0 dB", true },          { "Output", "0 dB", true },
        { "Clip Oversampling", "8x", false },   { "Bypass", "Off", true },
        { "Rumble Trim", "0 dB", true },        { "Auto Gain", "On", false },
        { "Kick Trim", "0 dB", true },          { "Auto Gain Hold", "0 dB", false },
        { "Auto Gain Measure", "K Loudness", false }, { "Env Depth", "20 %", true },
    };

    /** What the plug-in answers a host that asks for its latency (-1 if it cannot be asked).
        The instance's own getLatencySamples() is only a copy JUCE's hosting takes when it
        prepares, so it cannot show what an earlier read gets. */
    int latencyThePluginReports (juce::AudioPluginInstance& p)
    {
        // JUCE calls visitVST3Client only when the instance wraps a VST3 plug-in. For any other
        // format, component stays null and the helper answers -1.
        struct Visitor final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override    { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;

        // getExtensions calls the visitor's method for the plug-in's format before it returns, so
        // component is set by the next line.
        p.getExtensions (visitor);

        if (visitor.component == nullptr)
            return -1;

        void* queried = nullptr;

        // In the VST3 SDK, a successful queryInterface adds a reference to the interface it
        // returns. That reference is the one given back by release() below.
        if (visitor.component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, &queried) != Steinberg::kResultOk
            || queried == nullptr)
            return -1;

        auto* processor = static_cast<Steinberg::Vst::IAudioProcessor*> (queried);
        // The SDK returns an unsigned count. Casting it to int keeps the helper's -1 apart from
        // any real answer.
        const auto latency = (int) processor->getLatencySamples();
        // The latency is copied before the release, so the value is still held after the interface
        // is let go.
        processor->release();
        return latency;
    }

    // Uniform noise in [-0.2, 0.2). The same seed always gives the same buffer, so a failing block
    // can be replayed. One generator fills the channels in turn, so channel 1 continues channel
    // 0's sequence.
    juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed)
    {
        juce::AudioBuffer<float> b (channels, samples);
        std::mt19937 gen (seed);
        std::uniform_real_distribution<float> dist (-0.2f, 0.2f);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, dist (gen));
        return b;
    }
}

// Checks the scanned description, then the buses: a stereo main input, a mono sidechain input and
// a stereo output.
TEST (HostInstance, DescriptionAndBuses)
{
    auto found = PluginHost::describe();
    // This is an ASSERT, not an EXPECT, because the next line dereferences the first entry, which
    // an empty result would not have.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "Drumvane Vove");
    EXPECT_EQ (d.manufacturerName, "OBRUN");
    EXPECT_EQ (d.version, "1.0.3");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);

    auto p = PluginHost::load();
    ASSERT_NE (p, nullptr);

    // The counts are asserted before getBus is called with indices 0 and 1, so a missing bus stops
    // the test instead of being dereferenced.
    ASSERT_EQ (p->getBusCount (true), 2);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p->getChannelLayoutOfBus (true, 1), juce::AudioChannelSet::mono());
    EXPECT_EQ (p->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST (HostInstance, ParametersAsTheHostSeesThem)
{
    auto p = PluginHost::load();
    ASSERT_NE (p, nullptr);

    const auto& params = p->getParameters();
    // The sizes must match before the loop indexes the table by parameter index. With more
    // parameters than rows, the loop would read past the table's end.
    ASSERT_EQ (params.size(), (int) std::size (parameterTable));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = parameterTable[i];
        auto* param = params[i];
        SCOPED_TRACE (row.name);

        EXPECT_EQ (param->getName (100), row.name);
        // The text is taken at the default value with room for 100 characters. A row such as "-28
        // dB" therefore checks the default and its formatting together.
        EXPECT_EQ (param->getText (param->getDefaultValue(), 100), row.defaultText);
        EXPECT_EQ (param->isAutomatable(), row.automatable);
    }

    auto* bypass = p->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (HostInstance, ReportsLatencyAndPassesAudio)
{
    auto p = PluginHost::load();
    ASSERT_NE (p, nullptr);

    // This is JUCE's copy of the latency. Its range is checked here, while the exact value of 62
    // is checked in LatencyIsTheClipperLatencyFromCreationOn.
    const int latency = p->getLatencySamples();
    EXPECT_GE (latency, 0);
    EXPECT_LE (latency, 64);

    const int channels = PluginHost::bufferChannels (*p);
    // Three channels: the two of the stereo main bus plus the one of the mono sidechain, as
    // asserted in DescriptionAndBuses.
    ASSERT_EQ (channels, 3);

    juce::MidiBuffer midi;
    double energy = 0.0;

    // Each of the 20 blocks is seeded with its own index (0 to 19), so the input differs from
    // block to block while the plug-in's state carries across blocks.
    for (int block = 0; block < 20; ++block)
    {
        auto b = noise (channels, PluginHost::blockSize, (unsigned) block);
        p->processBlock (b, midi);

        // Only channels 0 and 1, the stereo output, are summed. Channel 2 carries the sidechain
        // input.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // ASSERT stops at the first non-finite sample instead of reporting every later
                // one.
                ASSERT_TRUE (std::isfinite (b.getSample (c, i)));
                energy += b.getSample (c, i) * b.getSample (c, i);
            }
    }

    // Uniform noise of amplitude 0.2 has a mean square of 0.04 / 3 ≈ 0.0133. Over 20 blocks of 2
    // channels, the input sums to about 0.53 per sample of block length, so 1.0 needs only a small
    // share of it to come through.
    EXPECT_GT (energy, 1.0);
}

TEST (HostInstance, LatencyIsTheClipperLatencyFromCreationOn)
{
    // 62 samples: the kick strip's clipper at its default 8x. A host that reads before it
    // prepares must get the value playback will have, not 0 followed by a latency change.
    auto fresh = PluginHost::create();
    ASSERT_NE (fresh, nullptr);
    // The helper asks the plug-in itself, so this reads the answer before prepareToPlay, when
    // JUCE's own copy has not been taken yet.
    EXPECT_EQ (latencyThePluginReports (*fresh), 62) << "before any prepare";

    // All buses, sidechain included, are enabled before prepareToPlay, so the instance is prepared
    // with the full layout.
    fresh->enableAllBuses();
    fresh->prepareToPlay (PluginHost::sampleRate, PluginHost::blockSize);
    EXPECT_EQ (latencyThePluginReports (*fresh), 62);
    // After prepare, JUCE's copy must agree with what the plug-in itself reports.
    EXPECT_EQ (fresh->getLatencySamples(), 62);

    // A state saved at 2x and restored into an instance that was never prepared.
    auto* os = PluginHost::parameter (*fresh, "Clip Oversampling");
    ASSERT_NE (os, nullptr);
    // The test uses the normalised value 1/3 for the 2x choice. The restored instance must then
    // report 55 samples instead of 62.
    os->setValueNotifyingHost (1.0f / 3.0f);
    juce::AudioBuffer<float> silence (PluginHost::bufferChannels (*fresh), PluginHost::blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    fresh->processBlock (silence, midi);   // the change reaches the plug-in with a block

    juce::MemoryBlock state;
    fresh->getStateInformation (state);

    auto restored = PluginHost::create();
    ASSERT_NE (restored, nullptr);
    // The restored instance is never prepared, so its 55 can only come from the state it was
    // given.
    restored->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (latencyThePluginReports (*restored), 55) << "a restored 2x, before any prepare";
}

TEST (HostInstance, StateSurvivesASaveAndRestore)
{
    auto a = PluginHost::load();
    ASSERT_NE (a, nullptr);

    juce::StringArray written;

    for (int i = 0; i < a->getParameters().size(); ++i)
    {
        auto* param = a->getParameters()[i];
        // A spread of values away from the defaults; the bypass stays off.
        const float v = param == a->getBypassParameter() ? 0.0f : std::fmod (0.37f + 0.173f * (float) i, 1.0f);
        param->setValueNotifyingHost (v);
        // The text is read back through getValue after the set, so a stepped parameter is recorded
        // as it snapped, not as the raw v.
        written.add (param->getText (param->getValue(), 100));
    }

    juce::MemoryBlock state;
    a->getStateInformation (state);
    // A state of 8 bytes or less fails here, before the per-parameter comparisons would report
    // every parameter at once.
    ASSERT_GT (state.getSize(), 8u);

    auto b = PluginHost::load();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < b->getParameters().size(); ++i)
    {
        auto* param = b->getParameters()[i];
        // The trace names each failure by parameter, because the rows are paired only by index.
        SCOPED_TRACE (param->getName (100));

        // The kick trim is reset whenever a state is applied.
        if (param->getName (100) == "Kick Trim")
            EXPECT_EQ (param->getText (param->getValue(), 100), "0 dB");
        else
            EXPECT_EQ (param->getText (param->getValue(), 100), written[i]);
    }
}
