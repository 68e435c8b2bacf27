#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>

/** Runs every test with JUCE initialised and HOME pointing at a fresh temporary folder, so no
    test ever touches the real per-user folders: the configuration, cache and data folders are
    the ones under it. The folder is made in the temporary folder, or in the folder that
    DRUMVANE_TEST_HOME_PARENT names (for a run whose temporary folder is mounted noexec, where
    a user's home never is). */
class TestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const auto parent = juce::SystemStats::getEnvironmentVariable ("DRUMVANE_TEST_HOME_PARENT", {});
        home = parent.isNotEmpty() ? juce::File (parent).getNonexistentChildFile ("drumvane-home", {}, false)
                                   : juce::File::createTempFile ("drumvane-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CACHE_HOME");
        unsetenv ("XDG_DATA_HOME");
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
