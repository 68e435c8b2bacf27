#include "TestEnvironment.h"
#include "TestHome.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

    /** Waits for a child of this process to end, through interruptions; false where it cannot. */
    bool reap (pid_t child, int& status)
    {
        while (::waitpid (child, &status, 0) != child)
            if (errno != EINTR)
                return false;

        return true;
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

        if (! reap (child, status))
            return std::nullopt;

        if (! WIFEXITED (status) || (WEXITSTATUS (status) != 0 && WEXITSTATUS (status) != 77))
            return std::nullopt;

        return WEXITSTATUS (status) == 0;
    }

    /** Makes a chain of folders that many levels deep in a folder, one open at a time: no path
        could name the deepest of them. */
    bool makeFoldersDeep (const std::string& folder, int levels)
    {
        auto current = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto closed = true;
        auto level = 0;

        for (; current >= 0 && closed && level < levels; ++level)
        {
            const auto inner = ::mkdirat (current, "d", 0700) == 0
                                   ? ::openat (current, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            closed = ::close (current) == 0;
            current = inner;
        }

        return current >= 0 && ::close (current) == 0 && closed && level == levels;
    }

    /** Removes a folder however deep it goes, as a walk by recursion could not. */
    bool removeWhole (const std::string& folder)
    {
        const char* arguments[] { "rm", "-rf", "--", folder.c_str(), nullptr };
        pid_t child = 0;

        if (::posix_spawnp (&child, "rm", nullptr, nullptr, const_cast<char**> (arguments), environ) != 0)
            return false;

        int status = 0;
        return reap (child, status) && WIFEXITED (status) && WEXITSTATUS (status) == 0 && ! exists (folder);
    }

    /** How a clean-up run in a child process ended, and what it wrote to its standard error. */
    struct CleanUpRun
    {
        std::optional<int> status;
        std::string standardError;
    };

    /** Runs a clean-up in a child process, which exits with 0 where it says it removed the home
        and 1 where not: a clean-up that crashes takes only the child with it. */
    template <typename CleanUp>
    CleanUpRun cleanUpInAChild (CleanUp&& cleanUp)
    {
        int ends[2] {};

        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return {};

        const auto child = ::fork();

        if (child == 0)
            ::_exit (::dup2 (ends[1], STDERR_FILENO) == STDERR_FILENO ? (cleanUp() ? 0 : 1) : 2);

        CleanUpRun run;
        auto reading = ::close (ends[1]) == 0;
        char buffer[4096];

        for (ssize_t count = 0; reading && child > 0 && (count = ::read (ends[0], buffer, sizeof (buffer))) != 0;)
        {
            if (count > 0)
                run.standardError.append (buffer, (size_t) count);
            else
                reading = errno == EINTR;
        }

        int status = 0;
        const auto reaped = child > 0 && reap (child, status);

        if (::close (ends[0]) == 0 && reading && reaped)
            run.status = status;

        return run;
    }

    /** How often a text holds a piece of it. */
    size_t countOf (const std::string& piece, const std::string& text)
    {
        size_t count = 0;

        for (auto at = text.find (piece); at != std::string::npos; at = text.find (piece, at + piece.size()))
            ++count;

        return count;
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

/** A home whose folders go deeper than the clean-up goes is left whole, with one line that says
    so, by a clean-up that ends as it should: a walk down every level would run out of stack, or of
    descriptors. One as deep as the clean-up goes is removed. */
TEST (TestHomes, AHomeDeeperThanTheCleanUpGoesIsLeftWholeWithALine)
{
    struct DeepHome
    {
        const char* what;
        int levels;
        bool runsOwn, left;
    };

    const DeepHome deepHomes[] {
        { "a home left behind, 20,000 folders deep", 20000, false, true },
        { "a run's own home, 20,000 folders deep", 20000, true, true },
        { "a home left behind as deep as the clean-up goes", TestHome::deepestLevel, false, false },
    };

    Scene scene;
    scene.parent = TestEnvironment::getHome().getNonexistentChildFile ("deep-homes", {}, false).getFullPathName().toStdString();
    ASSERT_EQ (::mkdir (scene.parent.c_str(), 0700), 0) << std::strerror (errno);

    // The run's own clean-up would leave what is left here, deep as it is.
    struct RemovedAtTheEnd
    {
        const std::string& folder;
        ~RemovedAtTheEnd()  { EXPECT_TRUE (removeWhole (folder)) << "cannot remove " << folder; }
    } removedAtTheEnd { scene.parent };

    for (size_t i = 0; i < std::size (deepHomes); ++i)
    {
        const auto& deep = deepHomes[i];
        const auto parent = scene.parent + "/" + std::to_string (i);
        ASSERT_EQ (::mkdir (parent.c_str(), 0700), 0) << deep.what << ": " << std::strerror (errno);

        const auto home = deep.runsOwn ? liveHome (scene, parent) : homeLeftBehind (parent);
        ASSERT_TRUE (! home.empty() && writeNotes (home) && makeFoldersDeep (home, deep.levels) && backdate (home))
            << deep.what << ": " << std::strerror (errno);

        const auto run = cleanUpInAChild ([&]
        {
            if (deep.runsOwn)
                return scene.liveRuns.back().remove();

            TestHome::removeHomesLeftBehind (parent);
            return ! exists (home);
        });

        ASSERT_TRUE (run.status.has_value()) << deep.what << ": the clean-up's process could not be run";
        const auto signal = WIFSIGNALED (*run.status) ? WTERMSIG (*run.status) : 0;
        EXPECT_EQ (signal, 0) << deep.what << ": the clean-up died of a signal";

        if (signal != 0)
            continue;

        EXPECT_TRUE (WIFEXITED (*run.status) && WEXITSTATUS (*run.status) == (deep.left ? 1 : 0))
            << deep.what << ": the clean-up says the home is " << (deep.left ? "removed" : "not removed");

        EXPECT_EQ (exists (home + "/notes.txt") && exists (home + "/d") && exists (home + "/" + TestHome::markName), deep.left)
            << deep.what << ": the home is " << (deep.left ? "not left whole" : "not removed");
        EXPECT_EQ (countOf ("leaving the test home " + home + ": ", run.standardError), deep.left ? 1u : 0u)
            << deep.what << ", what the clean-up said: " << run.standardError;
    }
}
