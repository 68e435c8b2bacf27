#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>

/** Runs every test with JUCE initialised and HOME pointing at a fresh temporary folder, so no
    test ever touches the real per-user folders. */
class TestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = juce::File::createTempFile ("drumvane-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        initialiser.reset();
        home.deleteRecursively();
    }

    /** The temporary home folder of this test run. */
    static juce::File getHome()    { return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})); }

private:
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
