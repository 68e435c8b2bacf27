#include "TestEnvironment.h"
#include "TestHome.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    /** The folder the fixtures are made in, and what they need to outlive the clean-up. */
    struct Scene
    {
        std::string parent;
        std::vector<TestHome> liveRuns;
        std::string mountSource, mountPoint;
    };

    /** The paths a fixture must keep and those that must go. */
    struct Outcome
    {
        std::vector<std::string> kept, gone;
    };

    enum class Needs { nothing, root, mount };

    struct Fixture
    {
        const char* what;
        Needs needs;
        bool (*make) (Scene&, Outcome&);
    };

    bool exists (const std::string& path)
    {
        struct stat status {};
        return ::lstat (path.c_str(), &status) == 0;
    }

    bool writeNotes (const std::string& folder)
    {
        std::ofstream notes (folder + "/notes.txt");
        notes << "someone's notes\n";
        notes.close();
        return ! notes.fail();
    }

    bool makeFolderWithNotes (const std::string& folder)
    {
        return ::mkdir (folder.c_str(), 0700) == 0 && writeNotes (folder);
    }

    /** A home made the suite's way whose run has let go of it, as one that was killed. */
    std::string homeLeftBehind (const std::string& parent)
    {
        TestHome home;
        return home.make (parent) ? home.getPath() : std::string();
    }

    /** A run's home, held by this process for the rest of the case. */
    std::string liveHome (Scene& scene, const std::string& parent)
    {
        auto& run = scene.liveRuns.emplace_back();
        return run.make (parent) ? run.getPath() : std::string();
    }

    /** Moves a folder's modification time back past the wait for a run that has not locked its
        home yet. */
    bool backdate (const std::string& path)
    {
        timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;

        if (::clock_gettime (CLOCK_REALTIME, &times[1]) != 0)
            return false;

        times[1].tv_sec -= 2 * TestHome::secondsBeforeLeftBehind;
        return ::utimensat (AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

    /** Runs the clean-up in a child process with a mount namespace of its own, in which the
        scene's bind mount is made first: the mount goes with the namespace, however the child
        ends. Whether the mount was made, or nothing where the child failed. */
    std::optional<bool> cleanUpBesideTheMount (const Scene& scene)
    {
        const auto child = ::fork();

        if (child < 0)
            return std::nullopt;

        if (child == 0)
        {
            // Private first, or the mount would reach the namespace the child came from.
            const auto mounted = ::unshare (CLONE_NEWNS) == 0
                              && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                              && ::mount (scene.mountSource.c_str(), scene.mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0;

            TestHome::removeHomesLeftBehind (scene.parent);
            ::_exit (mounted ? 0 : 77);
        }

        int status = 0;

        while (::waitpid (child, &status, 0) != child)
            if (errno != EINTR)
                return std::nullopt;

        if (! WIFEXITED (status) || (WEXITSTATUS (status) != 0 && WEXITSTATUS (status) != 77))
            return std::nullopt;

        return WEXITSTATUS (status) == 0;
    }

    const Fixture fixtures[] {
        { "a user's folder whose name begins as a home's", Needs::nothing, [] (Scene& scene, Outcome& outcome)
        {
            const auto folder = scene.parent + "/drumvane-home-notatest";
            outcome.kept = { folder + "/notes.txt" };
            return makeFolderWithNotes (folder) && backdate (folder);
        } },
        { "a folder named as mkdtemp names a home, with no mark", Needs::nothing, [] (Scene& scene, Outcome& outcome)
        {
            const auto folder = scene.parent + "/drumvane-home-Q7xk2Z";
            outcome.kept = { folder + "/notes.txt" };
            return makeFolderWithNotes (folder) && backdate (folder);
        } },
        { "a link named as a home, to a home left behind elsewhere", Needs::nothing, [] (Scene& scene, Outcome& outcome)
        {
            const auto elsewhere = scene.parent + "/elsewhere";
            const auto link = scene.parent + "/drumvane-home-L1nk3d";
            const auto target = ::mkdir (elsewhere.c_str(), 0700) == 0 ? homeLeftBehind (elsewhere) : std::string();
            outcome.kept = { link, target + "/notes.txt" };
            return ! target.empty() && writeNotes (target) && backdate (target) && ::symlink (target.c_str(), link.c_str()) == 0;
        } },
        { "a run's home, held by its lock", Needs::nothing, [] (Scene& scene, Outcome& outcome)
        {
            const auto home = liveHome (scene, scene.parent);
            outcome.kept = { home + "/notes.txt" };
            return ! home.empty() && writeNotes (home) && backdate (home);
        } },
        { "a home left behind with a run's home in it that is still held", Needs::nothing, [] (Scene& scene, Outcome& outcome)
        {
            const auto stale = homeLeftBehind (scene.parent);
            const auto inner = ! stale.empty() && ::mkdir ((stale + "/killed-host").c_str(), 0700) == 0
                                   ? liveHome (scene, stale + "/killed-host") : std::string();
            outcome.kept = { stale + "/notes.txt", inner + "/notes.txt" };
            return ! inner.empty() && writeNotes (stale) && writeNotes (inner) && backdate (inner) && backdate (stale);
        } },
        { "another user's home left behind", Needs::root, [] (Scene& scene, Outcome& outcome)
        {
            const auto stale = homeLeftBehind (scene.parent);
            outcome.kept = { stale + "/notes.txt" };
            return ! stale.empty() && writeNotes (stale) && ::chown (stale.c_str(), 65534, 65534) == 0 && backdate (stale);
        } },
        { "a home left behind with another mount's folder in it", Needs::mount, [] (Scene& scene, Outcome& outcome)
        {
            const auto stale = homeLeftBehind (scene.parent);
            scene.mountSource = scene.parent + "/mounted";
            scene.mountPoint = stale + "/mount-point";
            outcome.kept = { scene.mountSource + "/notes.txt", scene.mountPoint };
            outcome.gone = { stale + "/notes.txt" };
            return ! stale.empty() && makeFolderWithNotes (scene.mountSource) && ::mkdir (scene.mountPoint.c_str(), 0700) == 0
                && writeNotes (stale) && backdate (stale);
        } },
        { "a killed run's home, with a link out of it and its own killed child run's home", Needs::nothing, [] (Scene& scene, Outcome& outcome)
        {
            const auto stale = homeLeftBehind (scene.parent);
            const auto outside = scene.parent + "/outside";
            const auto inner = ! stale.empty() && ::mkdir ((stale + "/killed-host").c_str(), 0700) == 0
                                   ? homeLeftBehind (stale + "/killed-host") : std::string();
            outcome.kept = { outside + "/notes.txt" };
            outcome.gone = { stale };
            return ! inner.empty() && makeFolderWithNotes (outside) && ::symlink (outside.c_str(), (stale + "/link-out").c_str()) == 0
                && makeFolderWithNotes (stale + "/.config") && makeFolderWithNotes (inner + "/.config")
                && backdate (inner) && backdate (stale);
        } },
        { "a killed run's home, modified within the last minute", Needs::nothing, [] (Scene& scene, Outcome& outcome)
        {
            const auto stale = homeLeftBehind (scene.parent);
            outcome.kept = { stale + "/notes.txt" };
            return ! stale.empty() && writeNotes (stale);
        } },
    };
}

/** Each fixture is kept with its files but a killed run's home, which goes: without reaching
    through a link, into a mount, or into a home that a live run holds. */
TEST (TestHomes, TheCleanUpTakesTheHomesOfEndedRunsAndNothingElse)
{
    Scene scene;
    scene.parent = TestEnvironment::getHome().getNonexistentChildFile ("homes", {}, false).getFullPathName().toStdString();
    ASSERT_EQ (::mkdir (scene.parent.c_str(), 0700), 0) << std::strerror (errno);

    const auto isRoot = ::geteuid() == 0;
    std::vector<Outcome> outcomes (std::size (fixtures));

    for (size_t i = 0; i < std::size (fixtures); ++i)
    {
        if (fixtures[i].needs == Needs::root && ! isRoot)
            continue;

        ASSERT_TRUE (fixtures[i].make (scene, outcomes[i])) << fixtures[i].what << ": " << std::strerror (errno);

        for (const auto* paths : { &outcomes[i].kept, &outcomes[i].gone })
            for (const auto& path : *paths)
                ASSERT_TRUE (exists (path)) << fixtures[i].what << ": " << path << " was not made";
    }

    const auto mounted = cleanUpBesideTheMount (scene);
    ASSERT_TRUE (mounted.has_value()) << "the clean-up's process failed";

    for (size_t i = 0; i < std::size (fixtures); ++i)
    {
        if (fixtures[i].needs == Needs::root && ! isRoot)
        {
            std::printf ("skipped, not root: %s\n", fixtures[i].what);
            continue;
        }

        if (fixtures[i].needs == Needs::mount && ! *mounted)
        {
            std::printf ("skipped, no bind mount in a mount namespace of its own: %s\n", fixtures[i].what);
            continue;
        }

        for (const auto& path : outcomes[i].kept)
            EXPECT_TRUE (exists (path)) << fixtures[i].what << ": lost " << path;

        for (const auto& path : outcomes[i].gone)
            EXPECT_FALSE (exists (path)) << fixtures[i].what << ": left " << path;
    }
}
