// A web view helper that stops taking anything (stopped, hung) can neither freeze the host nor
// hold its editor's opening or closing: the host never waits on it, and says what became of it.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "CapturedStandardError.h"
#include "HostWindow.h"
#include "KickPlayer.h"
#include "LivePage.h"
#include "PluginHost.h"
#include "ProcessHandle.h"
#include "ProcessTree.h"
#include "SystemCallSeam.h"
#include "WindowPicture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    /** Where the calling thread's time has gone, as the kernel counts it (its schedstat): on a
        processor, and ready to run but waiting for one. Both 0 where the kernel keeps no count. */
    struct ThreadTimes
    {
        Clock::time_point at = Clock::now();
        double runningMs = 0.0, waitingForAProcessorMs = 0.0;

        static ThreadTimes now()
        {
            ThreadTimes times;
            const auto fd = ::open ("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);

            if (fd < 0)
                return times;

            char text[128] {};
            const auto length = ::read (fd, text, sizeof (text) - 1);
            ::close (fd);
            unsigned long long runningNs = 0, waitingNs = 0;

            if (length > 0 && std::sscanf (text, "%llu %llu", &runningNs, &waitingNs) == 2)
            {
                times.runningMs = (double) runningNs / 1.0e6;
                times.waitingForAProcessorMs = (double) waitingNs / 1.0e6;
            }

            return times;
        }
    };

    /** The host's message thread between two of its timer callbacks, split as the kernel saw
        it: running, waiting for a processor, and asleep (in a blocking call or a wait, or
        stopped), which is what is left.

        A thread held by its helper does not come back to its messages for long: it either
        loops (waits for an answer without sleeping) or sleeps (a write into a full pipe, a
        poll or a wait on the helper, naps in a loop, or many such waits one after another).
        A looping thread never sleeps through its gap, whatever share of a processor it gets:
        with others looping beside it, or at a lower priority, it waits for a processor for
        most of the gap, but it is awake throughout. A free thread is awake in one gap only for
        its own piece of work, which a busy machine stretches by its waits for a processor, and
        sleeps in one gap only in its loop's own short naps and in the few bounded waits it
        makes; a long sleep in one gap counts with the others over the whole measure, so that a
        host held in many shorter sleeps is seen as one held in one long sleep is.
    */
    struct MessageThreadGaps : private juce::Timer
    {
        /** Made on the message thread: the first gap runs from here, so that a thread held
            before its first timer callback is seen too. */
        MessageThreadGaps() : last (ThreadTimes::now())  { startTimer (10); }
        ~MessageThreadGaps() override  { stopTimer(); }

        /** A sleep in one gap at least this long counts as one of the thread's long sleeps: a
            free thread's naps between its timer callbacks are a few milliseconds. */
        static constexpr double longSleepMs = 100.0;

        struct Longest
        {
            double gapMs = 0.0;
            double runningMs = 0.0, awakeMs = 0.0, asleepMs = 0.0;   ///< the most of each in one gap
            Clock::time_point ranUntil, awakeUntil, sleptUntil;      ///< where that gap ended
            double longSleepsMs = 0.0;                               ///< the long sleeps, summed
            int longSleeps = 0;
        };

        /** The gap that is still open counts too: a thread held until just now has had no timer
            callback since. Call it on the message thread. */
        Longest longestUntilNow() const
        {
            auto withOpenGap = longest;
            add (withOpenGap, last, ThreadTimes::now());
            return withOpenGap;
        }

    private:
        static void add (Longest& into, const ThreadTimes& from, const ThreadTimes& to)
        {
            const auto gapMs = std::chrono::duration<double, std::milli> (to.at - from.at).count();
            const auto runningMs = to.runningMs - from.runningMs;
            const auto awakeMs = runningMs + (to.waitingForAProcessorMs - from.waitingForAProcessorMs);
            const auto asleepMs = gapMs - awakeMs;
            into.gapMs = juce::jmax (into.gapMs, gapMs);

            if (runningMs > into.runningMs)
            {
                into.runningMs = runningMs;
                into.ranUntil = to.at;
            }

            if (awakeMs > into.awakeMs)
            {
                into.awakeMs = awakeMs;
                into.awakeUntil = to.at;
            }

            if (asleepMs > into.asleepMs)
            {
                into.asleepMs = asleepMs;
                into.sleptUntil = to.at;
            }

            if (asleepMs >= longSleepMs)
            {
                into.longSleepsMs += asleepMs;
                ++into.longSleeps;
            }
        }

        void timerCallback() override
        {
            const auto now = ThreadTimes::now();
            add (longest, last, now);
            last = now;
        }

        Longest longest;
        ThreadTimes last;
    };
}

// With kicks playing, the editor sends events many times a second; a helper that takes none of
// them fills its pipe within seconds. The host must go on all the same: a helper that takes
// nothing for 10 s of the host's running time is ended (through its own handle alone, whoever
// has its pid by then) and the editor says that the page has stopped; one that goes on in time
// keeps its page, also when the host itself was stopped with it meanwhile (job control, a frozen
// cgroup); and closing the editor does not wait for a helper that is stopped.
TEST (EditorHost, HelperThatStopsNeitherFreezesNorHoldsTheHost)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    const KickPlayer kicks (*plugin);

    struct Scenario
    {
        const char* name;
        int stoppedMs;            // then it is let go on, should it still be there
        int closeAfterMs;         // from the stop
        bool helperEndsBeforeClose;
        int hostStoppedMs = 0;    // the host and its helper stopped together, 4 s after the helper
    };

    // The checks come after a give-up could have landed: 10 s of the host's running time after
    // the stop, or at once after the host's own stop had it been counted.
    const Scenario scenarios[] {
        { "stopped for 20 s",                                     20000, 20000, true },
        { "closed while stopped",                                 20000,  5000, false },
        { "stopped for 4 s, then going on",                        4000, 12000, false },
        { "lagging 4 s, then stopped with its host for 12 s",     60000, 20000, false, 12000 },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);

        const DecoyProcess decoy;
        ASSERT_GT (decoy.pid, 0);

        const auto before = ProcessTree::liveDescendants();
        OpenEditor editor (*plugin);
        ASSERT_NE (editor.view, nullptr);
        auto& window = editor.window;

        ProcessTree::Id helper;
        ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));
        ASSERT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::distinctColours (WindowPicture::capture (*window)) > 40; }, 30000))
            << "the page did not show";
        ASSERT_TRUE (LivePage::moves (*window)) << "the page does not move with the kicks, so nothing below can tell it is live";

        const ProcessHandle handle (helper);
        ASSERT_GE (handle.fd, 0);

        // From here on the helper's pid names a process of the test's: the plug-in must end
        // its helper by the handle it took at its birth.
        const SystemCallSeam::ScopedPidTakenOver taken (helper, decoy.pid);

        // Lifted from another thread, so that even a host that is frozen meanwhile comes back.
        std::atomic<bool> cancelled { false };
        std::thread lift ([&]
        {
            const auto until = Clock::now() + std::chrono::milliseconds (scenario.stoppedMs);

            while (! cancelled && Clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            handle.signal (SIGCONT);
        });

        // Joined however the scenario leaves: a thread still running as it is destroyed, after an
        // assertion that returned early, would end the whole suite.
        const juce::ScopeGuard stopLifting { [&]
        {
            cancelled = true;

            if (lift.joinable())
                lift.join();
        } };

        std::optional<MessageThreadGaps> gaps;
        gaps.emplace();
        handle.signal (SIGSTOP);
        const auto stopped = Clock::now();

        if (scenario.hostStoppedMs > 0)
        {
            HostWindow::pump (4000);

            // Stopped and let go on from outside, as job control or a cgroup does it: this
            // process can do nothing while it is stopped. The host goes on a moment before its
            // helper, so that its writer looks before the helper can take anything.
            juce::ChildProcess stopper;
            const auto host = juce::String (getpid()), helperPid = juce::String (helper);
            ASSERT_TRUE (stopper.start (juce::StringArray { "/bin/sh", "-c",
                                                            "kill -STOP " + host + " " + helperPid
                                                              + "; sleep " + juce::String (scenario.hostStoppedMs / 1000)
                                                              + "; kill -CONT " + host + "; sleep 0.3; kill -CONT " + helperPid },
                                        0));
            HostWindow::pump (scenario.closeAfterMs - 4000);
            EXPECT_TRUE (stopper.waitForProcessToFinish (5000));
        }
        else
        {
            HostWindow::pump (scenario.closeAfterMs);
        }

        const auto longest = gaps->longestUntilNow();
        gaps.reset();

        const auto msAfterTheStop = [&] (Clock::time_point t)
        {
            return juce::roundToInt (std::chrono::duration<double, std::milli> (t - stopped).count());
        };

        std::cout << "[ figures  ] " << scenario.name << ": the message thread's longest gap was "
                  << juce::roundToInt (longest.gapMs) << " ms; the most it ran in one gap, "
                  << juce::roundToInt (longest.runningMs) << " ms (until " << msAfterTheStop (longest.ranUntil)
                  << " ms after the stop); the longest it was awake in one, " << juce::roundToInt (longest.awakeMs)
                  << " ms (until " << msAfterTheStop (longest.awakeUntil) << " ms after the stop); the longest it slept in one, "
                  << juce::roundToInt (longest.asleepMs) << " ms (until " << msAfterTheStop (longest.sleptUntil)
                  << " ms after the stop); " << longest.longSleeps << " sleeps of " << juce::roundToInt (MessageThreadGaps::longSleepMs)
                  << " ms or more, " << juce::roundToInt (longest.longSleepsMs) << " ms in all" << std::endl;

        // The host's own stop is a sleep of its own making. A host held by its stopped helper is
        // held from its first wait on it (a second or two after the stop, once the pipe is
        // full) until the helper goes on at 4 s or is ended at 10 s: looping, it is awake
        // through that in one gap, however little of it it runs; blocked, it sleeps through it,
        // in one gap or in many. A free one is awake in one gap no longer than its longest piece
        // of work takes on a busy machine (the first notice it draws has the framework scan the
        // system's fonts, 100 ms of processor time; awake for 700 ms at the most in one gap on
        // a machine loaded twice over and more, 150 ms with the whole host at nice 10 beside
        // twice as many looping processes as processors), and sleeps long only in its
        // bounded waits (up to 500 ms for the helper it ended at the give-up; 400 ms seen in all
        // on a machine loaded twice over).
        if (scenario.hostStoppedMs == 0)
        {
            EXPECT_LT (longest.runningMs, 800.0) << "the host's message thread ran for long without coming back to its messages (a loop)";
            EXPECT_LT (longest.awakeMs, 3000.0) << "the host's message thread was awake for long without coming back to its messages, "
                                                   "and never slept (a loop, sharing its processor)";
            EXPECT_LT (longest.longSleepsMs, 2000.0) << "the host's message thread slept for long without coming back to its messages "
                                                        "(a blocking call or a wait, at once or in many)";
        }

        if (scenario.helperEndsBeforeClose)
        {
            EXPECT_FALSE (ProcessTree::isRunning (helper)) << "a helper that took nothing for long was not ended";
            EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (*window)); }, 3000))
                << "the window does not say that the page has gone";
        }
        else if (scenario.stoppedMs < scenario.closeAfterMs || scenario.hostStoppedMs > 0)
        {
            EXPECT_TRUE (ProcessTree::isRunning (helper)) << "a helper that went on in time was ended";
            EXPECT_TRUE (LivePage::moves (*window)) << "the page is not live again";
        }

        // Closing a stopped helper waits at most 500 ms for it to take its quit before it is
        // ended; a live one is given its bounded waits to leave (500 ms to take the quit, 1 s to
        // end, 500 ms after SIGTERM and again after SIGKILL), which a busy machine can use up.
        const auto helperStoppedAtClose = ! scenario.helperEndsBeforeClose && scenario.hostStoppedMs == 0
                                          && scenario.stoppedMs > scenario.closeAfterMs;
        const auto closing = ThreadTimes::now();
        editor.close();
        const auto closed = ThreadTimes::now();
        const auto closeMs = std::chrono::duration<double, std::milli> (closed.at - closing.at).count();
        const auto closeHeldMs = closeMs - (closed.waitingForAProcessorMs - closing.waitingForAProcessorMs);

        std::cout << "[ figures  ] " << scenario.name << ": closing took " << juce::roundToInt (closeMs)
                  << " ms (" << juce::roundToInt (closeHeldMs) << " ms without its waits for a processor), "
                  << juce::roundToInt (millisecondsSince (stopped)) << " ms after the stop" << std::endl;
        EXPECT_LT (closeHeldMs, helperStoppedAtClose ? 2000.0 : 4000.0) << "closing waited on the helper";

        cancelled = true;
        lift.join();

        EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 5000))
            << "the helper outlived its view";
        EXPECT_TRUE (ProcessTree::isRunning (decoy.pid)) << "the process that had the helper's pid was ended";
    }
}

// A helper that hangs as it starts (here: stopped as soon as it runs) never shows its window.
// The opening of the editor must come back all the same, within its bound, with the notice that
// the web view did not start, and the helper ended.
TEST (EditorHost, HelperThatHangsAsItStartsCannotHoldTheOpening)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const DecoyProcess decoy;
    ASSERT_GT (decoy.pid, 0);

    const auto before = ProcessTree::liveDescendants();

    // The helper is stopped on its first look, and its pid made to name a process of the
    // test's, which the opening must leave alone as it ends the helper; lifted after a minute at the latest, so that even
    // a host that waits for it without bound comes back and the case can say how long it took.
    std::atomic<bool> done { false };
    std::atomic<int> stoppedHelper { 0 };
    std::atomic<juce::int64> stoppedHelperStart { 0 };   // set before the pid
    std::thread staller ([&]
    {
        std::optional<ProcessHandle> handle;
        std::optional<SystemCallSeam::ScopedPidTakenOver> taken;
        const auto giveUp = Clock::now() + std::chrono::seconds (60);

        while (! done && Clock::now() < giveUp)
        {
            if (! handle.has_value())
            {
                if (const auto pid = ProcessTree::newWebViewHelper (before); pid != 0)
                {
                    handle.emplace (pid);
                    handle->signal (SIGSTOP);
                    taken.emplace (pid, decoy.pid);
                    stoppedHelperStart = pid.startTicks;
                    stoppedHelper = pid;
                }
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        if (handle.has_value())
            handle->signal (SIGCONT);
    });

    // Joined however the case leaves: a thread still running as it is destroyed, after an
    // assertion that returned early, would end the whole suite.
    const juce::ScopeGuard stopStalling { [&]
    {
        done = true;

        if (staller.joinable())
            staller.join();
    } };

    const auto opening = Clock::now();
    OpenEditor editor (*plugin);
    ASSERT_NE (editor.view, nullptr);
    auto& window = editor.window;
    const auto openMs = millisecondsSince (opening);

    std::cout << "[ figures  ] the opening took " << juce::roundToInt (openMs) << " ms" << std::endl;
    EXPECT_NE (stoppedHelper.load(), 0) << "no helper was seen to stop";
    // The opening waits 10 s at most for the helper's window; 2 s more covers making the view
    // on a loaded machine (up to 1 s seen on two oversubscribed cores); a wait made twice is far over.
    EXPECT_LT (openMs, 12000.0) << "the opening waited on a helper that hangs past its bound";

    EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (*window)); }, 5000))
        << "the window does not say that the web view did not start";

    if (stoppedHelper != 0)
    {
        EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning ({ stoppedHelper, stoppedHelperStart }); }, 5000))
            << "the helper that hung was not ended";
    }

    EXPECT_TRUE (ProcessTree::isRunning (decoy.pid)) << "the process that had the helper's pid was ended";

    done = true;
    staller.join();

    editor.close();
    HostWindow::pump (200);
}

// A helper that dies as it starts ends its pipe to the host at once, and the host stops waiting
// for its window then; it said all the same that the helper had not shown it within 10 s, long
// before those 10 s had passed. It says that the helper ended.
TEST (EditorHost, HelperThatDiesAsItStartsIsSaidToHaveEnded)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const auto before = ProcessTree::liveDescendants();
    CapturedStandardError captured;

    // Stopped on its first look, before it can show its window, then killed.
    std::atomic<bool> done { false }, killed { false };
    std::thread killer ([&]
    {
        const auto giveUp = Clock::now() + std::chrono::seconds (30);

        while (! done && Clock::now() < giveUp)
        {
            if (const auto pid = ProcessTree::newWebViewHelper (before); pid != 0)
            {
                const ProcessHandle handle (pid);
                handle.signal (SIGSTOP);
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                handle.signal (SIGKILL);
                killed = true;
                return;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    const auto opening = Clock::now();
    OpenEditor editor (*plugin);
    const auto openMs = millisecondsSince (opening);
    done = true;
    killer.join();

    const auto written = captured.restore();
    ASSERT_TRUE (killed) << "no helper was seen to start";
    ASSERT_NE (editor.view, nullptr);
    EXPECT_TRUE (written.contains ("the web view's helper ended before it showed its window")) << written;
    EXPECT_FALSE (written.contains ("did not show its window within")) << written;
    EXPECT_LT (openMs, 5000.0) << "the opening waited on a helper that had ended";

    EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (*editor.window)); }, 5000))
        << "the window does not say that the web view did not start";
}
