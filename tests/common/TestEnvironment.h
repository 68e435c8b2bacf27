#pragma once

#include "TestHome.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/** Runs every test with JUCE initialised and HOME pointing at a fresh temporary folder, so no
    test ever touches the real per-user folders: the configuration, cache and data folders are
    the ones under it. The folder is made in the temporary folder, or in the folder that
    DRUMVANE_TEST_HOME_PARENT names (for a run whose temporary folder is mounted noexec, where
    a user's home never is).

    A run that ends by an abort or a crash never reaches its TearDown, so its home would stay:
    each run first removes the homes beside its own whose runs have ended (TestHome says which
    it takes). */
class TestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const auto configured = juce::SystemStats::getEnvironmentVariable ("DRUMVANE_TEST_HOME_PARENT", {});
        const auto parent = configured.isNotEmpty() ? juce::File (configured)
                                                    : juce::File::getSpecialLocation (juce::File::tempDirectory);

        TestHome::removeHomesLeftBehind (parent.getFullPathName().toStdString());

        // Without a home of its own every test would write into the real user folders: a fatal
        // failure here runs none of them.
        if (! home.make (parent.getFullPathName().toStdString()))
            GTEST_FAIL() << "cannot make a test home in " << parent.getFullPathName() << ": " << std::strerror (errno);

        const auto path = juce::File (home.getPath());
        setenv ("HOME", path.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", path.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CACHE_HOME");
        unsetenv ("XDG_DATA_HOME");
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        initialiser.reset();
        const auto path = home.getPath();

        if (! path.empty() && ! home.remove())
            std::fprintf (stderr, "the test home %s is not removed whole: something in it is held, on another mount, "
                                  "or could not be removed\n", path.c_str());
    }

    /** The temporary home folder of this test run. */
    static juce::File getHome()    { return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})); }

private:
    TestHome home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
