#pragma once

#include "PresetFolder.h"
#include "PresetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace juce::detail
{
    // The platform's message dispatch step; runDispatchLoopUntil is compiled out in this build
    // (no modal loops), so the tests drive the queue themselves.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace presettest
{

/** Runs the message loop on the calling (message) thread for about the given time. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Runs every message queued so far on the calling (message) thread, however long the machine
    takes to deliver them: a marker is queued behind them and the queue is run until it arrives.
    Messages those messages queue in turn come after the marker and stay queued. */
inline void drainMessageQueue()
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    ASSERT_TRUE (juce::MessageManager::callAsync ([reached] { reached->store (true); }));

    // Only a lost message ends the wait this way; ctest's own limit is far beyond it.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 120000;

    while (! reached->load() && juce::Time::getMillisecondCounter() < giveUpAt)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    ASSERT_TRUE (reached->load()) << "the message queue did not run";
}

/** Runs the message loop until the condition holds; false when it still does not after a
    generous wait, so a slow machine only makes the test slower, never wrong. */
inline bool pumpUntil (const std::function<bool()>& condition, int giveUpAfterMs = 60000)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) giveUpAfterMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= giveUpAt)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

/** A minimal processor with a "PARAMS" state of three parameters, so the preset manager can be
    tested without the signal chain. */
class ParamHost : public juce::AudioProcessor
{
public:
    ParamHost()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          state (*this, nullptr, "PARAMS", makeLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix_lvl", 1 }, "Mix", 0.0f, 1.0f, 0.5f),
                    std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "verb_type", 1 }, "Type",
                                                                  juce::StringArray { "Modal", "Wall", "Bloom" }, 0),
                    std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "host_bypass", 1 }, "Bypass", false));
        return layout;
    }

    /** Moves a parameter as the host or the page would. */
    void moveParameter (const juce::String& id, float normalised)
    {
        state.getParameter (id)->setValueNotifyingHost (normalised);
    }

    const juce::String getName() const override                       { return "ParamHost"; }
    void prepareToPlay (double, int) override                          {}
    void releaseResources() override                                   {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override                       { return 0.0; }
    bool acceptsMidi() const override                                  { return false; }
    bool producesMidi() const override                                 { return false; }
    juce::AudioProcessorEditor* createEditor() override                { return nullptr; }
    bool hasEditor() const override                                    { return false; }
    int getNumPrograms() override                                      { return 1; }
    int getCurrentProgram() override                                   { return 0; }
    void setCurrentProgram (int) override                              {}
    const juce::String getProgramName (int) override                   { return {}; }
    void changeProgramName (int, const juce::String&) override         {}
    void getStateInformation (juce::MemoryBlock&) override             {}
    void setStateInformation (const void*, int) override               {}

    juce::AudioProcessorValueTreeState state;
};

/** A factory record with a small state. */
inline obrun::PresetManager::FactoryPreset factoryRecord (const juce::String& uuid, const juce::String& name,
                                                          const juce::String& category,
                                                          const juce::StringArray& tags = {})
{
    obrun::PresetManager::FactoryPreset record;
    record.uuid = uuid;
    record.name = name;
    record.category = category;
    record.tags = tags;
    record.author = "OBRUN";
    record.stateXml = "<PARAMS stateVersion=\"1\"><PARAM id=\"mix_lvl\" value=\"0.25\"/></PARAMS>";
    return record;
}

/** A bare state document as older versions wrote it. */
inline juce::String bareStateText (float mix = 0.75f)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS stateVersion=\"1\">\r\n"
           "  <PARAM id=\"mix_lvl\" value=\"" + juce::String (mix) + "\"/>\r\n</PARAMS>\r\n";
}

/** A preset document with the given root attributes (written as given) and a small state. */
inline juce::String presetDocumentText (const juce::String& rootAttributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ObrunPreset " + rootAttributes + ">\r\n"
           "  <PARAMS stateVersion=\"1\"><PARAM id=\"mix_lvl\" value=\"0.5\"/></PARAMS>\r\n</ObrunPreset>\r\n";
}

/** Base fixture: a clean presets folder for the real maker and product names in the temporary
    home, and helpers to fill it and to build managers on a small parameter state. */
class PresetFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override       { clearFolder(); }
    void TearDown() override    { clearFolder(); }

    static juce::File folder()    { return obrun::presetsFolder ("OBRUN", "Drumvane Vove"); }

    static void clearFolder()
    {
        // Not following links: a test may leave a link to a folder elsewhere, or a cycle.
        folder().deleteRecursively (false);
        ASSERT_FALSE (folder().exists());
    }

    /** Writes a file below the presets folder, creating its folders. */
    static juce::File writeFile (const juce::String& relativePath, const juce::String& text)
    {
        auto f = folder().getChildFile (relativePath);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (f.replaceWithText (text, false, false, nullptr));
        return f;
    }

    /** Creates the folder with the migration marker, so files are read as they are. */
    static void markMigrated()
    {
        writeFile (".migrated", "2026-01-01T00:00:00.000Z");
    }

    std::unique_ptr<obrun::PresetManager> makeManager (std::vector<obrun::PresetManager::FactoryPreset> records = {})
    {
        return std::make_unique<obrun::PresetManager> (host.state, "OBRUN", "Drumvane Vove", "DrvL", "1.0.3",
                                                       [records] { return records; });
    }

    ParamHost host;
};

} // namespace presettest
