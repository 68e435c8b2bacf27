#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** Loads the built VST3 bundle the way a host does: JUCE's VST3 hosting, from disk. */
struct PluginHost
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    /** The bundle folder this build produced, or the one DRUMVANE_TEST_BUNDLE names: the suite
        then runs against another build of the plug-in, e.g. an older one, to see a fault it had. */
    static juce::File bundle()
    {
        const auto other = juce::SystemStats::getEnvironmentVariable ("DRUMVANE_TEST_BUNDLE", {});
        return juce::File (other.isNotEmpty() ? other : juce::String (DRUMVANE_VST3_BUNDLE));
    }

    /** The shared object inside the bundle. */
    static juce::File module()
    {
        return bundle().getChildFile ("Contents/x86_64-linux/Drumvane Vove.so");
    }

    /** Every class description the VST3 format finds in the bundle. */
    static juce::OwnedArray<juce::PluginDescription> describe (const juce::File& from = bundle())
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, from.getFullPathName());
        return found;
    }

    /** A new instance just as the format made it: never prepared, its buses as they came. */
    static std::unique_ptr<juce::AudioPluginInstance> create (double rate = sampleRate, int block = blockSize,
                                                              const juce::File& from = bundle())
    {
        auto found = describe (from);

        if (found.isEmpty())
            return {};

        juce::VST3PluginFormat format;
        juce::String error;
        return format.createInstanceFromDescription (*found.getFirst(), rate, block, error);
    }

    /** A new instance, with every bus enabled and prepared for playback. */
    static std::unique_ptr<juce::AudioPluginInstance> load (double rate = sampleRate, int block = blockSize,
                                                            const juce::File& from = bundle())
    {
        auto instance = create (rate, block, from);

        if (instance == nullptr)
            return {};

        instance->enableAllBuses();
        instance->prepareToPlay (rate, block);
        return instance;
    }

    /** Channels a process buffer needs for the instance's current buses. */
    static int bufferChannels (const juce::AudioPluginInstance& p)
    {
        return juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    }

    /** Feeds a mono signal (a function of the sample index) to both main channels, block by
        block, and returns output channel 0. */
    template <typename Signal>
    static std::vector<float> render (juce::AudioPluginInstance& p, Signal&& signal, int length)
    {
        const int channels = bufferChannels (p);
        std::vector<float> out;
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> b (channels, blockSize);
            b.clear();

            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, i, signal (start + i));

            p.processBlock (b, midi);
            out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        }

        return out;
    }

    /** Finds a parameter by its display name. */
    static juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;

        return nullptr;
    }
};
