/*
 * Tests the rumble engine at two levels: through the whole processor, where Rig feeds main stereo
 * and a sidechain through processBlock, and through the engine module alone, where EngineDriver
 * calls setTransport and process once per block. The input is a synthetic kick repeated at 120 BPM
 * at 48 kHz. Results are read from the processor's telemetry counters and meters after or between
 * blocks, or from the rendered audio. The tests cover onset detection and trigger source, envelope
 * cycles at the host tempo, reverb pre-delay and gating, determinism, stereo width, the automatic
 * gain rule, meters and rings, allocation-free processing, fallbacks for non-finite values, empty
 * and mono blocks, transport start and other sample rates.
 */
#include "AllocationCounter.h"
#include "DrumvaneVoveAudioProcessor.h"
#include "EngineTelemetry.h"
#include "MsegData.h"
#include "ParamID.h"
#include "modules/rumble/AutoGain.h"
#include "modules/rumble/RumbleEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    // The rate the kick shape is written for, and the default rate of every Rig.
    constexpr double rate = 48000.0;
    constexpr int beat = 24000;           // samples per beat at 120 BPM
    constexpr float kickAmplitude = 0.708f;   // -3 dBFS

    /** A synthetic kick: a sine burst falling from 150 Hz to 50 Hz, 120 ms long. */
    float kick (int i)
    {
        // 0.12 s at 48 kHz is 5760 samples; anything outside that range is silent.
        if (i < 0 || i >= (int) (0.12 * rate))
            return 0.0f;

        const double t = i / rate;
        // The phase is the integral of a frequency of 50 + 100 e^(-t/0.02) Hz. That starts at 150
        // Hz and settles toward 50 Hz with a 20 ms time constant.
        const double phase = 2.0 * juce::MathConstants<double>::pi * (50.0 * t + 100.0 * 0.02 * (1.0 - std::exp (-t / 0.02)));
        // The amplitude falls with a 40 ms time constant from the -3 dBFS start.
        return kickAmplitude * (float) (std::exp (-t / 0.04) * std::sin (phase));
    }

    /** A kick on every beat at 120 BPM, the first at sample 1000. */
    float kickOnBeats (int i)
    {
        // Kick k starts at sample 1000 + k x 24000.
        return i < 1000 ? 0.0f : kick ((i - 1000) % beat);
    }

    /** A host play head with a fixed tempo, advancing while it plays. */
    struct TestPlayHead : public juce::AudioPlayHead
    {
        // Returned by getPosition on every call; the tests set bpm and playing to choose what the
        // engine sees.
        double bpm = 120.0;
        bool playing = false;
        double ppq = 0.0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            info.setIsPlaying (playing);
            return info;
        }
    };

    /** Input of one sample: main left and right and the sidechain. */
    struct Frame
    {
        // side reaches the processor only when it has more than two input channels, that is, when
        // the sidechain bus is enabled.
        float left = 0.0f, right = 0.0f, side = 0.0f;
    };

    using Signal = std::function<Frame (int)>;

    Frame mono (float x)    { return { x, x, 0.0f }; }

    /** A processor at 48 kHz with the kick strip out of the way (no clipping, no oversampling). */
    struct Rig
    {
        explicit Rig (bool sidechainBus = true, int blockSize = 512, TestPlayHead* head = nullptr, double sampleRate = rate)
            : block (blockSize)
        {
            // Input bus 1 is the sidechain. Disabling it before prepareToPlay leaves two input
            // channels, which channels then records.
            if (! sidechainBus)
                p.getBus (true, 1)->enable (false);

            if (head != nullptr)
                p.setPlayHead (head);

            // Switches the kick strip's clipper, oversampling and the automatic gain off before
            // preparing, so the tests hear the plain path.
            set (ParamID::kickClipOn, 0.0f);
            set (ParamID::kickClipOs, 0.0f);
            set (ParamID::rmbAuto, 0.0f);
            p.prepareToPlay (sampleRate, block);
            channels = p.getTotalNumInputChannels();
        }

        void set (const char* id, float plainValue)
        {
            // The id must name an existing parameter. The plain value is converted to the
            // parameter's normalised range, so it is given in the parameter's own units.
            auto* r = p.getValueTreeState().getParameter (id);
            r->setValueNotifyingHost (r->convertTo0to1 (plainValue));
        }

        /** Renders numSamples of the signal from sample offset; returns the two output channels. */
        juce::AudioBuffer<float> run (const Signal& signal, int numSamples, int offset = 0,
                                      const std::function<void (int)>& afterBlock = {})
        {
            juce::AudioBuffer<float> out (2, numSamples);
            juce::MidiBuffer midi;

            // The last block is shorter when numSamples is not a multiple of the block size.
            for (int start = 0; start < numSamples; start += block)
            {
                const int n = std::min (block, numSamples - start);
                // A fresh buffer per block with the processor's input channel count; processBlock
                // works on it in place.
                juce::AudioBuffer<float> b (channels, n);

                for (int i = 0; i < n; ++i)
                {
                    const auto f = signal (offset + start + i);
                    b.setSample (0, i, f.left);
                    b.setSample (1, i, f.right);

                    if (channels > 2)
                        b.setSample (2, i, f.side);
                }

                p.processBlock (b, midi);

                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, start, b, c, 0, n);

                // The callback gets the absolute sample index where the block ends, so tests can
                // compare it with kick positions.
                if (afterBlock)
                    afterBlock (offset + start + n);
            }

            return out;
        }

        // The onset counter in the telemetry, bumped by the detector.
        int onsets()    { return p.getTelemetry().onsetCount.load(); }

        // Module 0 is read as the RumbleEngine.
        RumbleEngine& engine()    { return static_cast<RumbleEngine&> (*p.getModules()[0]); }

        DrumvaneVoveAudioProcessor p;
        int block;
        int channels = 3;
    };

    double meanSquare (const juce::AudioBuffer<float>& b, int channel, int start, int end)
    {
        double sum = 0.0;

        for (int i = start; i < end; ++i)
            sum += (double) b.getSample (channel, i) * b.getSample (channel, i);

        // The max with 1 avoids a division by zero on an empty range.
        return sum / std::max (1, end - start);
    }

    float peak (const juce::AudioBuffer<float>& b, int start, int end)
    {
        float m = 0.0f;
        // Only end is clipped to the buffer; start must already be in range.
        end = std::min (end, b.getNumSamples());

        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = start; i < end; ++i)
                m = std::max (m, std::abs (b.getSample (c, i)));

        return m;
    }

    // Both buffers must have the same shape. The comparison is bitwise, so a tiny difference fails
    // it.
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
}

//==============================================================================
TEST (RumbleEngine, ModuleIdentityAndEnvelopes)
{
    Rig rig;
    auto& e = rig.engine();
    EXPECT_EQ (e.getName(), "Rumble");
    EXPECT_EQ (e.getLatencySamples(), 0);
    EXPECT_EQ (e.getNumEnvelopes(), 2);
    // Two distinct envelopes; indices outside 0 and 1 give null.
    EXPECT_NE (e.getEnvelope (0), nullptr);
    EXPECT_NE (e.getEnvelope (1), e.getEnvelope (0));
    EXPECT_EQ (e.getEnvelope (2), nullptr);
    EXPECT_EQ (e.getEnvelope (-1), nullptr);
}

TEST (RumbleEngine, EachKickOverTheThresholdTriggersOnce)
{
    Rig rig;
    std::vector<int> moved;   // blocks where the onset counter moved, and by how much
    int last = rig.onsets();

    // After every block, records where the counter moved and asserts it moved by at most one, so
    // no kick may trigger twice.
    rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 4 * beat, 0, [&] (int end)
    {
        const int now = rig.onsets();

        if (now != last)
            moved.push_back (end);

        EXPECT_LE (now - last, 1);
        last = now;
    });

    ASSERT_EQ (moved.size(), 4u);

    for (size_t k = 0; k < moved.size(); ++k)
    {
        const int kickStart = 1000 + (int) k * beat;
        EXPECT_GT (moved[k], kickStart);
        // Each trigger must be seen by the end of the block that holds the kick's start, with 64
        // samples of slack for a kick near a block end.
        EXPECT_LE (moved[k], kickStart + 512 + 64) << "kick " << k;
    }
}

TEST (RumbleEngine, SignalsThatMustNotTriggerAgain)
{
    {
        Rig rig;
        // Two seconds of a steady 55 Hz tone may trigger once, at its start, and never again.
        rig.run ([] (int i) { return mono (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / rate)); }, 2 * (int) rate);
        EXPECT_EQ (rig.onsets(), 1) << "a steady tone triggers at its onset only";
    }
    {
        Rig rig;
        // Left and right are exact opposites, so a detector fed their sum hears nothing.
        rig.run ([] (int i) { const float k = kickOnBeats (i); return Frame { k, -k, 0.0f }; }, 4 * beat);
        EXPECT_EQ (rig.onsets(), 0) << "opposite channels cancel in the detector";
    }
    {
        Rig rig;
        // A threshold of -2 dB lies above the kick's -3 dBFS peak.
        rig.set (ParamID::envThresh, -2.0f);   // the kick peaks at -3 dBFS
        rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 4 * beat);
        EXPECT_EQ (rig.onsets(), 0) << "a kick under the threshold";
    }
}

TEST (RumbleEngine, TriggerSourceChoosesTheDetectorInput)
{
    // Kicks on the main input on the beat, and on the sidechain half a beat later.
    const Signal both = [] (int i)
    {
        const float k = kickOnBeats (i);
        // The sidechain kicks lag the main ones by half a beat, 12000 samples.
        return Frame { k, k, kickOnBeats (i - beat / 2) };
    };

    struct Case
    {
        const char* name;
        bool sidechainBus;
        float source;
        int expectedNearBeat;   // where the first trigger falls: 0 main, 1 sidechain
    };

    for (auto c : { Case { "internal", true, 0.0f, 0 },
                    Case { "sidechain", true, 1.0f, 1 },
                    Case { "sidechain chosen but not connected", false, 1.0f, 0 } })
    {
        Rig rig (c.sidechainBus);
        rig.set (ParamID::trigSource, c.source);

        int firstBlockEnd = -1;
        rig.run (both, 2 * beat, 0, [&] (int end)
        {
            if (firstBlockEnd < 0 && rig.onsets() > 0)
                firstBlockEnd = end;
        });

        // The first trigger is expected shortly after sample 1000 for the main input, or after
        // 13000 for the sidechain.
        const int expectedStart = 1000 + c.expectedNearBeat * beat / 2;
        EXPECT_GT (firstBlockEnd, expectedStart) << c.name;
        EXPECT_LE (firstBlockEnd, expectedStart + 600) << c.name;
        // Each source gives one trigger per kick over two beats. A chosen but disconnected
        // sidechain falls back to the main input.
        EXPECT_EQ (rig.onsets(), 2) << c.name;
    }

    // The sidechain alone triggers when the main input is silent.
    Rig rig;
    rig.set (ParamID::trigSource, 1.0f);
    // The main input is silent, so both triggers can only come from the sidechain.
    rig.run ([] (int i) { return Frame { 0.0f, 0.0f, kickOnBeats (i) }; }, 2 * beat);
    EXPECT_EQ (rig.onsets(), 2);
}

//==============================================================================
namespace
{
    /** The rumble alone (kick mix 0) for kicks on every beat, rendered through the processor. */
    juce::AudioBuffer<float> rumbleOnly (Rig& rig, int numSamples = 3 * beat)
    {
        rig.set (ParamID::rmbMix, 0.0f);
        rig.set (ParamID::mixLvl, 1.0f);
        return rig.run ([] (int i) { return mono (kickOnBeats (i)); }, numSamples);
    }
}

TEST (RumbleEngine, RumbleFollowsTheEnvelopeCycleAtTheHostTempo)
{
    struct Case
    {
        const char* name;
        // Without a play head the engine still runs the "1/4" cycle at 24000 samples, the 120 BPM
        // length.
        double hostBpm;   // 0: no play head
        float division;
        float source;
        // The expected cycle length. "1/4" at 240 BPM is 12000 samples, and "1/8" at 60 BPM is
        // 24000 again.
        int cycle;        // samples
    };

    // Kicks two beats apart at 120 BPM, so each cycle ends before the next kick.
    for (auto c : { Case { "1/4, no play head", 0.0, 2.0f, 0.0f, beat },
                    Case { "1/4 at host 120 BPM", 120.0, 2.0f, 0.0f, beat },
                    Case { "1/4 at host 120 BPM, noise", 120.0, 2.0f, 1.0f, beat },
                    Case { "1/4 at host 240 BPM", 240.0, 2.0f, 0.0f, beat / 2 },
                    Case { "1/8 at host 60 BPM", 60.0, 4.0f, 0.0f, beat } })
    {
        TestPlayHead head;
        head.bpm = c.hostBpm;
        Rig rig (true, 512, c.hostBpm > 0.0 ? &head : nullptr);
        rig.set (ParamID::env1Div, c.division);
        rig.set (ParamID::srcType, c.source);
        rig.set (ParamID::rmbMix, 0.0f);
        rig.set (ParamID::mixLvl, 1.0f);

        // Kicks two beats apart, so each cycle ends well before the next kick.
        const auto out = rig.run ([] (int i) { return mono (i < 1000 ? 0.0f : kick ((i - 1000) % (2 * beat))); }, 4 * beat);
        // The processor's latency shifts everything the kick strip outputs.
        const int latency = rig.p.getLatencySamples();

        for (int k = 0; k < 2; ++k)
        {
            const int start = 1000 + k * 2 * beat + latency;
            // The rumble must sound between 30 % and 60 % of the cycle.
            const float during = peak (out, start + c.cycle * 3 / 10, start + c.cycle * 6 / 10);
            // From 75 % of the cycle plus 50 ms up to the next kick, it must be 60 dB below that
            // level.
            const float after = peak (out, start + c.cycle * 3 / 4 + 2400, std::min (start + 2 * beat, out.getNumSamples()));

            // The kick strip's DC blocker lets the last of the rumble die away over a few ms.
            EXPECT_GT (during, 0.01f) << c.name << ", kick " << k;
            EXPECT_LT (after, during * 1.0e-3f) << c.name << ", kick " << k;
        }

        // Clears the processor's pointer to the play head, a local of this iteration.
        rig.p.setPlayHead (nullptr);
    }
}

//==============================================================================
namespace
{
    /** Drives the engine module directly (no kick strip), one call per block. */
    struct EngineDriver
    {
        explicit EngineDriver (Rig& r) : rig (r) {}

        /** Processes the mono signal through the engine; returns the engine's output. */
        juce::AudioBuffer<float> run (const Signal& signal, int numSamples, int blockSize = 256, int offset = 0)
        {
            // The signal is written into out, and the engine processes it in place through an
            // AudioBlock over this block's samples.
            juce::AudioBuffer<float> out (2, numSamples);
            // One sidechain buffer, refilled and reused for every block.
            juce::AudioBuffer<float> side (1, blockSize);

            for (int start = 0; start < numSamples; start += blockSize)
            {
                const int n = std::min (blockSize, numSamples - start);

                for (int i = 0; i < n; ++i)
                {
                    const auto f = signal (offset + start + i);
                    out.setSample (0, start + i, f.left);
                    out.setSample (1, start + i, f.right);
                    side.setSample (0, i, f.side);
                }

                juce::dsp::AudioBlock<float> main (out.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
                juce::dsp::AudioBlock<float> sc (side.getArrayOfWritePointers(), 1, 0, (size_t) n);
                // Every block reports 120 BPM at position 0, with playing as set by the test.
                rig.engine().setTransport (120.0, 0.0, playing);
                rig.engine().process (main, sc);
            }

            return out;
        }

        Rig& rig;
        bool playing = false;
    };
}

TEST (RumbleEngine, DefaultQuarterAt120IsSilentAfterThreeQuartersOfTheCycle)
{
    // Kicks a whole cycle apart and the engine's own output, so the release to 0 at 75 %
    // and the 2 ms smoothing after it are all that is heard.
    for (float source : { 0.0f, 1.0f })
    {
        Rig rig;
        rig.set (ParamID::rmbMix, 0.0f);
        rig.set (ParamID::mixLvl, 1.0f);
        rig.set (ParamID::srcType, source);
        EngineDriver driver (rig);

        // Kicks two beats apart, as in the processor test, but measured on the engine's own
        // output.
        const auto out = driver.run ([] (int i) { return mono (i < 1000 ? 0.0f : kick ((i - 1000) % (2 * beat))); }, 4 * beat);

        for (int k = 0; k < 2; ++k)
        {
            const int start = 1000 + k * 2 * beat;
            // The early window runs from 50 ms to a quarter second after the kick.
            const float early = peak (out, start + 2400, start + beat / 2);
            EXPECT_GT (early, 0.01f);
            // From 75 % of the cycle plus 25 ms until the next kick, the output must be 100 dB
            // below the early peak.
            EXPECT_LT (peak (out, start + beat * 3 / 4 + 1200, start + 2 * beat), early * 1.0e-5f) << "source " << source << ", kick " << k;
        }
    }
}

TEST (RumbleEngine, VerbTailStartsAfterThePreDelayFreshForEveryKick)
{
    Rig rig;
    rig.set (ParamID::rmbMix, 0.0f);
    rig.set (ParamID::mixLvl, 1.0f);
    rig.set (ParamID::env1Div, 4.0f);   // "1/8": the gate closes before the next kick
    EngineDriver driver (rig);
    const Signal kicks = [] (int j) { return mono (kickOnBeats (j)); };

    int position = 0;

    for (int k = 0; k < 2; ++k)
    {
        // Find the trigger sample with one-sample blocks around the kick.
        const int kickStart = 1000 + k * beat;
        // Catches up to this kick's start in 256-sample blocks.
        driver.run (kicks, kickStart - position, 256, position);
        position = kickStart;

        const int before = rig.onsets();

        // One-sample blocks (for at most 10 samples) stop right after the sample where the trigger
        // fires.
        while (rig.onsets() == before && position < kickStart + 10)
            driver.run (kicks, 1, 1, position++);

        ASSERT_EQ (rig.onsets(), before + 1) << "kick " << k;

        // The 3 ms pre-delay (144 samples): the reverb hears nothing before it, and what it
        // held from the kick before was cleared when the gate closed (only the filters' last
        // breath of the previous rumble is left).
        const auto out = driver.run (kicks, 2400, 64, position);
        position += 2400;

        // The first 143 samples after the trigger must stay essentially silent, and sound must
        // follow from sample 144 on.
        EXPECT_LT (peak (out, 0, 144 - 1), 1.0e-9f) << "kick " << k;
        EXPECT_GT (peak (out, 144, 2400), 1.0e-3f) << "kick " << k;
    }
}

TEST (RumbleEngine, VerbTailStopsWhenTheGateCloses)
{
    // The analysis ring holds the rumble before the envelope amplitude: with the gate's reset
    // it falls silent after the cycle; with a cycle longer than the kick spacing it rings on.
    auto tailBeforeNextKick = [] (float division)
    {
        Rig rig;
        rig.set (ParamID::env1Div, division);
        // Turns the analysis ring on; it runs only while an editor is counted as open.
        rig.p.getTelemetry().editorsOpen = 1;

        float tail = 0.0f;

        rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 2 * beat, 0, [&] (int end)
        {
            // The last block before the second kick: the ring then covers 405 ms to 491 ms
            // after the first kick.
            if (end == (1000 + beat) / 512 * 512)
            {
                const auto& t = rig.p.getTelemetry();
                for (auto& s : t.analysisRing)
                    tail = std::max (tail, std::abs (s.load()));
            }
        });

        rig.p.getTelemetry().editorsOpen = 0;
        return tail;
    };

    // The ring left silent by the gated cycle must be at least 60 dB below the one still ringing.
    const float gated = tailBeforeNextKick (4.0f);   // "1/8": the gate closes at 270 ms
    const float ringing = tailBeforeNextKick (1.0f); // "1/2": still open
    EXPECT_GT (ringing, 1.0e-3f);
    EXPECT_LT (gated, ringing * 1.0e-3f);
}

TEST (RumbleEngine, NoiseModesSoundAndRepeatExactly)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        auto render = [mode]
        {
            Rig rig;
            rig.set (ParamID::srcType, 1.0f);
            rig.set (ParamID::nzMode, (float) mode);
            // Both renders build a new Rig, so every pass starts from the same state.
            return rumbleOnly (rig, 2 * beat);
        };

        const auto a = render();
        const auto b = render();

        EXPECT_GT (peak (a, 2000, beat), 1.0e-3f) << "mode " << mode;
        EXPECT_TRUE (identical (a, b)) << "mode " << mode;

        // Every kick restarts the same noise: the two rumbles of one run match too.
        double diff = 0.0, level = 0.0;

        // Compares the half beat after each of the two kicks sample by sample. The summed
        // difference must be under 5 % of the summed level.
        for (int i = 1000; i < 1000 + beat / 2; ++i)
        {
            diff += std::abs (a.getSample (0, i) - a.getSample (0, i + beat));
            level += std::abs (a.getSample (0, i));
        }

        EXPECT_LT (diff, level * 0.05) << "mode " << mode;
    }
}

TEST (RumbleEngine, VerbTypesRepeatExactly)
{
    for (int type = 0; type < 3; ++type)
    {
        auto render = [type]
        {
            Rig rig;
            rig.set (ParamID::verbType, (float) type);
            // At full width, the width processing is part of what must repeat exactly.
            rig.set (ParamID::rmbWidth, 1.0f);
            return rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 2 * beat);
        };

        EXPECT_TRUE (identical (render(), render())) << "type " << type;
    }
}

//==============================================================================
namespace
{
    /** Energy of a signal in a band, from one Hann-windowed FFT of 8192 samples. */
    double bandEnergy (const std::vector<float>& x, double loHz, double hiHz)
    {
        // 2^13 = 8192 samples. The buffer is twice that, as JUCE's frequency-only transform needs.
        constexpr int order = 13, size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> data (2 * size, 0.0f);

        for (int i = 0; i < size && i < (int) x.size(); ++i)
            data[(size_t) i] = x[(size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));

        fft.performFrequencyOnlyForwardTransform (data.data());

        double e = 0.0;

        for (int k = 1; k < size / 2; ++k)
        {
            // Bins are 48000 / 8192, about 5.86 Hz, apart. The 20 to 60 Hz band takes bins 4 to 10
            // (23.4 Hz to 58.6 Hz).
            const double hz = k * rate / size;

            if (hz >= loHz && hz < hiHz)
                e += (double) data[(size_t) k] * data[(size_t) k];
        }

        return e;
    }
}

TEST (RumbleEngine, WidthLeavesTheLowsMono)
{
    struct Case
    {
        const char* name;
        float source;
    };

    for (auto c : { Case { "verb", 0.0f }, Case { "noise", 1.0f } })
    {
        auto render = [&] (float width)
        {
            Rig rig;
            rig.set (ParamID::srcType, c.source);
            rig.set (ParamID::rmbWidth, width);
            rig.set (ParamID::nzStereo, width);
            // A high cutoff keeps energy up to 2 kHz, and "1/2" keeps the rumble sounding across
            // the whole window.
            rig.set (ParamID::fltCutoff, 3000.0f);
            rig.set (ParamID::env1Div, 1.0f);
            return rumbleOnly (rig, 2 * beat);
        };

        const auto narrow = render (0.0f);
        // At width 0 both channels must be bitwise equal.
        EXPECT_EQ (std::memcmp (narrow.getReadPointer (0), narrow.getReadPointer (1), sizeof (float) * (size_t) narrow.getNumSamples()), 0)
            << c.name << ": width 0 gives L = R";

        const auto wide = render (1.0f);
        std::vector<float> mid, side;

        // An 8192-sample window that starts 50 ms after the first kick.
        for (int i = 1000 + 2400; i < 1000 + 2400 + 8192; ++i)
        {
            mid.push_back ((wide.getSample (0, i) + wide.getSample (1, i)) * 0.5f);
            side.push_back ((wide.getSample (0, i) - wide.getSample (1, i)) * 0.5f);
        }

        const double lowRatio = bandEnergy (side, 20.0, 60.0) / bandEnergy (mid, 20.0, 60.0);
        const double highRatio = bandEnergy (side, 400.0, 2000.0) / bandEnergy (mid, 400.0, 2000.0);
        // Below 60 Hz the side must be 40 dB under the mid, while from 400 Hz to 2 kHz it must
        // stay within 20 dB of it.
        EXPECT_LT (lowRatio, 1.0e-4) << c.name;
        EXPECT_GT (highRatio, 1.0e-2) << c.name;
    }
}

//==============================================================================
namespace
{
    struct Levels
    {
        float suggestedDb, autoDb;
        juce::AudioBuffer<float> kickOut, rumbleOut;
    };

    /** Six kicks with automatic gain on; renders the kick and the rumble parts separately
        (the gain measures come before both mix factors, so the two runs agree on the gain). */
    Levels autoGainRun (int measure, float source = 0.0f)
    {
        // Two separate processors: part 0 keeps only the kick, part 1 only the rumble. The
        // telemetry values kept are those of the second run.
        Levels result;

        for (int part = 0; part < 2; ++part)
        {
            Rig rig;
            rig.set (ParamID::autoMeas, (float) measure);
            rig.set (ParamID::srcType, source);
            rig.set (ParamID::rmbMix, part == 0 ? 1.0f : 0.0f);
            rig.set (ParamID::mixLvl, part == 0 ? 0.0f : 1.0f);
            rig.set (ParamID::rmbAuto, 1.0f);

            // Six beats plus the 1000-sample lead-in holds all six kicks.
            auto out = rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 6 * beat + 1000);
            (part == 0 ? result.kickOut : result.rumbleOut) = std::move (out);
            result.suggestedDb = rig.p.getTelemetry().suggestedGainDb.load();
            result.autoDb = rig.p.getTelemetry().autoGainDb.load();
        }

        return result;
    }
}

TEST (RumbleEngine, AutomaticGainMatchesTheRumbleToTheKickPerMeasure)
{
    for (int measure = 0; measure < 3; ++measure)
    {
        auto r = autoGainRun (measure);

        EXPECT_NE (r.suggestedDb, 0.0f) << "measure " << measure;
        // The applied gain must sit within 0.5 dB of the suggestion.
        EXPECT_NEAR (r.autoDb, r.suggestedDb, 0.5f) << "measure " << measure;

        // Measured the same way on the output, the last kick and its rumble now match.
        AutoGain check;
        // A fresh AutoGain, fed the rendered output of the last kick's beat and measured the same
        // way.
        check.prepare (rate, 0.0f, false);
        const int from = 1000 + 5 * beat, to = from + beat;

        for (int i = from; i < to; ++i)
        {
            check.addKick (r.kickOut.getSample (0, i), r.kickOut.getSample (1, i));
            check.addRumble (r.rumbleOut.getSample (0, i), r.rumbleOut.getSample (1, i));
        }

        check.measureAtTrigger (measure, false);
        // A suggestion near 0 dB means the output kick and rumble already match by that measure.
        EXPECT_NEAR (check.getSuggestedDb(), 0.0f, 0.75f) << "measure " << measure;
    }
}

TEST (RumbleEngine, AutomaticGainRuleOverKicks)
{
    Rig rig;
    rig.set (ParamID::autoHoldDb, -5.0f);
    rig.set (ParamID::autoMeas, 0.0f);
    auto& t = rig.p.getTelemetry();
    const Signal kicks = [] (int i) { return mono (kickOnBeats (i)); };

    // Off: the hold value is in use, the suggestion still follows every kick.
    const int switchAt = (1000 + 2 * beat + 512) / 512 * 512;   // just after the third kick's onset
    rig.run (kicks, switchAt);
    // With automatic gain off, the applied gain is exactly the hold value.
    EXPECT_EQ (t.autoGainDb.load(), -5.0f);
    EXPECT_NE (t.suggestedGainDb.load(), 0.0f);

    // On: starts from the hold; every kick that moves the suggestion applies the rule.
    rig.set (ParamID::rmbAuto, 1.0f);
    float expected = -5.0f, lastSuggestion = t.suggestedGainDb.load();
    bool fresh = true;
    int changes = 0;

    // Mirrors the rule after every block. The first new suggestion is taken whole, and later ones
    // close half the gap when it exceeds 0.5 dB. With an expected value of -6 and a suggestion of
    // -8, the result is -7.
    rig.run (kicks, 4 * beat, switchAt, [&] (int)
    {
        const float suggestion = t.suggestedGainDb.load();

        if (! juce::exactlyEqual (suggestion, lastSuggestion))
        {
            if (fresh)
                expected = suggestion;
            else if (std::abs (suggestion - expected) > 0.5f)
                expected += (suggestion - expected) * 0.5f;

            fresh = false;
            lastSuggestion = suggestion;
            ++changes;

        }

        ASSERT_NEAR (t.autoGainDb.load(), expected, 1.0e-4f) << "after " << changes << " kicks";
    });

    // Starting just after the third kick, the remaining two beats and more must produce at least
    // three suggestion changes.
    EXPECT_GE (changes, 3);
    EXPECT_NEAR (t.autoGainDb.load(), t.suggestedGainDb.load(), 0.5f);
}

TEST (RumbleEngine, HoldAndKickTrimScaleTheirParts)
{
    auto render = [] (float holdDb, float trimDb)
    {
        Rig rig;
        rig.set (ParamID::autoHoldDb, holdDb);
        rig.set (ParamID::kickTrim, trimDb);
        rig.set (ParamID::mixLvl, 1.0f);
        return rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 2 * beat);
    };

    const auto reference = render (0.0f, 0.0f);
    // Each part is cut by 6 dB in its own render, so its ratio to the reference should be
    // 10^(-6/20), about 0.501.
    const auto held = render (-6.0f, 0.0f);
    const auto trimmed = render (0.0f, -6.0f);

    // The kick alone sounds before the reverb's 3 ms pre-delay has passed.
    const double kickRatio = std::sqrt (meanSquare (trimmed, 0, 1000, 1100) / meanSquare (reference, 0, 1000, 1100));
    EXPECT_NEAR (kickRatio, std::pow (10.0, -6.0 / 20.0), 1.0e-3);

    // The rumble past the kick scales with the hold.
    const int from = 1000 + 6000, to = 1000 + 12000;
    const double rumbleRatio = std::sqrt (meanSquare (held, 0, from, to) / meanSquare (reference, 0, from, to));
    EXPECT_NEAR (rumbleRatio, std::pow (10.0, -6.0 / 20.0), 1.0e-3);
}

TEST (RumbleEngine, KickInputMetersFollowTheTrim)
{
    Rig rig;
    auto& t = rig.p.getTelemetry();
    rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 2000);
    const float held = t.kickInPeak.load();
    // After 2000 samples the first kick has peaked, and the held input peak sits near its
    // amplitude.
    EXPECT_NEAR (held, kickAmplitude, 0.05f);

    // Silence: the hold stays for about a second, then falls back to the block level.
    rig.set (ParamID::kickTrim, -6.0f);
    rig.run ([] (int) { return mono (0.0f); }, 512);
    // During the hold, the trim change still scales the held peak, while the block level of
    // silence is zero.
    EXPECT_NEAR (t.kickInPeak.load(), held * std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f);
    EXPECT_EQ (t.kickInLevel.load(), 0.0f);

    // Over a second more of silence the hold runs out and the peak falls to the block level, zero.
    rig.run ([] (int) { return mono (0.0f); }, (int) rate + 1024);
    EXPECT_EQ (t.kickInPeak.load(), 0.0f);
}

//==============================================================================
TEST (RumbleEngine, ShapeParametersRebuildBothEnvelopes)
{
    Rig rig;
    auto* e0 = rig.engine().getEnvelope (0);
    auto* e1 = rig.engine().getEnvelope (1);

    rig.run ([] (int) { return mono (0.0f); }, 512);
    // Default shape: four points, with attack 0.05, and envelope 1's last point at 0.05 + 0.2 +
    // 0.5 = 0.75.
    EXPECT_EQ (e0->pointCount.load(), 4);
    EXPECT_FLOAT_EQ (e0->points[1].x.load(), 0.05f);
    EXPECT_FLOAT_EQ (e1->points[3].x.load(), 0.75f);

    e0->dirty = 2;   // the editor took the shape
    rig.run ([] (int) { return mono (0.0f); }, 512);
    EXPECT_EQ (e0->dirty.load(), 2) << "unchanged parameters leave the shape alone";

    rig.set (ParamID::envCurve, 0.5f);
    rig.run ([] (int) { return mono (0.0f); }, 512);
    // Changing a shape parameter rebuilds the shape and sets dirty back to 1.
    EXPECT_EQ (e0->dirty.load(), 1);
    EXPECT_FLOAT_EQ (e1->points[0].bias.load(), 0.725f);
}

TEST (RumbleEngine, ApplyAhrShapes)
{
    struct Case
    {
        const char* name;
        float start, attack, hold, release, curve;
        std::vector<float> xs;
    };

    const std::vector<Case> cases {
        { "defaults", 0.0f, 0.05f, 0.2f, 0.5f, 0.0f, { 0.0f, 0.05f, 0.25f, 0.75f } },
        { "start 0.2", 0.2f, 0.05f, 0.2f, 0.5f, 0.0f, { 0.0f, 0.2f, 0.25f, 0.45f, 0.95f } },
        { "start below 1/128", 0.005f, 0.05f, 0.2f, 0.5f, 0.0f, { 0.0f, 0.055f, 0.255f, 0.755f } },
        { "attack 0", 0.2f, 0.0f, 0.2f, 0.5f, 0.0f, { 0.0f, 0.2f, 0.2078125f, 0.4078125f, 0.9078125f } },
        { "everything at its end", 0.5f, 0.5f, 1.0f, 1.0f, 0.0f, { 0.0f, 0.5f, 0.9765625f, 0.984375f, 0.9921875f } },
        { "negative start", -0.3f, 0.0f, 0.0f, 0.0f, 0.0f, { 0.0f, 0.0078125f, 0.015625f, 0.0234375f } },
    };

    for (const auto& c : cases)
    {
        ModEnvelope e;
        e.dirty = 2;
        RumbleEngine::applyAhr (e, c.start, c.attack, c.hold, c.release, c.curve);

        ASSERT_EQ (e.pointCount.load(), (int) c.xs.size()) << c.name;
        EXPECT_EQ (e.dirty.load(), 1);

        for (size_t i = 0; i < c.xs.size(); ++i)
        {
            EXPECT_NEAR (e.points[i].x.load(), c.xs[i], 1e-6f) << c.name << " point " << i;
            EXPECT_TRUE (e.points[i].used.load());
        }

        // The slot just past the last point must be marked unused.
        EXPECT_FALSE (e.points[c.xs.size()].used.load()) << c.name;

        // The peak is held at 1 and the shape ends at 0.
        const auto n = c.xs.size();
        EXPECT_EQ (e.points[n - 3].y.load(), 1.0f);
        EXPECT_EQ (e.points[n - 2].y.load(), 1.0f);
        EXPECT_EQ (e.points[n - 1].y.load(), 0.0f);
    }

    ModEnvelope e;
    // A curve of 1 gives biases of 0.95 and 0.05; an out-of-range -5 gives 0.0001 and 0.9999.
    RumbleEngine::applyAhr (e, 0.0f, 0.05f, 0.2f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ (e.points[0].bias.load(), 0.95f);
    EXPECT_FLOAT_EQ (e.points[2].bias.load(), 0.05f);

    RumbleEngine::applyAhr (e, 0.0f, 0.05f, 0.2f, 0.5f, -5.0f);
    EXPECT_FLOAT_EQ (e.points[0].bias.load(), 0.0001f);
    EXPECT_FLOAT_EQ (e.points[2].bias.load(), 0.9999f);
}

//==============================================================================
TEST (RumbleEngine, MetersDescribeTheBlock)
{
    Rig rig;
    rig.set (ParamID::rmbMix, 0.5f);
    rig.set (ParamID::kickTrim, -6.0f);
    EngineDriver driver (rig);
    auto& t = rig.p.getTelemetry();

    // Left carries the kick, right half of it: the detector hears the mean.
    const Signal signal = [] (int i) { const float k = kickOnBeats (i); return Frame { k, 0.5f * k, 0.0f }; };
    // Three warm-up blocks, then one 512-sample block from sample 1536 whose meters are checked.
    driver.run (signal, 1536, 512);
    const auto out = driver.run (signal, 512, 512, 1536);

    float inputPeak = 0.0f;

    for (int i = 1536; i < 2048; ++i)
        inputPeak = std::max (inputPeak, std::abs (kickOnBeats (i)));

    const float trim = std::pow (10.0f, -6.0f / 20.0f);
    // The key level is the peak of the mean of the two channels, 0.75 of the left peak.
    EXPECT_NEAR (t.keyLevel.load(), 0.75f * inputPeak, 1.0e-6f);
    EXPECT_NEAR (t.kickInLevel.load(), trim * inputPeak, 1.0e-6f);
    // kickLevel is half of kickInLevel in this setting.
    EXPECT_NEAR (t.kickLevel.load(), 0.5f * trim * inputPeak, 1.0e-6f);
    EXPECT_GT (t.laneLevel.load(), 0.0f);
    EXPECT_LE (t.laneLevel.load(), peak (out, 0, 512) + t.kickLevel.load());
    // Automatic gain is off in the Rig, so no gain is applied.
    EXPECT_EQ (t.autoGainDb.load(), 0.0f);
}

TEST (RumbleEngine, RingsRunOnlyWhileAnEditorIsOpen)
{
    Rig rig;
    auto& t = rig.p.getTelemetry();
    const Signal kicks = [] (int i) { return mono (kickOnBeats (i)); };

    // With no editor open the rings do not count samples, but onsets and meters still update.
    rig.run (kicks, 4096);
    EXPECT_EQ (t.analysisCount.load(), 0u);
    EXPECT_EQ (t.scopeCount.load(), 0u);
    EXPECT_EQ (t.onsetCount.load(), 1);   // meters still run
    EXPECT_GT (t.kickLevel.load(), 0.0f);

    t.editorsOpen = 1;
    rig.run (kicks, 4096, 4096);
    // With an editor open, the analysis ring counts every processed sample.
    EXPECT_EQ (t.analysisCount.load(), 4096u);
    EXPECT_EQ (t.scopeCount.load(), 0u) << "no scope reader";

    t.scopeReaders = 1;
    rig.run (kicks, 12500, 8192);
    EXPECT_EQ (t.analysisCount.load(), 4096u + 12500u);
    // 12500 samples at 125 samples per column give 100 scope columns.
    EXPECT_NEAR ((double) t.scopeCount.load(), 100.0, 1.0);   // 125 samples a column at 120 BPM

    t.editorsOpen = 0;
    t.scopeReaders = 0;
}

TEST (RumbleEngine, ProcessDoesNotAllocate)
{
    Rig rig;
    auto& engine = rig.engine();
    rig.p.getTelemetry().editorsOpen = 1;
    rig.p.getTelemetry().scopeReaders = 1;

    // Buffers are allocated before any allocation scope begins.
    juce::AudioBuffer<float> main (2, 256), side (1, 256);
    int position = 0;

    auto runBeat = [&]
    {
        // 24000 / 256 gives 93 full blocks per call; position keeps running across calls.
        for (int block = 0; block < beat / 256; ++block)
        {
            for (int i = 0; i < 256; ++i)
            {
                const float k = kickOnBeats (position + i);
                main.setSample (0, i, k);
                main.setSample (1, i, k);
                side.setSample (0, i, k);
            }

            position += 256;
            juce::dsp::AudioBlock<float> m (main), s (side);
            // The ppq position advances with the samples, and the transport is always playing.
            engine.setTransport (120.0, position / (double) beat, true);
            engine.process (m, s);
        }
    };

    struct Setting
    {
        const char* id;
        float value;
    };

    // The groups accumulate: each adds its settings on top of the earlier ones, then one beat runs
    // inside a fresh allocation scope.
    const std::vector<std::vector<Setting>> settings {
        {},
        { { ParamID::verbType, 1.0f }, { ParamID::fltChar, 1.0f }, { ParamID::rmbAuto, 1.0f } },
        { { ParamID::verbType, 2.0f }, { ParamID::fltChar, 2.0f }, { ParamID::env2Depth, 1.0f }, { ParamID::trigSource, 1.0f } },
        { { ParamID::srcType, 1.0f }, { ParamID::nzMode, 1.0f }, { ParamID::fltDrive, 0.7f }, { ParamID::envCurve, 0.3f } },
        { { ParamID::nzMode, 2.0f }, { ParamID::kickTrim, -3.0f }, { ParamID::autoMeas, 1.0f }, { ParamID::nzStereo, 1.0f } },
    };

    for (const auto& setting : settings)
    {
        for (auto [id, value] : setting)
            rig.set (id, value);

        AllocationCounter::Scope scope;
        runBeat();
        EXPECT_TRUE (scope.clean()) << "after setting " << (setting.empty() ? "nothing" : setting[0].id);
    }

    rig.p.getTelemetry().editorsOpen = 0;
    rig.p.getTelemetry().scopeReaders = 0;
}

TEST (RumbleEngine, NonFiniteParameterValuesReadAsTheirFallbacks)
{
    struct Case
    {
        const char* id;
        float fallback;
    };

    const Case cases[] = { { ParamID::envThresh, -28.0f }, { ParamID::fltCutoff, 400.0f }, { ParamID::envAtk, 0.05f },
                           { ParamID::rmbMix, 1.0f }, { ParamID::mixLvl, 1.0f }, { ParamID::verbType, 0.0f },
                           { ParamID::env1Div, 2.0f }, { ParamID::rmbSize, 0.8f }, { ParamID::kickTrim, 0.0f },
                           { ParamID::fltLoCut, 20.0f } };

    auto render = [] (const char* id, float value)
    {
        Rig rig;
        // Stores straight into the raw atomic, past the parameter's range, so NaN and infinity
        // reach the engine as they are.
        rig.p.getValueTreeState().getRawParameterValue (id)->store (value);
        return rig.run ([] (int i) { return mono (kickOnBeats (i)); }, 2 * beat);
    };

    for (auto c : cases)
    {
        const auto reference = render (c.id, c.fallback);

        // Both a NaN and an infinity must give bit-for-bit the same audio as storing the fallback
        // itself.
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
            EXPECT_TRUE (identical (reference, render (c.id, bad))) << c.id << " = " << bad;
    }
}

TEST (RumbleEngine, EmptyAndMonoBlocks)
{
    Rig rig;
    auto& engine = rig.engine();
    auto& t = rig.p.getTelemetry();

    juce::AudioBuffer<float> buffer (1, 512);
    juce::dsp::AudioBlock<float> empty;

    // A known value, so a change made by the empty block would show.
    t.keyLevel = 0.5f;
    juce::dsp::AudioBlock<float> none (buffer.getArrayOfWritePointers(), 1, 0, 0);
    // A zero-length main block with an empty sidechain block.
    engine.process (none, empty);
    EXPECT_EQ (t.keyLevel.load(), 0.5f) << "an empty block touches nothing";

    // A mono main block runs on its one channel.
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, kickOnBeats (block * 512 + i));

        juce::dsp::AudioBlock<float> main (buffer);
        engine.process (main, empty);

        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }

    EXPECT_EQ (t.onsetCount.load(), 1);
    EXPECT_GT (t.laneLevel.load(), 0.0f);
}

TEST (RumbleEngine, TransportStartRestartsTheSoundPath)
{
    Rig rig;
    rig.set (ParamID::rmbMix, 0.0f);
    // Division 0 gives a cycle long enough that the tail still sounds when playback starts.
    rig.set (ParamID::env1Div, 0.0f);   // a long cycle keeps the tail sounding
    EngineDriver driver (rig);
    // Only the first kick; the input is silent from sample 6000 on.
    const Signal kicks = [] (int i) { return mono (i < 6000 ? kickOnBeats (i) : 0.0f); };

    driver.run (kicks, 6000);
    EXPECT_GT (peak (driver.run (kicks, 512, 256, 6000), 0, 512), 1.0e-3f);

    // The change from stopped to playing is a transport start. It must cut the output to exact
    // zero and leave envelope 0 at phase 1.
    driver.playing = true;
    const auto after = driver.run (kicks, 512, 256, 6512);
    EXPECT_EQ (peak (after, 0, 512), 0.0f);
    EXPECT_EQ (rig.engine().getEnvelope (0)->phase.load(), 1.0f);
}

TEST (RumbleEngine, OtherSampleRatesKeepTheBeat)
{
    for (double sampleRate : { 44100.0, 96000.0 })
    {
        for (float source : { 0.0f, 1.0f })
        {
            // A block size of 480, which does not divide the one-second spacing of the kicks at
            // 44.1 kHz.
            Rig rig (true, 480, nullptr, sampleRate);
            rig.set (ParamID::srcType, source);
            rig.set (ParamID::rmbMix, 0.0f);
            rig.set (ParamID::mixLvl, 1.0f);

            // Kicks one second apart at this rate; "1/4" at 120 BPM lasts half a second.
            const int second = (int) sampleRate;
            // The kick's sample index is rescaled to 48 kHz, so at any rate it lasts as long in
            // time and repeats every second.
            const auto out = rig.run ([=] (int i) { return mono (kick ((int) ((i % second) * rate / sampleRate))); }, 2 * second);

            EXPECT_EQ (rig.onsets(), 2) << sampleRate;

            for (int k = 0; k < 2; ++k)
            {
                const int start = k * second + rig.p.getLatencySamples();
                // The window from 0.1 s to 0.25 s lies inside the half-second cycle.
                const float during = peak (out, start + second / 10, start + second / 4);
                EXPECT_GT (during, 0.01f) << sampleRate << " source " << source;
                // From 3/8 s (75 % of the half-second cycle) plus 50 ms to the next kick, the
                // output must be 60 dB below that window.
                EXPECT_LT (peak (out, start + second * 3 / 8 + second / 20, start + second), during * 1.0e-3f)
                    << sampleRate << " source " << source;
            }
        }
    }
}
