// A host in a pid namespace whose /proc is the namespace around it: the plug-in signals none of
// the host's other processes on the word of that /proc.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"
#include "LivePage.h"
#include "PluginHost.h"
#include "ProcessHandle.h"
#include "ScopedVariable.h"
#include "SystemCallSeam.h"
#include "WindowPicture.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** Set for the copy of this program that plays the host inside the namespace. */
    constexpr const char* insideVariable = "DRUMVANE_HOST_IN_A_PID_NAMESPACE";

    // The helper's number inside the namespace, whichever it is, is an outer process's whose
    // child's number a process of the namespace bears (the host is its pid 2, and its threads and
    // its helpers' take the numbers after it).
    constexpr int firstOuter = 3, outerCount = 1000, firstMark = 2000;

    /** Two editor sessions: one closed as usual, one whose helper the host gives up on (stopped,
        it takes no quit). Each helper's number is printed for the case outside. */
    void beTheHostInTheNamespace()
    {
        HostWindow::ignoreXErrors();

        auto plugin = PluginHost::load();
        ASSERT_NE (plugin, nullptr);

        for (const auto givenUpOn : { false, true })
        {
            OpenEditor editor (*plugin);
            ASSERT_NE (editor.view, nullptr);
            EXPECT_TRUE (HostWindow::waitFor ([&] { return LivePage::shows (WindowPicture::capture (*editor.window)); }, 30000))
                << "the page did not show";

            // The newest child still running is the helper; numbers here are the namespace's own.
            int helper = 0;

            for (const auto child : SystemCallSeam::childrenForked())
                if (siginfo_t info {}; ::waitid (P_PID, (id_t) child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
                    helper = child;

            ASSERT_GT (helper, 0) << "no helper is running";
            std::cout << "helper: " << helper << std::endl;
            HostWindow::pump (500);

            if (givenUpOn)
            {
                const ProcessHandle handle (helper);
                ASSERT_GE (handle.fd, 0);
                handle.signal (SIGSTOP);
            }

            editor.close();
        }

        plugin.reset();
    }
}

// Where a host runs in a pid namespace that kept the outer /proc (`unshare --pid --fork` without
// --mount-proc, or a sandbox that makes a pid namespace and leaves /proc as it was), /proc/<n> is
// the outer process numbered n. A plug-in that read its helper's children there, and took
// whatever of its own bore their numbers for the engine's processes, killed those: the host's
// other processes, or anyone's in the namespace. Here every number the helper can have is an
// outer process's with a child whose number a process of the namespace bears; after a session
// closed as usual and after one whose helper the host gave up on, every one of those lives.
// (Root only: a namespace with numbers of the test's choosing. Elsewhere reported as skipped.)
TEST (EditorHost, HostInAPidNamespaceWithTheOuterProcSignalsNoneOfItsOtherProcesses)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    if (std::getenv (insideVariable) != nullptr)
        return beTheHostInTheNamespace();

    const juce::TemporaryFile output;
    const int outputFd = ::open (output.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE (outputFd, 0) << std::strerror (errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, outputFd, STDERR_FILENO);
    const juce::ScopeGuard release { [&] { posix_spawn_file_actions_destroy (&actions); ::close (outputFd); } };

    std::string tool = DRUMVANE_OUTER_PROC_NAMESPACE;
    std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string filter = "--gtest_filter=EditorHost.HostInAPidNamespaceWithTheOuterProcSignalsNoneOfItsOtherProcesses";
    std::string first = std::to_string (firstOuter), count = std::to_string (outerCount), marks = std::to_string (firstMark);
    std::string separator = "--";
    char* const arguments[] { tool.data(), first.data(), count.data(), marks.data(), separator.data(), self.data(), filter.data(), nullptr };

    pid_t runner = 0;

    {
        // The sanitizer build's leak check finds a process's threads in /proc, and stops them by
        // those numbers: in there they are another namespace's.
        const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        const ScopedVariable inside (insideVariable, juce::String ("1")),
                             noLeakCheck ("ASAN_OPTIONS", asanOptions + (asanOptions.isNotEmpty() ? ":" : "") + "detect_leaks=0");
        ASSERT_EQ (posix_spawn (&runner, tool.c_str(), &actions, nullptr, arguments, environ), 0);
    }

    int status = 0;
    pid_t waited = 0;

    // The runner's namespaces, and everything in them, end with it.
    if (! HostWindow::waitFor ([&]
                               {
                                   waited = ::waitpid (runner, &status, WNOHANG);
                                   return waited != 0 && ! (waited < 0 && errno == EINTR);
                               }, 120000))
    {
        const ProcessHandle handle (runner);
        handle.signal (SIGKILL);
        waited = ::waitpid (runner, &status, 0);
    }

    const auto report = output.getFile().loadFileAsString();
    ASSERT_EQ (waited, runner) << "waiting for the namespace: " << std::strerror (errno);

    if (WIFEXITED (status) && WEXITSTATUS (status) == 77)
        GTEST_SKIP() << report;

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << report;
    EXPECT_TRUE (report.contains ("marks alive: " + juce::String (outerCount) + " of " + juce::String (outerCount))) << report;

    // The case shows something only where each helper's number is one of the outer processes'.
    juce::Array<int> helpers;

    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith ("helper: "))
            helpers.add (line.fromFirstOccurrenceOf (": ", false, false).getIntValue());

    EXPECT_EQ (helpers.size(), 2) << report;

    for (const auto helper : helpers)
        EXPECT_TRUE (helper >= firstOuter && helper < firstOuter + outerCount) << "helper " << helper << " lies outside the outer processes' numbers";
}
