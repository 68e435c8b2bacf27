// Cost of the editor's 33 ms tick on the message thread, with the audio running in between.
//
//   DrumvaneVoveEventStreamBench              every row, 3000 ticks each
//   DrumvaneVoveEventStreamBench --ticks N    N ticks per row
//
// Each row prints the mean and worst time of one tick (the audio blocks between ticks are not
// counted) and how many events of each kind it sent per 100 ticks. A silent or idle chain should
// send nothing but its first frames.

#include "DrumvaneVoveAudioProcessor.h"
#include "editor/EditorEventStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int blocksPerTick = 3;   // about 33 ms of audio

    enum class Input { silence, kicks };

    struct Row
    {
        const char* name;
        Input input;
        bool spectrum, scope, audioRuns;
    };

    void fill (juce::AudioBuffer<float>& b, Input input, long long& position)
    {
        for (int i = 0; i < b.getNumSamples(); ++i, ++position)
        {
            float v = 0.0f;

            if (input == Input::kicks)
            {
                const double t = (double) (position % 24000) / sampleRate;
                v = (float) (0.7 * std::sin (juce::MathConstants<double>::twoPi * (50.0 + 150.0 * std::exp (-t * 30.0)) * t)
                             * std::exp (-t * 8.0));
            }

            b.setSample (0, i, v);
            b.setSample (1, i, v);
            b.setSample (2, i, 0.0f);
        }
    }

    void run (const Row& row, int ticks)
    {
        DrumvaneVoveAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.getTelemetry().editorsOpen = 1;

        std::map<std::string, int> counts;
        EditorEventStream stream (processor,
                                  [&counts] (const juce::Identifier& id, const juce::var&) { ++counts[id.toString().toStdString()]; },
                                  [] { return true; });
        stream.setSpectrumView (row.spectrum);
        stream.setScopeView (row.scope);

        juce::AudioBuffer<float> block (3, blockSize);
        juce::MidiBuffer midi;
        long long position = 0;

        // Settle: fill the analysis ring and let the first full frames go out uncounted.
        for (int b = 0; b < 60; ++b)
        {
            fill (block, row.input, position);
            processor.processBlock (block, midi);

            if (b % blocksPerTick == 0)
                stream.tick();
        }

        counts.clear();
        double total = 0.0, worst = 0.0;

        for (int t = 0; t < ticks; ++t)
        {
            if (row.audioRuns)
            {
                for (int b = 0; b < blocksPerTick; ++b)
                {
                    fill (block, row.input, position);
                    processor.processBlock (block, midi);
                }
            }

            const auto start = std::chrono::steady_clock::now();
            stream.tick();
            const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
            total += us;
            worst = std::max (worst, us);
        }

        std::printf ("%-34s %8.2f us mean %8.2f us worst   ", row.name, total / ticks, worst);

        for (auto* kind : { "meter", "fft", "scope", "msegState", "mseg", "viz" })
            std::printf (" %s %.1f", kind, 100.0 * counts[kind] / ticks);

        std::printf ("  (per 100 ticks)\n");
    }
}

int main (int argc, char** argv)
{
    int ticks = 3000;

    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--ticks") == 0 && i + 1 < argc)
            ticks = std::max (1, std::atoi (argv[++i]));

    juce::ScopedJuceInitialiser_GUI juce;

    const Row rows[] = {
        { "idle: no audio",                   Input::silence, true,  false, false },
        { "silent audio, spectrum on",        Input::silence, true,  false, true },
        { "kicks, spectrum on",               Input::kicks,   true,  false, true },
        { "kicks, spectrum off",              Input::kicks,   false, false, true },
        { "kicks, spectrum and scope on",     Input::kicks,   true,  true,  true },
    };

    for (const auto& row : rows)
        run (row, ticks);

    return 0;
}
