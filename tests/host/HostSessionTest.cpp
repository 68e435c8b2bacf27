/*
 * Checks that the plug-in's session, kept as the last child (tagged SESSION) of its own state tree
 * after PARAMS, survives a trip through the host's state into a fresh instance. pluginTree unwraps
 * that tree from the host state, withPluginTree writes an edited tree back, and
 * sessionAfterRestore loads a new instance, restores the state, saves again and reads the SESSION
 * element. The test puts one preset file into the presets folder and then edits the session's
 * uuid, modified and cat attributes. A uuid whose preset exists is kept, while one that has no
 * preset is cleared with modified reset.
 */
#include "PluginHost.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    juce::File presetsFolder()
    {
        // The presets folder under the test environment's home; the test writes a preset here and
        // deletes the whole folder at its end.
        return TestEnvironment::getHome().getChildFile (".config/OBRUN/Drumvane Vove/Presets");
    }

    /** The plug-in's own state tree inside the state the host keeps (the component's data). */
    std::unique_ptr<juce::XmlElement> pluginTree (const juce::MemoryBlock& hostState)
    {
        // The host's state is itself XML in copyXmlToBinary's binary form; null when the bytes are
        // not that form.
        const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
            return {};

        juce::MemoryBlock data;
        // The component's data sits as base64 text inside IComponent; decoded, it is again binary
        // XML, this time the plug-in's.
        data.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText());
        return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    }

    /** The host's state with the plug-in's tree replaced, as a project saved elsewhere would hold it. */
    juce::MemoryBlock withPluginTree (const juce::MemoryBlock& hostState, const juce::XmlElement& tree)
    {
        const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        // Unchecked: callers pass a state that pluginTree has already unwrapped, so head and
        // IComponent are present.
        auto* component = head->getChildByName ("IComponent");

        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (tree, data);
        // The old text goes first, or getAllSubText would later join old and new base64 into one
        // string.
        component->deleteAllTextElements();
        component->addTextElement (data.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*head, result);
        return result;
    }

    /** The session a state carries after it went through a fresh instance. */
    std::unique_ptr<juce::XmlElement> sessionAfterRestore (const juce::MemoryBlock& hostState)
    {
        // A new instance, so that nothing from the instance that saved the state can carry over.
        auto instance = PluginHost::load();

        if (instance == nullptr)
            return {};

        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());

        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        auto tree = pluginTree (saved);

        if (tree == nullptr || tree->getNumChildElements() == 0)
            return {};

        auto* last = tree->getChildElement (tree->getNumChildElements() - 1);
        // Only the last child counts; if another tag comes last, the result is null and the
        // caller's ASSERT fails.
        return last->hasTagName ("SESSION") ? std::make_unique<juce::XmlElement> (*last) : nullptr;
    }
}

TEST (HostSession, SavedStateCarriesTheSessionAndRestoresTheSelectedPreset)
{
    const auto folder = presetsFolder();
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile (".migrated").replaceWithText ("2026-01-01T00:00:00.000Z");
    folder.getChildFile ("Bass/Host Pick.preset").create();
    // The preset's uuid is the one the session names below, so a fresh instance can find it in the
    // folder.
    folder.getChildFile ("Bass/Host Pick.preset").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<ObrunPreset format=\"1\" uuid=\"u-host-pick\" name=\"Host Pick\" plugin=\"DrvL\">\r\n"
        "  <PARAMS stateVersion=\"1\"><PARAM id=\"mix_lvl\" value=\"1.3\"/></PARAMS>\r\n"
        "</ObrunPreset>\r\n");

    auto first = PluginHost::load();
    ASSERT_NE (first, nullptr);
    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    auto tree = pluginTree (saved);
    ASSERT_NE (tree, nullptr);
    ASSERT_TRUE (tree->hasTagName ("PARAMS"));
    auto* session = tree->getChildElement (tree->getNumChildElements() - 1);
    ASSERT_TRUE (session->hasTagName ("SESSION")) << "the session is the last child";
    // An instance that has just loaded has no preset selected: empty uuid, modified "0".
    EXPECT_EQ (session->getStringAttribute ("uuid"), "");
    EXPECT_EQ (session->getStringAttribute ("modified"), "0");

    // A project saved with the preset selected and edited, browsing the Bass category.
    session->setAttribute ("uuid", "u-host-pick");
    session->setAttribute ("modified", 1);
    session->setAttribute ("cat", "Bass");

    // The edited tree goes into a copy of saved, which then passes through a fresh instance.
    const auto restored = sessionAfterRestore (withPluginTree (saved, *tree));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("uuid"), "u-host-pick");
    EXPECT_EQ (restored->getStringAttribute ("modified"), "1");
    EXPECT_EQ (restored->getStringAttribute ("cat"), "Bass");

    // Same preset, unedited: restoring applies the preset's parameters, and those changes must
    // leave modified at "0".
    session->setAttribute ("modified", 0);
    const auto clean = sessionAfterRestore (withPluginTree (saved, *tree));
    ASSERT_NE (clean, nullptr);
    EXPECT_EQ (clean->getStringAttribute ("uuid"), "u-host-pick");
    EXPECT_EQ (clean->getStringAttribute ("modified"), "0") << "the restore's own parameter changes are no edit";

    // A preset this machine does not have is not selected; the filter still comes back.
    session->setAttribute ("uuid", "u-elsewhere");
    session->setAttribute ("modified", 1);
    const auto missing = sessionAfterRestore (withPluginTree (saved, *tree));
    ASSERT_NE (missing, nullptr);
    // The uuid names no preset in the folder, so it is cleared and the saved modified flag of 1
    // drops to 0; cat still comes back.
    EXPECT_EQ (missing->getStringAttribute ("uuid"), "");
    EXPECT_EQ (missing->getStringAttribute ("modified"), "0");
    EXPECT_EQ (missing->getStringAttribute ("cat"), "Bass");

    // Reached only when every ASSERT above held, since a failing ASSERT returns from the test.
    folder.deleteRecursively();
}
