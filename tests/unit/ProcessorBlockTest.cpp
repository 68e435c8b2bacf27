/*
 * Drives `DrumvaneVoveAudioProcessor::processBlock` directly to check how it handles blocks: long
 * blocks split into prepared pieces, non-finite input zeroed, untouched pass-through before
 * `prepare`, a latency-aligned bypass crossfade, standby after silence, mono input and reported
 * latency. The helpers build seeded noise buffers of three channels, set parameters by plain
 * value, and run a block with empty MIDI. Because the noise is seeded, two processors fed the same
 * buffers can be compared sample for sample with exact equality.
 */
#include "DrumvaneVoveAudioProcessor.h"
#include "ParamID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
    constexpr double rate = 48000.0;

    /** Stereo in/out plus a mono sidechain: three buffer channels. */
    juce::AudioBuffer<float> noiseBuffer (int samples, unsigned seed, float level = 0.25f, int channels = 3)
    {
        juce::AudioBuffer<float> b (channels, samples);
        // A fixed seed gives the same samples on every run, which the exact `ASSERT_EQ`
        // comparisons depend on.
        std::mt19937 gen (seed);
        std::uniform_real_distribution<float> dist (-level, level);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, dist (gen));

        return b;
    }

    void setParam (DrumvaneVoveAudioProcessor& p, const char* id, float plainValue)
    {
        auto* r = p.getValueTreeState().getParameter (id);
        // The plain value is mapped through the parameter's own range, so callers pass 1.0f for
        // bypass on rather than a normalised position.
        r->setValueNotifyingHost (r->convertTo0to1 (plainValue));
    }

    void process (DrumvaneVoveAudioProcessor& p, juce::AudioBuffer<float>& b)
    {
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
    }

    // An `ASSERT` inside a void helper only returns from the helper at the first non-finite
    // sample; the calling test still goes on.
    void expectFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << c << ":" << i;
    }
}

// 1000 samples exceed the prepared 256, so the processor must split the block itself and still
// match a run fed 256, 256, 256 and 232 samples. Only output channels 0 and 1 are compared.
TEST (ProcessorBlocks, LongHostBlocksAreSplitIntoPreparedPieces)
{
    DrumvaneVoveAudioProcessor whole, pieces;
    whole.prepareToPlay (rate, 256);
    pieces.prepareToPlay (rate, 256);

    auto input = noiseBuffer (1000, 1);
    juce::AudioBuffer<float> a (input), b (input);

    process (whole, a);

    for (int start : { 0, 256, 512, 768 })
    {
        const int n = juce::jmin (256, 1000 - start);
        // The view points into `b`'s own channel memory at offset `start`, so processing it writes
        // the result in place. The last piece is min(256, 232) = 232 samples.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
        process (pieces, view);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << ":" << i;
}

TEST (ProcessorBlocks, NonFiniteInputIsZeroedBeforeAnythingSeesIt)
{
    DrumvaneVoveAudioProcessor withNaN, withZero;
    withNaN.prepareToPlay (rate, 512);
    withZero.prepareToPlay (rate, 512);

    auto a = noiseBuffer (512, 2);
    juce::AudioBuffer<float> b (a);

    // One bad value is placed on each channel, including the sidechain. Four blocks are run so
    // that any state carried between blocks would show a difference.
    a.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    a.setSample (1, 20, std::numeric_limits<float>::infinity());
    a.setSample (2, 30, -std::numeric_limits<float>::infinity());
    b.setSample (0, 10, 0.0f);
    b.setSample (1, 20, 0.0f);
    b.setSample (2, 30, 0.0f);

    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> x (a), y (b);
        process (withNaN, x);
        process (withZero, y);
        expectFinite (x);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (x.getSample (c, i), y.getSample (c, i));
    }
}

// Without `prepareToPlay`, the output channels must equal the input exactly.
TEST (ProcessorBlocks, UnpreparedBlocksPassThroughUntouched)
{
    DrumvaneVoveAudioProcessor p;
    auto input = noiseBuffer (300, 3);
    juce::AudioBuffer<float> b (input);

    process (p, b);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (b.getSample (c, i), input.getSample (c, i));
}

TEST (ProcessorBlocks, BypassCrossfadesToTheLatencyAlignedDryInput)
{
    DrumvaneVoveAudioProcessor p;
    p.prepareToPlay (rate, 480);
    const int latency = p.getLatencySamples();
    ASSERT_GE (latency, 0);
    ASSERT_LE (latency, 64);

    auto input = noiseBuffer (480 * 8, 4);
    juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());

    auto run = [&] (int block)
    {
        juce::AudioBuffer<float> b (input.getNumChannels(), 480);
        for (int c = 0; c < input.getNumChannels(); ++c)
            b.copyFrom (c, 0, input, c, block * 480, 480);
        process (p, b);
        for (int c = 0; c < input.getNumChannels(); ++c)
            out.copyFrom (c, block * 480, b, c, 0, 480);
    };

    run (0);
    run (1);
    setParam (p, ParamID::hostBypass, 1.0f);
    run (2);   // 20 ms at 48 kHz: 960 samples of crossfade over blocks 2 and 3
    run (3);
    run (4);
    run (5);

    // Blocks 4 and 5, samples 1920 to 2879, come after the fade ends. Since latency ≤ 64, `i -
    // latency` stays within the input.
    for (int c = 0; c < 2; ++c)
        for (int i = 4 * 480; i < 6 * 480; ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i - latency)) << c << ":" << i;

    // Half-way through the fade the output is neither the dry nor the processed signal alone.
    int differing = 0;
    // Samples 1360 to 1519 surround 1440, the middle of the 960-sample fade that starts at 960.
    for (int i = 2 * 480 + 400; i < 2 * 480 + 560; ++i)
        differing += std::abs (out.getSample (0, i) - input.getSample (0, i - latency)) > 1.0e-6f ? 1 : 0;
    EXPECT_GT (differing, 0);

    // Switching back fades out of the dry signal again over 960 samples and stays finite.
    setParam (p, ParamID::hostBypass, 0.0f);
    run (6);
    run (7);
    expectFinite (out);
}

TEST (ProcessorBlocks, ProcessBlockBypassedOutputsTheDelayedInput)
{
    DrumvaneVoveAudioProcessor p;
    p.prepareToPlay (rate, 256);
    const int latency = p.getLatencySamples();

    auto input = noiseBuffer (512, 5);
    juce::AudioBuffer<float> b (input);
    juce::MidiBuffer midi;
    p.processBlockBypassed (b, midi);

    // The delay line starts empty, so the first `latency` samples are zero.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (b.getSample (c, i), i >= latency ? input.getSample (c, i - latency) : 0.0f);
}

TEST (ProcessorBlocks, StandbyAfterFiveSecondsOfSilenceAndWakeUp)
{
    DrumvaneVoveAudioProcessor p;
    const double r = 44100.0;
    p.prepareToPlay (r, 441);

    juce::AudioBuffer<float> silence (3, 441);

    // At 441 samples and 44.1 kHz each block is 10 ms, so 499 blocks make 4.99 s, just short of
    // standby.
    for (int i = 0; i < 499; ++i)
    {
        silence.clear();
        process (p, silence);
    }

    EXPECT_FALSE (p.isInStandby());

    silence.clear();
    process (p, silence);   // 500 blocks of 441 samples: exactly 5 s
    EXPECT_TRUE (p.isInStandby());
    EXPECT_FLOAT_EQ (p.getTelemetry().laneLevel.load(), 0.0f);

    juce::AudioBuffer<float> wake (3, 441);
    wake.clear();
    // Even a single sample of 1e-7 ends standby.
    wake.setSample (0, 100, 1.0e-7f);
    process (p, wake);
    EXPECT_FALSE (p.isInStandby());
}

// Two mono inputs with a stereo output must be an accepted layout, and the output sides must match
// in every block.
TEST (ProcessorBlocks, MonoInputFeedsBothOutputs)
{
    DrumvaneVoveAudioProcessor p;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));

    p.prepareToPlay (rate, 256);

    for (int block = 0; block < 4; ++block)
    {
        auto b = noiseBuffer (256, 6 + (unsigned) block, 0.25f, 3);
        process (p, b);

        // Main input is channel 0, the sidechain channel 1; the output bus spans channels 0 and 1.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (b.getSample (0, i), b.getSample (1, i));
    }
}

// The latency is reported before any `prepare`. After `prepare` it must still equal the modules'
// sum, with the first module adding none.
TEST (ProcessorBlocks, ReportedLatencyIsTheModuleSumFromConstructionOn)
{
    DrumvaneVoveAudioProcessor p;
    EXPECT_EQ (p.getLatencySamples(), 62) << "the default 8x clipper, before any prepare or timer tick";

    p.prepareToPlay (rate, 256);

    int sum = 0;
    for (auto& m : p.getModules())
        sum += m->getLatencySamples();

    EXPECT_EQ (p.getModules()[0]->getLatencySamples(), 0);
    EXPECT_EQ (p.getLatencySamples(), sum);
    EXPECT_EQ (sum, 62);
}
