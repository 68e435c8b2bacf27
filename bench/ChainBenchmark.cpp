// Processing cost of the signal chain at 48 kHz with a synthetic stereo kick at 120 BPM.
//
//   DrumvaneVoveBench            one-factor-at-a-time matrix around the default preset
//   DrumvaneVoveBench --full     the whole cross product (slow)
//   DrumvaneVoveBench --seconds N   audio seconds measured per row (default 4)
//   DrumvaneVoveBench --rows N      only the first N rows (for profiling the default row)
//   DrumvaneVoveBench --row N       only row N, counted from 0 (for profiling another row)
//   DrumvaneVoveBench --no-reference   skip the reference chain (for profiling)
//   DrumvaneVoveBench --checksum    no timing: each row's output over a fixed stretch of audio as
//                                   a hash of its bits, its energy and its peak
//   DrumvaneVoveBench --checksum --save FILE      also keep that output in FILE
//   DrumvaneVoveBench --checksum --against FILE   also the largest difference from FILE's output
//
// Each row prints nanoseconds per stereo sample, the real-time factor (seconds of audio per
// second of one core) and the worst block as a share of its period, once by the wall clock and
// once by the thread's own CPU time (cpu%: blind to the time the scheduler gave to other
// programs, so it shows the chain's own spikes on a busy machine). A reference chain built from
// JUCE's own dsp::Reverb and 8x dsp::Oversampling runs in the same process, so the ratio column
// stays comparable on a noisy machine.

#include "DrumvaneVoveAudioProcessor.h"
#include "ParamID.h"

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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
        double worstCpuShare = 0.0;
    };

    /** CPU time this thread has used, in seconds (the wall clock where there is no such clock). */
    double threadCpuSeconds()
    {
       #if defined (CLOCK_THREAD_CPUTIME_ID)
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
       #else
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
       #endif
    }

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
        double total = 0.0, worst = 0.0, worstCpu = 0.0;

        for (int n = 0; n < blocks; ++n)
        {
            kick.fill (buffer);
            const double cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            process (buffer);
            const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            const double cpu = threadCpuSeconds() - cpuStart;
            total += elapsed;
            worst = juce::jmax (worst, elapsed);
            worstCpu = juce::jmax (worstCpu, cpu);
        }

        const double samples = (double) blocks * blockSize;
        return { 1.0e9 * total / samples, samples / sampleRate / total, worst / period, worstCpu / period };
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

    /** Output of one row over a fixed stretch, for telling whether a change alters the sound. */
    struct Checksum
    {
        std::uint64_t hash = 14695981039346656037ull;   // FNV-1a over the output's float bits
        double energy = 0.0;                             // sum of squares, both channels
        float peak = 0.0f;
        std::vector<float> samples;                      // channel 0 and 1 interleaved
    };

    constexpr double checksumSeconds = 3.0;

    void applyRow (DrumvaneVoveAudioProcessor& p, const Row& row)
    {
        setParam (p, ParamID::srcType, row.source < 3 ? 0.0f : 1.0f);
        setParam (p, ParamID::verbType, (float) (row.source % 3));
        setParam (p, ParamID::nzMode, (float) (row.source % 3));
        setParam (p, ParamID::fltChar, (float) row.character);
        setParam (p, ParamID::fltDrive, row.drive);
        setParam (p, ParamID::kickClipOs, (float) row.oversampling);
        setParam (p, ParamID::kickClipOn, 1.0f);
        setParam (p, ParamID::kickClipCeil, row.clipHard ? -12.0f : 0.0f);
        setParam (p, ParamID::kickOut, row.clipHard ? 12.0f : -12.0f);
    }

    Checksum runChecksum (const Row& row)
    {
        DrumvaneVoveAudioProcessor p;
        applyRow (p, row);
        p.prepareToPlay (sampleRate, row.blockSize);

        KickSource kick (row.clipHard ? 2.0f : 0.5f);
        juce::AudioBuffer<float> buffer (3, row.blockSize);
        juce::MidiBuffer midi;
        Checksum sum;

        const int blocks = (int) (checksumSeconds * sampleRate) / row.blockSize;
        sum.samples.reserve ((size_t) (2 * blocks * row.blockSize));

        for (int n = 0; n < blocks; ++n)
        {
            kick.fill (buffer);
            p.processBlock (buffer, midi);

            for (int i = 0; i < row.blockSize; ++i)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const float v = buffer.getSample (c, i);
                    std::uint32_t bits;
                    std::memcpy (&bits, &v, sizeof (bits));

                    for (int b = 0; b < 4; ++b)
                    {
                        sum.hash ^= (bits >> (8 * b)) & 0xffu;
                        sum.hash *= 1099511628211ull;
                    }

                    sum.energy += (double) v * (double) v;
                    sum.peak = juce::jmax (sum.peak, std::abs (v));
                    sum.samples.push_back (v);
                }
            }
        }

        return sum;
    }

    Figures runPlugin (const Row& row, double seconds)
    {
        DrumvaneVoveAudioProcessor p;
        applyRow (p, row);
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

/** Prints each row's checksum; keeps the outputs in saveFile and compares them with againstFile
    when those are given. Returns 1 when a compared row has no stored output to compare with. */
static int printChecksums (std::vector<Row> rows, size_t rowLimit, const juce::File& saveFile, const juce::File& againstFile)
{
    if (rowLimit > 0 && rowLimit < rows.size())
        rows.resize (rowLimit);

    std::unique_ptr<juce::FileInputStream> against;
    std::unique_ptr<juce::FileOutputStream> save;

    if (againstFile != juce::File())
    {
        against = againstFile.createInputStream();

        if (against == nullptr)
        {
            std::fprintf (stderr, "cannot read %s\n", againstFile.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    if (saveFile != juce::File())
    {
        saveFile.deleteFile();
        save = saveFile.createOutputStream();

        if (save == nullptr)
        {
            std::fprintf (stderr, "cannot write %s\n", saveFile.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    std::printf ("%-8s %-6s %5s %4s %-6s %6s | %-16s %14s %10s", "source", "char", "drive", "os", "clip", "block",
                 "hash", "energy", "peak");
    std::printf (against != nullptr ? " | %11s %8s\n" : "\n", "max |diff|", "diff dB");

    int result = 0;

    for (const auto& row : rows)
    {
        const auto sum = runChecksum (row);

        std::printf ("%-8s %-6s %5.2f %3dx %-6s %6d | %016llx %14.6f %10.7f",
                     sourceNames[row.source], characterNames[row.character], row.drive,
                     1 << row.oversampling, row.clipHard ? "hard" : "idle", row.blockSize,
                     (unsigned long long) sum.hash, sum.energy, (double) sum.peak);

        if (save != nullptr)
        {
            save->writeInt ((int) sum.samples.size());
            save->write (sum.samples.data(), sum.samples.size() * sizeof (float));
        }

        if (against != nullptr)
        {
            const auto count = (size_t) against->readInt();
            std::vector<float> stored (count);

            if (count != sum.samples.size()
                || against->read (stored.data(), (int) (count * sizeof (float))) != (int) (count * sizeof (float)))
            {
                std::printf (" | no stored output for this row\n");
                result = 1;
                continue;
            }

            float worst = 0.0f;

            for (size_t i = 0; i < count; ++i)
                worst = juce::jmax (worst, std::abs (stored[i] - sum.samples[i]));

            std::printf (" | %11.3g %8.1f", (double) worst,
                         worst > 0.0f ? 20.0 * std::log10 ((double) worst / juce::jmax (1.0e-30, (double) sum.peak)) : -999.0);
        }

        std::printf ("\n");
        std::fflush (stdout);
    }

    return result;
}

int main (int argc, char** argv)
{
    bool full = false;
    double seconds = 4.0;
    size_t rowLimit = 0;
    int onlyRow = -1;
    bool reference = true;
    bool checksum = false;
    juce::File saveFile, againstFile;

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
        else if (arg == "--row" && i + 1 < argc)
            onlyRow = juce::jmax (0, juce::String (argv[++i]).getIntValue());
        else if (arg == "--checksum")
            checksum = true;
        else if (arg == "--save" && i + 1 < argc)
            saveFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--against" && i + 1 < argc)
            againstFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
    }

    // The processor's preset library creates its folders on first start: keep them out of the
    // real user folders.
    auto home = juce::File::createTempFile ("drumvane-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::ScopedNoDenormals noDenormals;

    auto rows = full ? fullMatrix() : compactMatrix();

    if (onlyRow >= 0)
        rows = { rows[(size_t) juce::jmin (onlyRow, (int) rows.size() - 1)] };

    if (checksum)
    {
        const int result = printChecksums (rows, rowLimit, saveFile, againstFile);
        home.deleteRecursively();
        return result;
    }

    std::printf ("%-8s %-6s %5s %4s %-6s %6s | %9s %8s %8s %8s | %6s\n",
                 "source", "char", "drive", "os", "clip", "block", "ns/smp", "RTF", "worst%", "cpu%", "xRef");

    if (rowLimit > 0 && rowLimit < rows.size())
        rows.resize (rowLimit);

    double referenceNs[3] = { 1.0, 1.0, 1.0 };

    if (reference)
        for (int i = 0; i < 3; ++i)
            referenceNs[i] = runReference (i == 0 ? 64 : (i == 1 ? 256 : 1024), seconds).nsPerSample;

    double worstRow = 0.0, worstShare = 0.0, worstCpuShare = 0.0;

    for (const auto& row : rows)
    {
        const auto f = runPlugin (row, seconds);
        const int refIndex = row.blockSize == 64 ? 0 : (row.blockSize == 256 ? 1 : 2);
        worstRow = juce::jmax (worstRow, f.nsPerSample);
        worstShare = juce::jmax (worstShare, f.worstBlockShare);
        worstCpuShare = juce::jmax (worstCpuShare, f.worstCpuShare);

        std::printf ("%-8s %-6s %5.2f %3dx %-6s %6d | %9.1f %8.1f %7.2f%% %7.2f%% | %6.2f\n",
                     sourceNames[row.source], characterNames[row.character], row.drive,
                     1 << row.oversampling, row.clipHard ? "hard" : "idle", row.blockSize,
                     f.nsPerSample, f.realTimeFactor, 100.0 * f.worstBlockShare, 100.0 * f.worstCpuShare,
                     f.nsPerSample / referenceNs[refIndex]);
        std::fflush (stdout);
    }

    std::printf ("\nreference (dsp::Reverb + 8x dsp::Oversampling + tanh): %.1f / %.1f / %.1f ns per stereo sample at blocks 64 / 256 / 1024\n",
                 referenceNs[0], referenceNs[1], referenceNs[2]);
    std::printf ("worst row: %.1f ns per stereo sample; worst block: %.2f%% of its period (%.2f%% by CPU time)\n",
                 worstRow, 100.0 * worstShare, 100.0 * worstCpuShare);

    home.deleteRecursively();
    return 0;
}
