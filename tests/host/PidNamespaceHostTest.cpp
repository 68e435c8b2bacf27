// A host in a pid namespace whose /proc is the namespace around it: the plug-in signals none of
// the host's other processes on the word of that /proc.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"
#include "LivePage.h"
#include "PluginHost.h"
#include "ProcessHandle.h"
#include "ProgramRun.h"
#include "ScopedVariable.h"
#include "SystemCallSeam.h"
#include "TestEnvironment.h"
#include "WindowPicture.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <set>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** Set for the copy of this program that plays the host inside the namespace. */
    constexpr const char* insideVariable = "DRUMVANE_HOST_IN_A_PID_NAMESPACE";

    /** Set, besides, for the copy that host starts and kills with its editor open; it names the
        file that the copy writes once its page shows. */
    constexpr const char* killedVariable = "DRUMVANE_HOST_KILLED_IN_A_PID_NAMESPACE";

    constexpr const char* filter = "--gtest_filter=EditorHost.HostInAPidNamespaceWithTheOuterProcSignalsNoneOfItsOtherProcesses";

    // The helper's number inside the namespace, whichever it is, is an outer process's whose
    // child's number a process of the namespace bears (the host is its pid 2, and its threads and
    // its helpers' take the numbers after it).
    constexpr int firstOuter = 3, outerCount = 1000, firstMark = 2000;

    /** Opens the editor and waits for its page. The newest child still running is the helper;
        its number (the namespace's own) is printed for the case outside. */
    int openWithItsPage (juce::AudioPluginInstance& plugin, std::unique_ptr<OpenEditor>& editor)
    {
        editor = std::make_unique<OpenEditor> (plugin);

        if (editor->view == nullptr)
            return 0;

        EXPECT_TRUE (HostWindow::waitFor ([&] { return LivePage::shows (WindowPicture::capture (*editor->window)); }, 30000))
            << "the page did not show";

        int helper = 0;

        for (const auto child : SystemCallSeam::childrenForked())
            if (siginfo_t info {}; ::waitid (P_PID, (id_t) child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
                helper = child;

        if (helper > 0)
            std::cout << "helper: " << helper << std::endl;

        return helper;
    }

    /** The host that is killed with its editor open: once its page shows, it notes its helper
        and waits. */
    void beTheHostToBeKilled (const juce::File& note)
    {
        HostWindow::ignoreXErrors();

        auto plugin = PluginHost::load();
        ASSERT_NE (plugin, nullptr);
        std::unique_ptr<OpenEditor> editor;
        const auto helper = openWithItsPage (*plugin, editor);
        ASSERT_GT (helper, 0) << "no helper is running";
        ASSERT_TRUE (note.replaceWithText (juce::String (helper)));
        HostWindow::pump (120000);
    }

    /** A copy of this program opens its editor and is killed with it open. Its helper and the
        web engine's processes come to this process then (a subreaper, as a session manager or
        a sandbox's first process is), which waits until they have gone: the helper ends its own
        children as it goes, where it may. */
    void killAHostWithItsEditorOpen()
    {
        ASSERT_EQ (::prctl (PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0) << std::strerror (errno);

        // A killed host leaves what it made where it made it: its home and temporary files go
        // into this case's own home.
        const auto scratch = TestEnvironment::getHome().getNonexistentChildFile ("killed-host", {}, false);
        ASSERT_TRUE (scratch.createDirectory());
        const juce::ScopeGuard removeScratch { [&] { scratch.deleteRecursively(); } };

        const juce::TemporaryFile note;
        std::string self = ProgramRun::thisProgram(), filterArgument = filter;
        char* const arguments[] { self.data(), filterArgument.data(), nullptr };
        pid_t host = 0;

        {
            const ScopedVariable killed (killedVariable, note.getFile().getFullPathName()),
                                 homes ("DRUMVANE_TEST_HOME_PARENT", scratch.getFullPathName()),
                                 temporary ("TMPDIR", scratch.getFullPathName());
            ASSERT_EQ (posix_spawn (&host, self.c_str(), nullptr, nullptr, arguments, environ), 0);
        }

        const ProcessHandle handle (host);
        ASSERT_GE (handle.fd, 0) << std::strerror (errno);
        // A host that ends before its page shows is left unreaped here: the reaping below counts it.
        const auto hasEnded = [host]
        {
            siginfo_t info {};
            return ::waitid (P_PID, (id_t) host, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
        };
        const auto shown = HostWindow::waitFor ([&] { return note.getFile().existsAsFile() || hasEnded(); }, 60000);
        handle.signal (SIGKILL);

        // Reaps whatever of this process's children has ended; true while any is left.
        std::set<pid_t> reaped;
        const auto childrenLeft = [&]
        {
            for (;;)
            {
                const auto pid = ::waitpid (-1, nullptr, WNOHANG);

                if (pid > 0)
                    reaped.insert (pid);
                else if (pid == 0 || errno != EINTR)
                    return pid == 0 || errno != ECHILD;
            }
        };

        const auto helper = note.getFile().loadFileAsString().getIntValue();
        ASSERT_TRUE (shown && helper > 0) << "the host to be killed did not show its page";

        // Whatever the engine's processes do, they are left to the engine here: the wait is
        // for the helper, and for the rest no longer than the engine's own watchdog allows.
        const auto left = ! HostWindow::waitFor ([&] { return ! childrenLeft(); }, 30000);
        EXPECT_EQ (reaped.count (host), 1u) << "the killed host was not reaped";
        EXPECT_EQ (reaped.count (helper), 1u) << "the helper outlived its killed host";
        std::cout << "killed host's processes reaped: " << reaped.size() << (left ? ", some still running after 30 s" : "") << std::endl;
    }

    /** Two editor sessions: one closed as usual, one whose helper the host gives up on (stopped,
        it takes no quit); then a host killed with its editor open. */
    void beTheHostInTheNamespace()
    {
        HostWindow::ignoreXErrors();

        auto plugin = PluginHost::load();
        ASSERT_NE (plugin, nullptr);

        for (const auto givenUpOn : { false, true })
        {
            std::unique_ptr<OpenEditor> editor;
            const auto helper = openWithItsPage (*plugin, editor);
            ASSERT_GT (helper, 0) << "no helper is running";
            HostWindow::pump (500);

            if (givenUpOn)
            {
                const ProcessHandle handle (helper);
                ASSERT_GE (handle.fd, 0);
                handle.signal (SIGSTOP);
            }

            editor->close();
        }

        plugin.reset();
        killAHostWithItsEditorOpen();
    }
}

// Where a host runs in a pid namespace that kept the outer /proc (`unshare --pid --fork` without
// --mount-proc, or a sandbox that makes a pid namespace and leaves /proc as it was), /proc/<n> is
// the outer process numbered n. A plug-in that read its helper's children there, and took
// whatever of its own bore their numbers for the engine's processes, killed those: the host's
// other processes, or anyone's in the namespace. Here every number the helper can have is an
// outer process's with a child whose number a process of the namespace bears; after a session
// closed as usual, after one whose helper the host gave up on, and after a host killed with its
// editor open (its helper then ends its own children as it goes, on its own reading of /proc),
// every one of those lives.
// (Root only: a namespace with numbers of the test's choosing. Elsewhere reported as skipped.)
TEST (EditorHost, HostInAPidNamespaceWithTheOuterProcSignalsNoneOfItsOtherProcesses)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    if (const auto* note = std::getenv (killedVariable); note != nullptr)
        return beTheHostToBeKilled (juce::File (note));

    if (std::getenv (insideVariable) != nullptr)
        return beTheHostInTheNamespace();

    ProgramRun runner;

    {
        // The sanitizer build's leak check finds a process's threads in /proc, and stops them by
        // those numbers: in there they are another namespace's.
        const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        const ScopedVariable inside (insideVariable, juce::String ("1")),
                             noLeakCheck ("ASAN_OPTIONS", asanOptions + (asanOptions.isNotEmpty() ? ":" : "") + "detect_leaks=0");

        // The runner's namespaces, and everything in them, end with it.
        runner = ProgramRun::run ({ DRUMVANE_OUTER_PROC_NAMESPACE, std::to_string (firstOuter), std::to_string (outerCount),
                                    std::to_string (firstMark), "--", ProgramRun::thisProgram(), filter },
                                  180000);
    }

    const auto& report = runner.output;
    ASSERT_TRUE (runner.failure.empty()) << "the namespace: " << runner.failure;

    if (runner.exitedWith (77))
        GTEST_SKIP() << report;

    EXPECT_TRUE (runner.endedInTime) << "the namespace's host did not finish within 180 s:\n" << report;
    EXPECT_TRUE (runner.exitedWith (0)) << runner.end() << ":\n" << report;
    EXPECT_TRUE (report.contains ("marks alive: " + juce::String (outerCount) + " of " + juce::String (outerCount))) << report;

    // The case shows something only where each helper's number is one of the outer processes'.
    juce::Array<int> helpers;

    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.startsWith ("helper: "))
            helpers.add (line.fromFirstOccurrenceOf (": ", false, false).getIntValue());

    EXPECT_EQ (helpers.size(), 3) << report;

    for (const auto helper : helpers)
        EXPECT_TRUE (helper >= firstOuter && helper < firstOuter + outerCount) << "helper " << helper << " lies outside the outer processes' numbers";
}
