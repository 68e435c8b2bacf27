#include "ProcessTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// A web view helper forks before each of the engine's programs starts, and until the program
// runs, the child shows the helper's command line. A helper's parent is its host, never another
// helper: once pids have wrapped (at 32768 on many machines), a child of the helper's may come
// first by pid, and a case that took it for the helper stopped or waited on the wrong process.
TEST (ProcessTree, AHelpersOwnChildrenAreNotTakenForHelpers)
{
    const auto before = ProcessTree::liveDescendants();

    // A stand-in helper whose forked subshell keeps its command line, in a group of its own so
    // that all of it can be ended at once.
    const char* arguments[] = { "/bin/sh", "-c", "( while :; do sleep 1; done ) & wait", "juce_gtkWebkitMain", nullptr };
    posix_spawnattr_t attributes;
    ASSERT_EQ (posix_spawnattr_init (&attributes), 0);
    ASSERT_EQ (posix_spawnattr_setpgroup (&attributes, 0), 0);
    ASSERT_EQ (posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP), 0);
    pid_t helper = 0;
    const auto spawned = posix_spawn (&helper, "/bin/sh", nullptr, &attributes, const_cast<char**> (arguments), environ);
    posix_spawnattr_destroy (&attributes);
    ASSERT_EQ (spawned, 0);

    // The group is named by its leader, which stays ours until it is reaped below.
    const juce::ScopeGuard end { [helper]
    {
        ::kill (-helper, SIGKILL);
        while (waitpid (helper, nullptr, 0) == -1 && errno == EINTR) {}
    } };

    int child = 0;

    for (int look = 0; look < 500 && child == 0; ++look)
    {
        for (const auto& [pid, info] : ProcessTree::all())
            if (info.parent == helper && info.commandLine.contains ("juce_gtkWebkitMain"))
                child = pid;

        if (child == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ASSERT_NE (child, 0) << "the stand-in helper forked no child within 5 s";
    EXPECT_TRUE (ProcessTree::isWebViewHelper (helper));
    EXPECT_FALSE (ProcessTree::isWebViewHelper (child)) << "the helper's child was taken for a helper";
    EXPECT_EQ ((int) ProcessTree::newWebViewHelper (before), (int) helper);
}
