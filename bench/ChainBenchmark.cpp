// Processing cost of the signal chain at 48 kHz with a synthetic stereo kick at 120 BPM.
//
//   DrumvaneVoveBench            one-factor-at-a-time matrix around the default preset
//   DrumvaneVoveBench --full     the whole cross product (slow)
//   DrumvaneVoveBench --seconds N   audio seconds measured per row (default 4)
//   DrumvaneVoveBench --rows N      only the first N rows (for profiling the default row)
//   DrumvaneVoveBench --no-reference   skip the reference chain (for profiling)
//
// Each row prints nanoseconds per stereo sample, the real-time factor (seconds of audio per
// second of one core) and the worst block as a share of its period. A reference chain built from
// JUCE's own dsp::Reverb and 8x dsp::Oversampling runs in the same process, so the ratio column
// stays comparable on a noisy machine.

#include "DrumvaneVoveAudioProcessor.h"
#include "ParamID.h"

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double bpm = 120.0;

    struct Figures
    {
        double nsPerSample = 0.0;
        double realTimeFactor = 0.0;
        double worstBlockShare = 0.0;
    };

    /** A pitch-dropping sine burst every beat, -3 dBFS, with a gain for driving the clipper. */
    class KickSource
    {
    public:
        explicit KickSource (float gain) : level (0.7079f * gain) {}

        void fill (juce::AudioBuffer<float>& b)
        {
            const int period = (int) (sampleRate * 60.0 / bpm);

            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = (double) (position % period) / sampleRate;
                const double freq = 50.0 + 150.0 * std::exp (-t * 30.0);
                phase += juce::MathConstants<double>::twoPi * freq / sampleRate;
                const float v = level * (float) (std::sin (phase) * std::exp (-t * 8.0));

                for (int c = 0; c < b.getNumChannels(); ++c)
                    b.setSample (c, i, c < 2 ? v : 0.0f);

                ++position;
            }
        }

    private:
        float level;
        long long position = 0;
        double phase = 0.0;
    };

    template <typename ProcessFn>
    Figures measure (int blockSize, double seconds, float kickGain, int channels, ProcessFn&& process)
    {
        KickSource kick (kickGain);
        juce::AudioBuffer<float> buffer (channels, blockSize);

        // Warm-up: one second, so tails, smoothers and caches settle.
        for (int done = 0; done < (int) sampleRate; done += blockSize)
        {
            kick.fill (buffer);
            process (buffer);
        }

        const int blocks = juce::jmax (1, (int) (seconds * sampleRate / blockSize));
        const double period = blockSize / sampleRate;
        double total = 0.0, worst = 0.0;

        for (int n = 0; n < blocks; ++n)
        {
            kick.fill (buffer);
            const auto start = std::chrono::steady_clock::now();
            process (buffer);
            const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            total += elapsed;
            worst = juce::jmax (worst, elapsed);
        }

        const double samples = (double) blocks * blockSize;
        return { 1.0e9 * total / samples, samples / sampleRate / total, worst / period };
    }

    struct Row
    {
        int source;     // 0..2 Modal, Wall, Bloom; 3..5 Classic, Grit, Rubble
        int character;  // Clean, Comb, Dirty
        float drive;
        int oversampling;  // 0..3: 1x..8x
        bool clipHard;
        int blockSize;
    };

    const char* sourceNames[] = { "Modal", "Wall", "Bloom", "Classic", "Grit", "Rubble" };
    const char* characterNames[] = { "Clean", "Comb", "Dirty" };

    void setParam (DrumvaneVoveAudioProcessor& p, const char* id, float plain)
    {
        if (auto* r = p.getValueTreeState().getParameter (id))
            r->setValueNotifyingHost (r->convertTo0to1 (plain));
    }

    Figures runPlugin (const Row& row, double seconds)
    {
        DrumvaneVoveAudioProcessor p;
        setParam (p, ParamID::srcType, row.source < 3 ? 0.0f : 1.0f);
        setParam (p, ParamID::verbType, (float) (row.source % 3));
        setParam (p, ParamID::nzMode, (float) (row.source % 3));
        setParam (p, ParamID::fltChar, (float) row.character);
        setParam (p, ParamID::fltDrive, row.drive);
        setParam (p, ParamID::kickClipOs, (float) row.oversampling);
        setParam (p, ParamID::kickClipOn, 1.0f);
        setParam (p, ParamID::kickClipCeil, row.clipHard ? -12.0f : 0.0f);
        setParam (p, ParamID::kickOut, row.clipHard ? 12.0f : -12.0f);
        p.prepareToPlay (sampleRate, row.blockSize);

        juce::MidiBuffer midi;
        return measure (row.blockSize, seconds, row.clipHard ? 2.0f : 0.5f, 3,
                        [&] (juce::AudioBuffer<float>& b) { p.processBlock (b, midi); });
    }

    /** JUCE's own reverb and an 8x oversampled tanh clipper: a yardstick on the same machine. */
    Figures runReference (int blockSize, double seconds)
    {
        juce::dsp::Reverb reverb;
        juce::dsp::Oversampling<float> oversampling (2, 3, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true);
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
        reverb.prepare (spec);
        oversampling.initProcessing ((size_t) blockSize);

        return measure (blockSize, seconds, 1.0f, 2, [&] (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
            auto up = oversampling.processSamplesUp (block);

            for (size_t c = 0; c < up.getNumChannels(); ++c)
            {
                auto* d = up.getChannelPointer (c);
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                    d[i] = std::tanh (d[i]);
            }

            oversampling.processSamplesDown (block);
        });
    }

    std::vector<Row> compactMatrix()
    {
        const Row base { 0, 0, 0.0f, 3, false, 256 };
        std::vector<Row> rows { base };

        for (int s = 1; s < 6; ++s)        { auto r = base; r.source = s; rows.push_back (r); }
        for (int c = 1; c < 3; ++c)        { auto r = base; r.character = c; rows.push_back (r); }
        { auto r = base; r.drive = 0.5f; rows.push_back (r); }

        for (int os = 0; os < 4; ++os)
            for (bool hard : { false, true })
                if (os != 3 || hard) { auto r = base; r.oversampling = os; r.clipHard = hard; rows.push_back (r); }

        for (int bs : { 64, 1024 })        { auto r = base; r.blockSize = bs; rows.push_back (r); }

        // The heaviest corner: noise with a driven dirty filter into a hard-driven 8x clipper.
        rows.push_back ({ 5, 2, 0.5f, 3, true, 64 });
        return rows;
    }

    std::vector<Row> fullMatrix()
    {
        std::vector<Row> rows;
        for (int s = 0; s < 6; ++s)
            for (int c = 0; c < 3; ++c)
                for (float d : { 0.0f, 0.5f })
                    for (int os = 0; os < 4; ++os)
                        for (bool hard : { false, true })
                            for (int bs : { 64, 256, 1024 })
                                rows.push_back ({ s, c, d, os, hard, bs });
        return rows;
    }
}

int main (int argc, char** argv)
{
    bool full = false;
    double seconds = 4.0;
    size_t rowLimit = 0;
    bool reference = true;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--full")
            full = true;
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::jmax (0.1, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--no-reference")
            reference = false;
        else if (arg == "--rows" && i + 1 < argc)
            rowLimit = (size_t) juce::jmax (1, juce::String (argv[++i]).getIntValue());
    }

    // The processor's preset library creates its folders on first start: keep them out of the
    // real user folders.
    auto home = juce::File::createTempFile ("drumvane-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::ScopedNoDenormals noDenormals;

    std::printf ("%-8s %-6s %5s %4s %-6s %6s | %9s %8s %8s | %6s\n",
                 "source", "char", "drive", "os", "clip", "block", "ns/smp", "RTF", "worst%", "xRef");

    auto rows = full ? fullMatrix() : compactMatrix();

    if (rowLimit > 0 && rowLimit < rows.size())
        rows.resize (rowLimit);
    double referenceNs[3] = { 1.0, 1.0, 1.0 };

    if (reference)
        for (int i = 0; i < 3; ++i)
            referenceNs[i] = runReference (i == 0 ? 64 : (i == 1 ? 256 : 1024), seconds).nsPerSample;

    double worstRow = 0.0, worstShare = 0.0;

    for (const auto& row : rows)
    {
        const auto f = runPlugin (row, seconds);
        const int refIndex = row.blockSize == 64 ? 0 : (row.blockSize == 256 ? 1 : 2);
        worstRow = juce::jmax (worstRow, f.nsPerSample);
        worstShare = juce::jmax (worstShare, f.worstBlockShare);

        std::printf ("%-8s %-6s %5.2f %3dx %-6s %6d | %9.1f %8.1f %7.2f%% | %6.2f\n",
                     sourceNames[row.source], characterNames[row.character], row.drive,
                     1 << row.oversampling, row.clipHard ? "hard" : "idle", row.blockSize,
                     f.nsPerSample, f.realTimeFactor, 100.0 * f.worstBlockShare,
                     f.nsPerSample / referenceNs[refIndex]);
        std::fflush (stdout);
    }

    std::printf ("\nreference (dsp::Reverb + 8x dsp::Oversampling + tanh): %.1f / %.1f / %.1f ns per stereo sample at blocks 64 / 256 / 1024\n",
                 referenceNs[0], referenceNs[1], referenceNs[2]);
    std::printf ("worst row: %.1f ns per stereo sample; worst block: %.2f%% of its period\n", worstRow, 100.0 * worstShare);

    home.deleteRecursively();
    return 0;
}
