// The web engine draws the editor's page in a process of its own, below the web view's helper,
// and that is the process a web engine loses most often (a fault in the engine or its graphics,
// the out-of-memory killer). When it dies, at any moment from its first, or stops answering, the
// page comes back by itself and is live again; when that happens again within a minute the
// editor says that the page has stopped rather than loading it over and over. The page's last
// picture, or a blank, never stays on screen as if it were live. A whole tree stopped and
// continued together is no hang. Whatever the page process is doing when the editor closes, it
// goes with its helper.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "CapturedStandardError.h"
#include "HostWindow.h"
#include "KickPlayer.h"
#include "LivePage.h"
#include "PluginHost.h"
#include "ProcessHandle.h"
#include "ProcessTree.h"
#include "ScopedUiSettings.h"
#include "Tracer.h"
#include "WindowPicture.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    /** Kills the process that draws the helper's page; false when there is none. */
    bool killPageProcess (int helper)
    {
        const auto page = ProcessTree::pageProcessOf (helper);

        if (page == 0)
            return false;

        const ProcessHandle handle (page);
        handle.signal (SIGKILL);
        return handle.fd >= 0;
    }

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    /** The window shows a page that is drawn anew, or the notice; false when neither came. */
    bool pageComesBackOrSaysSo (juce::Component& window, const juce::Image& before, int timeoutMs)
    {
        return HostWindow::waitFor ([&]
        {
            const auto now = WindowPicture::capture (window);
            return WindowPicture::showsTheNotice (now) || LivePage::drawnAnew (now, before);
        }, timeoutMs);
    }

    /** Stops these processes, this one among them, for a while and then lets them go on, as job
        control, a cgroup freezer or a debugger stops a whole tree: the stop and the go-on come
        from a child of the test's own, which is not stopped. */
    void stopTogether (const std::vector<int>& pids, int seconds)
    {
        std::vector<int> handles;

        for (auto pid : pids)
            if (const auto fd = (int) syscall (SYS_pidfd_open, pid, 0); fd >= 0)
                handles.push_back (fd);

        const auto send = [&] (int number)
        {
            for (auto fd : handles)
                syscall (SYS_pidfd_send_signal, fd, number, nullptr, 0);
        };

        if (const auto child = ::fork(); child == 0)
        {
            send (SIGSTOP);
            const timespec stop { seconds, 0 };
            ::nanosleep (&stop, nullptr);
            send (SIGCONT);
            ::_exit (0);
        }
        else if (child > 0)
        {
            // This process is stopped in here, and goes on once the child has let it.
            while (::waitpid (child, nullptr, 0) == -1 && errno == EINTR) {}
        }

        for (auto fd : handles)
            ::close (fd);
    }
}

// A page process killed before the page has been committed to it, at any moment from its very
// start: the view has nothing to reload, and the editor stayed one plain colour for good. Killed
// at its first instant, the engine may take the helper down with it; the notice says so then.
TEST (EditorHost, PageProcessKilledAsItStartsBringsThePageBackOrTheNotice)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    KickPlayer kicks (*plugin);

    for (const auto delayMs : { 0, 50, 100, 150, 200, 300 })
    {
        SCOPED_TRACE ("killed " + std::to_string (delayMs) + " ms after it appeared");

        const auto before = ProcessTree::liveDescendants();
        OpenEditor editor (*plugin);
        ASSERT_NE (editor.view, nullptr);
        auto& window = *editor.window;

        ProcessTree::Id helper, page;
        ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));

        // Looked for without the message loop, which would let the page on while nobody looks.
        const auto looking = Clock::now();

        while ((page = ProcessTree::pageProcessOf (helper)) == 0 && millisecondsSince (looking) < 15000)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        ASSERT_NE (page, 0) << "no process came to draw the page";
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        ProcessHandle (page).signal (SIGKILL);

        if (! pageComesBackOrSaysSo (window, WindowPicture::capture (window), 15000))
        {
            ADD_FAILURE() << "the editor stayed blank";
            continue;
        }

        if (! WindowPicture::showsTheNotice (WindowPicture::capture (window)))
        {
            EXPECT_TRUE (LivePage::moves (window)) << "the page came back but is not live";
        }
    }

    kicks.stop();
    plugin.reset();
}

// A page process that stops answering (a page stuck in a loop, a stalled graphics stack, a stop
// signal) kept its last picture with every control dead. After 10 s of the helper's own running
// time it is ended and the page comes back; a second hang within a minute brings the notice. The
// same page process goes on when the whole tree is stopped and continued together, however long.
TEST (EditorHost, PageProcessThatStopsAnsweringComesBackUnlessTheWholeTreeWasStopped)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    KickPlayer kicks (*plugin);

    const auto before = ProcessTree::liveDescendants();
    OpenEditor editor (*plugin);
    ASSERT_NE (editor.view, nullptr);
    auto& window = *editor.window;

    ProcessTree::Id helper;
    ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));
    ASSERT_TRUE (HostWindow::waitFor ([&] { return LivePage::moves (window); }, 30000)) << "the page did not show, or does not move";

    const auto page = ProcessTree::pageProcessOf (helper);
    ASSERT_NE (page, 0);

    // The host, its helper and everything below it, stopped for longer than a hang takes.
    {
        std::vector<int> tree { (int) getpid() };

        for (const auto& process : ProcessTree::liveDescendants())
            tree.push_back (process);

        stopTogether (tree, 15);
    }

    HostWindow::pump (3000);
    EXPECT_TRUE (ProcessTree::isRunning (page)) << "the page's process was ended after the whole tree went on";
    EXPECT_EQ (ProcessTree::pageProcessOf (helper), page);
    EXPECT_FALSE (WindowPicture::showsTheNotice (WindowPicture::capture (window)));
    EXPECT_TRUE (LivePage::moves (window)) << "the page does not move after the whole tree went on";

    // The page's process alone stopped: ended, and the page drawn anew.
    ProcessHandle (page).signal (SIGSTOP);
    const auto stopped = Clock::now();
    HostWindow::pump (200);
    const auto frozen = WindowPicture::capture (window);

    EXPECT_TRUE (HostWindow::waitFor ([&] { return LivePage::drawnAnew (WindowPicture::capture (window), frozen); }, 20000))
        << "the page's last picture stayed";

    std::printf ("[ figures  ] page drawn again %.0f ms after its process stopped answering\n", millisecondsSince (stopped));
    EXPECT_TRUE (HostWindow::waitFor ([&] { return LivePage::moves (window); }, 10000)) << "the page came back but is not live";
    EXPECT_FALSE (ProcessTree::isRunning (page)) << "the page process that hung is still there";
    EXPECT_TRUE (ProcessTree::isRunning (helper)) << "the helper went with its page";

    // Again within the minute: the notice.
    ProcessTree::Id second;
    ASSERT_TRUE (HostWindow::waitFor ([&] { return (second = ProcessTree::pageProcessOf (helper)) != 0; }, 5000));
    ProcessHandle (second).signal (SIGSTOP);
    EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (window)); }, 20000))
        << "the window does not say that the page has stopped";

    editor.close();
    ProcessHandle (second).signal (SIGCONT);
    EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 5000)) << "the helper was left running";
    kicks.stop();
    plugin.reset();
}

TEST (EditorHost, PageWhoseProcessDiesComesBackOrSaysSo)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    KickPlayer kicks (*plugin);

    // The editor takes its theme from the settings file as it opens; the notice must be readable
    // on either.
    const ScopedUiSettings settings;

    for (const auto* theme : { "dark", "white" })
    {
        SCOPED_TRACE (theme);
        ASSERT_TRUE (settings.writeTheme (theme));

        const auto before = ProcessTree::liveDescendants();
        OpenEditor editor (*plugin);
        ASSERT_NE (editor.view, nullptr);
        auto& window = *editor.window;

        ProcessTree::Id helper;
        ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));
        ASSERT_TRUE (HostWindow::waitFor ([&] { return LivePage::shows (WindowPicture::capture (window)); }, 30000))
            << "the page did not show";
        ASSERT_TRUE (LivePage::moves (window)) << "the page does not move with the kicks, so nothing below can tell it is live";

        // The first death: the page is drawn anew, and lives.
        ASSERT_TRUE (killPageProcess (helper)) << "no process draws the page";
        const auto killed = Clock::now();
        HostWindow::pump (100);
        const auto dead = WindowPicture::capture (window);

        EXPECT_TRUE (HostWindow::waitFor ([&] { return LivePage::drawnAnew (WindowPicture::capture (window), dead); }, 10000))
            << "the page's last picture stayed";

        const auto drawnAgainMs = std::chrono::duration<double, std::milli> (Clock::now() - killed).count();
        std::printf ("[ figures  ] %s theme: page drawn again %.0f ms after its process was killed\n", theme, drawnAgainMs);

        EXPECT_TRUE (HostWindow::waitFor ([&] { return LivePage::moves (window); }, 10000))
            << "the page came back but is not live";
        EXPECT_TRUE (ProcessTree::isRunning (helper)) << "the helper went with its page";

        // The second, within a minute of the first: the editor says so, readably.
        ASSERT_TRUE (HostWindow::waitFor ([&] { return killPageProcess (helper); }, 5000)) << "no new process draws the page";
        EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (window)); }, 10000))
            << "the window does not say that the page has stopped";

        editor.close();
        EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 5000)) << "the helper was left running";
    }

    kicks.stop();
    plugin.reset();
}

// The web engine leaves its processes to notice by themselves that the helper has gone, and its
// watchdog crashes a page process whose main thread is still busy ten seconds later (the page's
// animation loops, a backlog of events on a loaded machine): a core dump and a crash report on
// the user's desktop after every such close. A page process that is stopped then stays, stopped,
// for good. They go with the helper instead, at once, whatever they are doing: a second after the
// close nothing below the helper runs, and nothing is left for the watchdog to crash. The busy
// main thread is held by a tracer, as by a debugger's call, while the other threads run on. So
// too when the helper itself is stopped with its page process, takes no quit, and is ended by
// the host; and when the helper is killed from outside while the editor is open (as it crashes,
// or as the toolkit ends it on an X error), before any close.
TEST (EditorHost, EngineProcessesGoWithTheirHelperBusyOrStopped)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    // Before any editor opens, so that the helper and the engine's processes write into it too.
    CapturedStandardError captured;

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    const KickPlayer kicks (*plugin);

    std::optional<Clock::time_point> lastClose;
    std::optional<Tracer> tracer;   // holds the busy page's main thread to the end
    std::vector<ProcessTree::Id> leftOver;
    bool traced = true;

    // Nothing is left behind for the next case, whatever happened.
    const juce::ScopeGuard cleanUp { [&]
    {
        ProcessTree::killStillRunning (leftOver);
        tracer.reset();
    } };

    for (const std::string how : { "stopped", "stopped with its helper", "stopped, its helper killed", "busy" })
    {
        SCOPED_TRACE ("page process " + how + " as the editor closes");

        const auto before = ProcessTree::liveDescendants();
        OpenEditor editor (*plugin);
        ASSERT_NE (editor.view, nullptr);

        ProcessTree::Id helper, page;
        ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));
        ASSERT_TRUE (HostWindow::waitFor ([&] { return LivePage::moves (*editor.window); }, 30000)) << "the page did not show, or does not move";
        ASSERT_NE (page = ProcessTree::pageProcessOf (helper), 0);

        if (how == "busy")
        {
            tracer.emplace (page, Tracer::Thread::isHeld);

            if (! tracer->holds)
            {
                traced = false;
                break;
            }
        }
        else
        {
            ProcessHandle (page).signal (SIGSTOP);

            if (how == "stopped with its helper")
                ProcessHandle (helper.pid).signal (SIGSTOP);
        }

        auto engine = ProcessTree::liveDescendants (helper);
        engine.insert (helper);

        if (how == "stopped, its helper killed")
        {
            ProcessHandle (helper.pid).signal (SIGKILL);
            EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (*editor.window)); }, 5000))
                << "the window does not say that the page has gone";
            HostWindow::pump (1000);
        }

        editor.close();
        lastClose = Clock::now();
        HostWindow::pump (1000);

        for (const auto& process : engine)
        {
            ProcessTree::Info info;
            EXPECT_FALSE (ProcessTree::isRunning (process))
                << (ProcessTree::read (process, info) ? info.commandLine : juce::String()) << " (" << process.pid
                << ") is still running a second after its helper was told to quit";

            if (ProcessTree::isRunning (process))
                leftOver.push_back (process);
        }
    }

    // The watchdog speaks ten seconds after the close: nothing may be left for it.
    if (lastClose.has_value())
        std::this_thread::sleep_until (*lastClose + std::chrono::seconds (12));

    const auto written = captured.restore();
    EXPECT_FALSE (written.contains ("didn't exit as expected")) << written;

    if (! traced)
        GTEST_SKIP() << "no process may be traced here: the page process held busy was not tried";
}

// A helper that takes nothing for ten seconds while the editor has messages for it is given up
// on and ended by the host, and its engine's processes with it, through handles the host takes
// as it gives up. Otherwise it takes them only as the page asks for its files or finishes
// loading: here the helper is stopped the moment its window is in the editor, before it can
// pass on anything of its page, and its engine's processes with it, so that none can end by
// itself. Nothing of them may be left a second after the helper; stopped and never taken, they
// stayed for good.
TEST (EditorHost, EngineProcessesGoWithAHelperGivenUpOnBeforeItsPageAskedForAnything)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    KickPlayer kicks (*plugin);

    std::set<ProcessTree::Id> engine;
    const juce::ScopeGuard cleanUp { [&] { ProcessTree::killStillRunning (engine); } };

    const auto before = ProcessTree::liveDescendants();
    OpenEditor editor (*plugin);
    ASSERT_NE (editor.view, nullptr);

    const auto helper = ProcessTree::newWebViewHelper (before);
    ASSERT_NE (helper, 0);
    ProcessHandle (helper.pid).signal (SIGSTOP);

    // A process that the stopped helper was starting still appears; it is stopped as it does.
    for (const auto end = Clock::now() + std::chrono::milliseconds (500); Clock::now() < end;)
    {
        for (const auto& process : ProcessTree::liveDescendants (helper))
            if (engine.insert (process).second)
                ProcessHandle (process.pid).signal (SIGSTOP);

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (engine.empty())
        GTEST_SKIP() << "the helper had started no engine process yet: nothing was shown";

    // Kicks fill its pipe within seconds; ten seconds of the host's running time later it goes.
    EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 60000))
        << "the stopped helper was not given up on";
    HostWindow::pump (1000);

    for (const auto& process : engine)
    {
        ProcessTree::Info info;
        EXPECT_FALSE (ProcessTree::isRunning (process))
            << (ProcessTree::read (process, info) ? info.commandLine : juce::String()) << " (" << process.pid
            << ") is still running a second after its helper was given up on";
    }

    std::cout << "engine processes stopped with the helper: " << engine.size() << std::endl;
    editor.close();
    kicks.stop();
    plugin.reset();
}
