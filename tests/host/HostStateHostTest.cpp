// The host state through the VST3 interfaces: what a project file hands back to the component.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    /** The host's state with the component's data replaced by the given bytes. */
    juce::MemoryBlock withComponentData (const juce::MemoryBlock& hostState, const juce::MemoryBlock& data)
    {
        // An empty block when the host state is not the host's XML or lacks IComponent; the
        // callers' size ASSERTs catch that.
        auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
            return {};

        auto* component = head->getChildByName ("IComponent");
        component->deleteAllTextElements();
        // Empty data gives empty text, which is how the fourth blob below reaches the component.
        component->addTextElement (data.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*head, result);
        return result;
    }

    juce::MemoryBlock wrapText (const juce::String& text)
    {
        juce::MemoryBlock data;
        // The text must parse, since parseXML's result is dereferenced.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), data);
        return data;
    }

    // Normalised values in parameter order; the tests compare the whole vector, so a change to any
    // parameter shows.
    std::vector<float> values (juce::AudioPluginInstance& p)
    {
        std::vector<float> v;

        for (auto* param : p.getParameters())
            v.push_back (param->getValue());

        return v;
    }

    void expectSaneAndProcessing (juce::AudioPluginInstance& p)
    {
        for (auto* param : p.getParameters())
        {
            SCOPED_TRACE (param->getName (100));
            const auto v = param->getValue();
            ASSERT_TRUE (std::isfinite (v));
            EXPECT_GE (v, 0.0f);
            EXPECT_LE (v, 1.0f);
        }

        juce::AudioBuffer<float> buffer (PluginHost::bufferChannels (p), PluginHost::blockSize);
        juce::MidiBuffer midi;

        for (int k = 0; k < 8; ++k)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, (i % 128) < 4 ? 0.8f : 0.0f);

            p.processBlock (buffer, midi);
        }

        // Only the last of the eight blocks is checked for finite output.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
}

TEST (HostStateThroughVst3, ValuesAreCheckedBeforeTheyReachTheHost)
{
    auto a = PluginHost::load();
    ASSERT_NE (a, nullptr);
    juce::MemoryBlock saved;
    a->getStateInformation (saved);

    // Start away from every default, so a value that comes out at its default was put there.
    auto b = PluginHost::load();
    ASSERT_NE (b, nullptr);

    for (auto* param : b->getParameters())
        if (param != b->getBypassParameter())
            param->setValueNotifyingHost (param->getDefaultValue() < 0.5f ? 0.93f : 0.07f);

    // Not-a-number, out of range, negative infinity and a word: each entry's value is wrong in
    // some way.
    const auto state = withComponentData (saved, wrapText (
        "<PARAMS stateVersion=\"1\">"
        "<PARAM id=\"rmb_trim\" value=\"nan\"/><PARAM id=\"env2_depth\" value=\"7\"/>"
        "<PARAM id=\"kick_trim\" value=\"-6\"/><PARAM id=\"auto_meas\" value=\"-inf\"/>"
        "<PARAM id=\"rmb_size\" value=\"loud\"/></PARAMS>"));
    // Fails if withComponentData gave an empty block, so the test cannot pass on a state that
    // never reached the plug-in.
    ASSERT_GT (state.getSize(), 8u);
    b->setStateInformation (state.getData(), (int) state.getSize());

    // Compared as the texts the host shows, so the units and rounding are part of what is checked.
    EXPECT_EQ (PluginHost::parameter (*b, "Rumble Trim")->getCurrentValueAsText(), "0 dB");
    EXPECT_EQ (PluginHost::parameter (*b, "Env Depth")->getCurrentValueAsText(), "100 %");
    EXPECT_EQ (PluginHost::parameter (*b, "Kick Trim")->getCurrentValueAsText(), "0 dB");
    EXPECT_EQ (PluginHost::parameter (*b, "Auto Gain Measure")->getCurrentValueAsText(), "K Loudness");
    EXPECT_EQ (PluginHost::parameter (*b, "Size")->getCurrentValueAsText(), "80 %");
    expectSaneAndProcessing (*b);
}

TEST (HostStateThroughVst3, ForeignOrBrokenComponentDataChangesNothing)
{
    auto a = PluginHost::load();
    ASSERT_NE (a, nullptr);

    for (int i = 0; i < a->getParameters().size(); ++i)
    {
        auto* param = a->getParameters()[i];
        // i = 0 gives 0.29, 1 gives 0.60, 2 gives 0.91 and 3 gives fmod(1.22) = 0.22. Bypass stays
        // off so the plug-in keeps processing.
        param->setValueNotifyingHost (param == a->getBypassParameter() ? 0.0f : std::fmod (0.29f + 0.31f * (float) i, 1.0f));
    }

    juce::MemoryBlock saved;
    a->getStateInformation (saved);

    // The values as the plug-in holds them (snapped to their steps), seen from the host.
    a->setStateInformation (saved.getData(), (int) saved.getSize());
    // Taken after a restore of its own, so stepped values are already snapped and only the blobs
    // below can make them differ.
    const auto before = values (*a);

    juce::MemoryBlock random (3000);
    // Seed 7 gives the same bytes on every run.
    juce::Random (7).fillBitsRandomly (random.getData(), random.getSize());

    auto truncated = wrapText ("<PARAMS><PARAM id=\"rmb_trim\" value=\"3\"/></PARAMS>");
    // Cut to 30 bytes, partway through the binary XML.
    truncated.setSize (30);

    // Random bytes, a cut stream, a valid entry under a root other than PARAMS, and empty data.
    const juce::MemoryBlock blobs[] = {
        random,
        truncated,
        wrapText ("<FOO><PARAM id=\"rmb_trim\" value=\"3\"/></FOO>"),
        juce::MemoryBlock(),
    };

    for (const auto& blob : blobs)
    {
        const auto state = withComponentData (saved, blob);
        ASSERT_GT (state.getSize(), 8u);
        a->setStateInformation (state.getData(), (int) state.getSize());
        // Exact equality with before: a blob that moves any parameter at all fails here.
        EXPECT_EQ (values (*a), before);
    }

    // After all four blobs the parameters stay in range and processing still gives finite output.
    expectSaneAndProcessing (*a);
}
