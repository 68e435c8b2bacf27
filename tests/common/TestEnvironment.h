#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/** Runs every test with JUCE initialised and HOME pointing at a fresh temporary folder, so no
    test ever touches the real per-user folders: the configuration, cache and data folders are
    the ones under it. The folder is made in the temporary folder, or in the folder that
    DRUMVANE_TEST_HOME_PARENT names (for a run whose temporary folder is mounted noexec, where
    a user's home never is).

    A run that ends by an abort or a crash never reaches its TearDown, so its home would stay.
    Each home is therefore held by a lock on the folder itself for as long as its run lives (the
    kernel drops it however the process ends), and every run first removes the homes beside its
    own that nobody holds any more. */
class TestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const auto configured = juce::SystemStats::getEnvironmentVariable ("DRUMVANE_TEST_HOME_PARENT", {});
        const auto parent = configured.isNotEmpty() ? juce::File (configured)
                                                    : juce::File::getSpecialLocation (juce::File::tempDirectory);

        removeHomesLeftBehind (parent);

        // Without a home of its own every test would write into the real user folders: a fatal
        // failure here runs none of them.
        if (! makeHome (parent))
            GTEST_FAIL() << "cannot make a test home in " << parent.getFullPathName() << ": " << std::strerror (errno);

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

        if (lock >= 0)
            ::close (lock);

        lock = -1;
    }

    /** The temporary home folder of this test run. */
    static juce::File getHome()    { return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})); }

private:
    static constexpr const char* homePrefix = "drumvane-home-";

    /** A home whose run has ended but was changed this recently may be one whose run has made
        it and not yet locked it (a moment, even on a machine that is very busy). */
    static constexpr int secondsBeforeAnUnheldHomeIsLeftBehind = 60;

    bool makeHome (const juce::File& parent)
    {
        auto pattern = parent.getChildFile (juce::String (homePrefix) + "XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            return false;

        home = juce::File (pattern);
        lock = ::open (pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        // Without the lock the home still serves; a later run may then take it for one left
        // behind once it has not changed for a while, which only a run that long cares about.
        if (lock < 0 || ::flock (lock, LOCK_EX | LOCK_NB) != 0)
            std::fprintf (stderr, "cannot hold the test home %s: %s\n", pattern.c_str(), std::strerror (errno));

        return true;
    }

    /** Removes the homes in the parent folder whose runs ended without removing them. */
    static void removeHomesLeftBehind (const juce::File& parent)
    {
        const auto folder = ::open (parent.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (folder < 0)
            return;

        auto* entries = ::fdopendir (folder);

        if (entries == nullptr)
        {
            ::close (folder);
            return;
        }

        const auto now = ::time (nullptr);

        while (const auto* entry = ::readdir (entries))
        {
            if (std::strncmp (entry->d_name, homePrefix, std::strlen (homePrefix)) != 0)
                continue;

            // Only a real folder of this user's is taken, never what a link leads to.
            const auto candidate = ::openat (folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            if (candidate < 0)
                continue;

            struct stat status {};

            if (::fstat (candidate, &status) == 0 && status.st_uid == ::geteuid()
                && now - status.st_ctime > secondsBeforeAnUnheldHomeIsLeftBehind
                && ::flock (candidate, LOCK_EX | LOCK_NB) == 0)
            {
                parent.getChildFile (entry->d_name).deleteRecursively();
            }

            ::close (candidate);
        }

        ::closedir (entries);
    }

    juce::File home;
    int lock = -1;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
