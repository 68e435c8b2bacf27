// How the web view's helper ends, as it starts, when the editor closes, and what the plug-in's
// unload waits for: only the helper is ever signalled, a helper that has gone is said to have
// gone and ends neither the host nor its opening, a quit ends it whenever it arrives, no wait is
// fooled by a clock that wraps, a helper that outlasts its end is still reaped, one whose end a
// tracer holds costs the host no core, what reaches the helper after its view has gone is
// dropped without a word, and the unload never waits on the file system.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "CapturedStandardError.h"
#include "HostWindow.h"
#include "KickPlayer.h"
#include "LivePage.h"
#include "PluginHost.h"
#include "ProcessHandle.h"
#include "ProcessTree.h"
#include "ScopedVariable.h"
#include "SystemCallSeam.h"
#include "Tracer.h"
#include "WindowPicture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
    /** Ends and reaps a helper that the plug-in left to the host (as a host that reaps its own
        children would); nothing when it has been reaped already. */
    void endHelperLeftToTheHost (int helper)
    {
        if (::waitpid (helper, nullptr, WNOHANG) == 0)
        {
            ::kill (helper, SIGKILL);
            ::waitpid (helper, nullptr, 0);
        }
    }

    /** The children of this process that have ended and not been reaped. */
    std::set<int> zombieChildren()
    {
        std::set<int> zombies;

        for (const auto& [pid, info] : ProcessTree::all())
            if (info.parent == (int) getpid() && info.state == 'Z')
                zombies.insert (pid);

        return zombies;
    }

    /** The processor time each thread of this process has had, in clock ticks, by thread id. */
    std::map<int, juce::int64> threadTicks()
    {
        std::map<int, juce::int64> ticks;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (ProcessTree::Info info; ProcessTree::readStat (task.getFullPathName() + "/stat", info))
                ticks[task.getFileName().getIntValue()] = info.cpuTicks;

        return ticks;
    }

    /** A failure for each thread that took more than half a core between the two looks. */
    void expectNoThreadAboveHalfACore (const std::map<int, juce::int64>& before, const std::map<int, juce::int64>& after,
                                       double seconds, const char* when)
    {
        const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);

        for (const auto& [thread, ticks] : after)
        {
            const auto it = before.find (thread);
            const auto used = (double) (ticks - (it != before.end() ? it->second : 0)) / ticksPerSecond;

            EXPECT_LT (used, seconds / 2) << "thread " << thread << " of the host took " << used << " s of " << seconds
                                          << " s " << when;
        }
    }

    std::string joined (const std::vector<std::string>& calls)
    {
        std::string text;

        for (const auto& call : calls)
            text += (text.empty() ? "" : ", ") + call;

        return text.empty() ? "none" : text;
    }

    long long millisecondsBetween (std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (to - from).count();
    }

    /** The signals sent to this process, each with its time after `start`. */
    std::string joined (const std::vector<SystemCallSeam::SentSignal>& signals, std::chrono::steady_clock::time_point start)
    {
        std::vector<std::string> calls;

        for (const auto& sent : signals)
            calls.push_back (sent.call + " at " + std::to_string (millisecondsBetween (start, sent.at)) + " ms");

        return joined (calls);
    }

    /** What a close that began at `closeBegan` did to its helper before the waits it allows:
        500 ms for the helper to take its "quit" (else SIGKILL at once), then 1000 ms to leave,
        then SIGTERM, 500 ms more, SIGKILL. Empty when each signal (these, sent to the helper)
        came after its wait, or none was sent: a helper slow to leave on a busy machine is
        signalled as designed. The waits count the host's running time or the monotonic clock,
        neither of which passes faster than the steady clock. */
    std::string signalledBeforeItsTime (const std::vector<SystemCallSeam::SentSignal>& signals,
                                        std::chrono::steady_clock::time_point closeBegan)
    {
        const auto name = [] (int number) -> std::string
        {
            return number == SIGTERM ? "SIGTERM" : number == SIGKILL ? "SIGKILL" : "signal " + std::to_string (number);
        };

        auto since = closeBegan;
        auto sinceWhat = "the close began";

        for (size_t i = 0; i < signals.size(); ++i)
        {
            const auto& sent = signals[i];
            const auto waited = millisecondsBetween (since, sent.at);
            const auto asFirst = i == 0 && (sent.number == SIGTERM || sent.number == SIGKILL);
            const auto afterTerm = i == 1 && signals[0].number == SIGTERM && sent.number == SIGKILL;

            if (! (asFirst || afterTerm))
                return name (sent.number) + " as signal " + std::to_string (i + 1) + ", which the close never sends";

            const auto allowed = sent.number == SIGTERM ? 1000 : 500;

            if (waited < allowed)
                return name (sent.number) + " " + std::to_string (waited) + " ms after " + sinceWhat + ", before the "
                       + std::to_string (allowed) + " ms the close allows";

            since = sent.at;
            sinceWhat = "the SIGTERM";
        }

        return {};
    }

    /** Notes, every few milliseconds from another thread, what a process's main thread is
        doing: asleep ('S', as in a loop that waits for work) or anything else (running, waiting
        for a processor, on its way out). */
    class MainThreadWatch
    {
    public:
        explicit MainThreadWatch (int pid)
            : path ("/proc/" + juce::String (pid) + "/task/" + juce::String (pid) + "/stat"),
              watcher ([this]
              {
                  while (! stop)
                  {
                      if (ProcessTree::Info info; ProcessTree::readStat (path, info))
                      {
                          const std::lock_guard<std::mutex> lock (mutex);
                          looks.push_back ({ std::chrono::steady_clock::now(), info.state == 'S' });
                      }

                      std::this_thread::sleep_for (std::chrono::milliseconds (5));
                  }
              })
        {}

        ~MainThreadWatch()
        {
            stop = true;
            watcher.join();
        }

        /** How many looks fell in the time before `until`, and how many of those found it asleep. */
        std::pair<int, int> looksBefore (std::chrono::steady_clock::time_point until, std::chrono::milliseconds span) const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            int all = 0, asleep = 0;

            for (const auto& look : looks)
            {
                if (look.at <= until && look.at >= until - span)
                {
                    ++all;
                    asleep += look.asleep ? 1 : 0;
                }
            }

            return { all, asleep };
        }

    private:
        struct Look
        {
            std::chrono::steady_clock::time_point at;
            bool asleep;
        };

        const juce::String path;
        mutable std::mutex mutex;
        std::vector<Look> looks;
        std::atomic<bool> stop { false };
        std::thread watcher;
    };
}

// The plug-in names its helper by a pidfd taken as the helper is born, and signals and waits
// through that alone: a host that reaps its own children (here: one that ignores SIGCHLD) frees
// a helper's pid the moment the helper dies, and the kernel may hand the pid to any process. In
// each case the helper's pid is made to name a process of the test's own, which closing the
// editor must leave alive. A helper that went by itself shows the notice in place of its page
// first. Only on a kernel without pidfds is the helper signalled by its pid, which the plug-in
// has then just found its own unreaped child. A sandbox that refuses pidfds (a seccomp filter's
// EPERM) leaves the plug-in the pid as well: the page shows all the same, and the helper is
// signalled by its pid only while it is still the plug-in's unreaped child (the kernel hands a
// pid on only once reaped), and only once the close's waits for it have passed.
TEST (EditorHost, HelperEndTouchesNothingButTheHelper)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    using Failure = SystemCallSeam::Failure;

    enum class Helper
    {
        killedInAHostThatReaps,
        stopped,       // so that the close has to end it by signal
        running
    };

    struct Case
    {
        const char* name;
        Helper helperIs;
        Failure failureWhileOpen, failureAtClose;
        bool pidTaken, signalledByPid;
    };

    for (const auto& c : { Case { "killed, reaped by the host, its pid taken", Helper::killedInAHostThatReaps, Failure::none,         Failure::none,               true,  false },
                           Case { "stopped, its pid taken",                    Helper::stopped,                Failure::none,         Failure::none,               true,  false },
                           Case { "reaped before its signal",                  Helper::stopped,                Failure::none,         Failure::reapedBeforeSignal, false, false },
                           Case { "no pidfds on this kernel",                  Helper::stopped,                Failure::noPidfd,      Failure::noPidfd,            false, true },
                           Case { "pidfds refused, its pid taken",             Helper::running,                Failure::pidfdRefused, Failure::pidfdRefused,       true,  false } })
    {
        SCOPED_TRACE (c.name);
        const DecoyProcess decoy;
        ASSERT_GT (decoy.pid, 0);

        const auto killedInAHostThatReaps = c.helperIs == Helper::killedInAHostThatReaps;
        const auto previousChildAction = std::signal (SIGCHLD, killedInAHostThatReaps ? SIG_IGN : SIG_DFL);
        std::optional<SystemCallSeam::ScopedFailure> failing;
        failing.emplace (c.failureWhileOpen);

        const auto before = ProcessTree::liveDescendants();
        OpenEditor editor (*plugin);
        ASSERT_NE (editor.view, nullptr);

        ProcessTree::Id helper;
        ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));

        // The plug-in has named its helper by now; the test's own handle is had as usual.
        failing.reset();

        if (c.helperIs == Helper::running)
        {
            EXPECT_TRUE (HostWindow::waitFor ([&] { return LivePage::shows (WindowPicture::capture (*editor.window)); }, 30000))
                << "the page did not show";
        }
        else
        {
            const ProcessHandle handle (helper);
            ASSERT_GE (handle.fd, 0);
            handle.signal (killedInAHostThatReaps ? SIGKILL : SIGSTOP);
        }

        if (killedInAHostThatReaps)
        {
            // Its pipes close only once it has given back its memory, which on a busy machine
            // takes seconds for a sanitizer build's helper: the notice's time counts from there.
            EXPECT_TRUE (HostWindow::waitFor ([&] { ProcessTree::Info info; return ! ProcessTree::read (helper, info); }, 60000))
                << "the killed helper had not gone a minute later";
            EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (*editor.window)); }, 5000))
                << "the window does not say that the page has gone";
        }

        SystemCallSeam::takeSignalsSent();
        const auto pidfdsRefused = c.failureAtClose == Failure::pidfdRefused;
        const auto closeBegan = std::chrono::steady_clock::now();

        {
            std::optional<SystemCallSeam::ScopedPidTakenOver> taken;

            // Where pidfds are refused the plug-in has only the pid, which is safe while the
            // helper is its unreaped child: there the pid is handed on only once it is reaped,
            // as the kernel does it.
            if (c.pidTaken)
                taken.emplace (helper, decoy.pid, pidfdsRefused);

            failing.emplace (c.failureAtClose);
            editor.close();
            failing.reset();
            EXPECT_TRUE (ProcessTree::isRunning (decoy.pid)) << "closing the editor ended the process that had the helper's pid";
        }

        auto timedSignals = SystemCallSeam::takeTimedSignalsSent();
        std::vector<std::string> signals;

        for (const auto& sent : timedSignals)
            signals.push_back (sent.call);

        timedSignals.erase (std::remove_if (timedSignals.begin(), timedSignals.end(), [&] (const auto& sent) { return sent.pid != helper.pid; }),
                            timedSignals.end());

        const auto byPid = std::count_if (signals.begin(), signals.end(), [] (const auto& s) { return s.rfind ("kill", 0) == 0; });

        if (c.signalledByPid)
        {
            // A helper that has not taken its quit is not waited on: it is ended at once.
            EXPECT_EQ (signals, (std::vector<std::string> { "kill (" + std::to_string (helper) + ", 9)" }))
                << "signals sent: " << joined (signals);
        }
        else if (pidfdsRefused)
        {
            // A helper slow to take its quit, or to leave after it, on a busy machine is ended
            // by its pid; never before the close's waits for it have passed.
            EXPECT_EQ (signalledBeforeItsTime (timedSignals, closeBegan), "") << "signals sent: " << joined (timedSignals, closeBegan);
        }
        else
        {
            EXPECT_EQ (byPid, 0) << "signals sent: " << joined (signals);
        }

        if (! killedInAHostThatReaps && c.failureAtClose != Failure::reapedBeforeSignal)
        {
            EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 5000))
                << "the helper was not ended";
        }

        endHelperLeftToTheHost (helper);
        std::signal (SIGCHLD, previousChildAction);
        HostWindow::pump (200);
    }

    // The page comes back with a new editor.
    OpenEditor editor (*plugin);
    ASSERT_NE (editor.view, nullptr);
    EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::distinctColours (WindowPicture::capture (*editor.window)) > 40; }, 30000))
        << "reopening the editor did not bring the page back";
    editor.close();

    plugin.reset();
}

// The plug-in's framework counts milliseconds in 32 bits, which wrap after 49.7 days of uptime.
// A close that begins just before the wrap still gives the helper its time to quit: a deadline
// taken from that counter had passed at once, and the helper was sent SIGTERM and SIGKILL
// straight away (or a wait was given a negative timeout, which waits without limit). A helper
// that needs longer than its second to leave (a busy machine) may be signalled, but only once
// each wait of the close has passed, which the seam's times of the signals tell.
TEST (EditorHost, ClosingAsTheMillisecondCounterWrapsLetsTheHelperQuit)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    // Where the plug-in's code lies: only its clock runs ahead.
    auto* module = dlopen (PluginHost::module().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr);
    const auto* addressInModule = dlsym (module, "GetPluginFactory");
    dlclose (module);
    ASSERT_NE (addressInModule, nullptr);

    const auto before = ProcessTree::liveDescendants();
    OpenEditor editor (*plugin);
    ASSERT_NE (editor.view, nullptr);

    ProcessTree::Id helper;
    ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));
    HostWindow::pump (1000);   // its loop runs: a quit ends it within the second

    timespec now {};
    ASSERT_EQ (::clock_gettime (CLOCK_MONOTONIC, &now), 0);
    const auto counter = (std::uint32_t) ((long long) now.tv_sec * 1000 + now.tv_nsec / 1000000);
    const auto toTheWrap = 500LL;

    SystemCallSeam::takeSignalsSent();

    {
        const SystemCallSeam::ScopedClockAhead ahead (addressInModule, (1LL << 32) - toTheWrap - (long long) counter);
        const auto closeBegan = std::chrono::steady_clock::now();
        editor.close();

        auto signals = SystemCallSeam::takeTimedSignalsSent();
        signals.erase (std::remove_if (signals.begin(), signals.end(), [&] (const auto& s) { return s.pid != helper.pid; }), signals.end());

        EXPECT_EQ (signalledBeforeItsTime (signals, closeBegan), "")
            << "the helper was not given its time to quit; signals sent: " << joined (signals, closeBegan);
        EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 5000));

        plugin.reset();
    }

    endHelperLeftToTheHost (helper);
}

// A host may close the editor right after opening it, before the helper's loop runs (a
// validator does, over and over). The quit that then reaches the helper ahead of its loop ends it
// all the same: lost, it left the close waiting its full second, then ending the helper by
// SIGTERM. Here the helper is held for a moment after its window's id, so that the quit always
// comes first. On a busy machine a helper that took its quit may still need longer than the close
// allows it to leave, and be signalled: that one was on its way out, running or waiting for a
// processor, in the half second before the signal, where a lost quit leaves it asleep in its loop.
TEST (EditorHost, QuitThatReachesTheHelperBeforeItsLoopEndsIt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    const auto preloaded = juce::SystemStats::getEnvironmentVariable ("LD_PRELOAD", {});
    const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
    const ScopedVariable preload ("LD_PRELOAD", (preloaded.isNotEmpty() ? preloaded + ":" : juce::String()) + DRUMVANE_HELPER_PAUSE_LIBRARY),
                         // Shorter than the close waits for a helper to take its quit: longer,
                         // and the helper counts as one that takes nothing and is ended at once.
                         pause ("DRUMVANE_HELPER_PAUSE_MS", juce::String ("100")),
                         // Under the sanitizer build the runtime is then no longer the first library.
                         linkOrder ("ASAN_OPTIONS", asanOptions + (asanOptions.isNotEmpty() ? ":" : "") + "verify_asan_link_order=0:detect_leaks=0");

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        const auto before = ProcessTree::liveDescendants();
        SystemCallSeam::takeSignalsSent();

        OpenEditor editor (*plugin);
        ASSERT_NE (editor.view, nullptr);
        const auto helper = ProcessTree::newWebViewHelper (before);
        ASSERT_NE (helper, 0);

        std::vector<SystemCallSeam::SentSignal> signals;
        std::pair<int, int> looks;
        const auto closeBegan = std::chrono::steady_clock::now();

        {
            const MainThreadWatch watch (helper.pid);
            editor.close();

            signals = SystemCallSeam::takeTimedSignalsSent();
            signals.erase (std::remove_if (signals.begin(), signals.end(), [&] (const auto& sent) { return sent.pid != helper.pid; }),
                           signals.end());

            if (! signals.empty())
                looks = watch.looksBefore (signals.front().at, std::chrono::milliseconds (500));
        }

        if (! signals.empty())
        {
            std::cout << "helper signalled, " << looks.second << " of " << looks.first
                      << " looks in the half second before found it asleep: " << joined (signals, closeBegan) << std::endl;

            EXPECT_EQ (signalledBeforeItsTime (signals, closeBegan), "") << joined (signals, closeBegan);

            // Too few looks (a watcher starved of processor time) tell nothing: fewer than 5
            // count as a helper that slept, so that a starved watcher never hides the fault.
            EXPECT_FALSE (signals.front().number == SIGTERM && (looks.first < 5 || looks.second * 5 >= looks.first * 4))
                << "the helper slept in its loop until it was signalled (" << looks.second << " of " << looks.first
                << " looks): it did not take its quit; signals sent: " << joined (signals, closeBegan);
        }

        EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 5000));
        endHelperLeftToTheHost (helper);
    }

    plugin.reset();
}

// An opening has the plug-in remove, in the background, what hosts that are gone left behind.
// One folder listing on a stalled mount (a home on an NFS server that does not answer) can take
// as long as the mount stalls; the host's unload of the plug-in must not wait for it, and the
// listing that comes back later must still find the code it returns to.
TEST (EditorHost, UnloadDoesNotWaitForABackgroundSweepStalledOnItsFileSystem)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    {
        // The sweep's first listing; the test's own looks at /proc are made on the main thread.
        const SystemCallSeam::ScopedStalledDirectories stalled ("/proc", 15000);

        auto plugin = PluginHost::load();
        ASSERT_NE (plugin, nullptr);

        const auto before = ProcessTree::liveDescendants();
        std::set<ProcessTree::Id> started;

        {
            OpenEditor editor (*plugin);
            ASSERT_NE (editor.view, nullptr);

            // The sweep begins a couple of seconds after the opening.
            EXPECT_TRUE (HostWindow::waitFor ([] { return SystemCallSeam::directoriesStalled() > 0; }, 15000))
                << "the sweep did not list a folder";

            for (auto pid : ProcessTree::liveDescendants())
                if (before.count (pid) == 0)
                    started.insert (pid);

            editor.close();
        }

        EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::noneRunning (started); }, 10000));

        // The last instance goes: the plug-in's framework shuts down and the module is let go.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        plugin.reset();
        const auto unloadMs = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_LT (unloadMs, 5000.0) << "the unload waited for the stalled folder listing";
    }

    // The listing has come back: the sweep returns into the plug-in's code and ends.
    HostWindow::pump (500);
}

// The forked child that becomes the helper can be killed before the plug-in holds it (the
// out-of-memory killer; a kill by name, as the child still carries the host's). The plug-in's word
// to it then went into a pipe that nobody reads, which in a host that keeps SIGPIPE's default
// action ended the host as its editor opened. The host goes on, the window says that the web view
// did not start, and the child is reaped.
TEST (EditorHost, HelperKilledBeforeTheHostHoldsItEndsNeitherTheHostNorItsOpening)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const auto previousPipeAction = std::signal (SIGPIPE, SIG_DFL);
    const juce::ScopeGuard restorePipeAction { [&] { std::signal (SIGPIPE, previousPipeAction); } };

    const auto before = ProcessTree::liveDescendants();
    const auto zombiesBefore = zombieChildren();

    {
        std::unique_ptr<juce::AudioProcessorEditor> view;
        std::unique_ptr<HostWindow> window;

        {
            const SystemCallSeam::ScopedFailure failing (SystemCallSeam::Failure::killedBeforeHeld);
            view.reset (plugin->createEditorIfNeeded());
            ASSERT_NE (view, nullptr);
            window = std::make_unique<HostWindow> (*view);
        }

        EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (*window)); }, 5000))
            << "the window does not say that the web view did not start";

        window->removeChildComponent (view.get());
        window.reset();
        view.reset();
    }

    EXPECT_EQ (ProcessTree::liveDescendants(), before);
    EXPECT_EQ (zombieChildren(), zombiesBefore) << "the killed child was not reaped";
}

// A helper that has not ended within the close's bounded waits (on a machine too busy for its
// SIGKILL to land in time, say) is reaped in the background as soon as it ends: it stayed a
// zombie of the host, holding a descriptor, until some later editor opened, for the host's life
// if none did.
TEST (EditorHost, HelperThatOutlastsItsEndIsReapedWithoutAnotherOpening)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const auto before = ProcessTree::liveDescendants();
    OpenEditor editor (*plugin);
    ASSERT_NE (editor.view, nullptr);

    ProcessTree::Id helper;
    ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));

    {
        // Stopped, it takes no quit and is ended by SIGKILL, whose end the close does not see.
        const SystemCallSeam::ScopedEndsUnseen unseen;
        const ProcessHandle handle (helper);
        handle.signal (SIGSTOP);
        editor.close();

        ProcessTree::Info info;
        ASSERT_TRUE (ProcessTree::read (helper, info) && info.state == 'Z') << "the helper was not left over by the close";
        HostWindow::pump (300);
    }

    // Its main thread shows as a zombie at once, but the kernel lets it be reaped (its pidfd
    // reads as ended) only once its other threads have gone too. Those give back the memory as
    // they go, which on a busy machine takes seconds for a sanitizer build's helper, with its
    // shadow memory: the time for the host to reap it counts from there.
    const auto helperThreads = [&]
    {
        std::error_code error;
        const auto tasks = std::filesystem::path ("/proc") / std::to_string ((int) helper) / "task";
        return std::distance (std::filesystem::directory_iterator (tasks, error), std::filesystem::directory_iterator());
    };

    const auto waitBegan = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (HostWindow::waitFor ([&] { ProcessTree::Info info; return ! ProcessTree::read (helper, info) || helperThreads() <= 1; }, 60000))
        << "the killed helper's threads had not gone a minute later";
    const auto threadsGoneMs = juce::Time::getMillisecondCounterHiRes() - waitBegan;

    EXPECT_TRUE (HostWindow::waitFor ([&] { ProcessTree::Info info; return ! ProcessTree::read (helper, info); }, 3000))
        << "the helper stayed a zombie of the host (its other threads had gone after " << juce::roundToInt (threadsGoneMs)
        << " ms)";

    endHelperLeftToTheHost (helper);
    plugin.reset();
}

// A tracer that has seized the helper (a paused debugger or strace, some crash handlers) holds
// its end when the editor closes: the helper, ended, stays a zombie until the tracer has seen
// it, its pidfd reads as ended, and yet there is nothing to reap. No wait on it may then come
// back at once, over and over: neither the close's bounded wait on the message thread nor the
// worker that waits on it afterwards takes a core. Once the tracer goes, the helper is reaped.
TEST (EditorHost, HelperWhoseEndATracerHoldsTakesNoCoreAndIsReapedOnceLetGo)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const auto before = ProcessTree::liveDescendants();
    OpenEditor editor (*plugin);
    ASSERT_NE (editor.view, nullptr);

    ProcessTree::Id helper;
    ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));
    ASSERT_TRUE (HostWindow::waitFor ([&] { return LivePage::shows (WindowPicture::capture (*editor.window)); }, 30000));

    Tracer tracer (helper);

    if (! tracer.holds)
        GTEST_SKIP() << "no process may be traced here";

    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [] (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); };

    auto ticks = threadTicks();
    auto start = Clock::now();
    editor.close();
    expectNoThreadAboveHalfACore (ticks, threadTicks(), secondsSince (start), "while the editor closed");

    ProcessTree::Info info;
    ASSERT_TRUE (ProcessTree::read (helper, info) && info.state == 'Z') << "the helper's end was not held by its tracer";

    ticks = threadTicks();
    start = Clock::now();
    HostWindow::pump (3000);
    expectNoThreadAboveHalfACore (ticks, threadTicks(), secondsSince (start), "after the close, the helper held");

    tracer.leave();
    EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::read (helper, info) || info.startTicks != helper.startTicks; }, 3000))
        << "the helper was not reaped once its tracer let go";

    endHelperLeftToTheHost (helper);
    plugin.reset();
}

// A host may close the editor at once after opening it, over and over (a validator does), with
// or without running its message loop in between, or without ever putting it in a window. GTK
// may destroy the helper's view with the window that embedded it while the page's address, its
// events or the answers to its requests are still on their way to the helper: it drops them
// without a word. (Each warning the helper printed there was a use of freed memory, which can
// crash it and raise a crash report on the user's desktop.) The host is left with its
// descriptors and processes as before.
TEST (EditorHost, EditorClosedAtOnceLeavesTheHelperQuiet)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    const KickPlayer kicks (*plugin);

    const auto descriptorsBefore = ProcessTree::openDescriptorsOf ((int) getpid());
    const auto before = ProcessTree::liveDescendants();

    CapturedStandardError captured;

    for (int round = 0; round < 12; ++round)
    {
        switch (round % 3)
        {
            case 0:
            {
                OpenEditor editor (*plugin);
                ASSERT_NE (editor.view, nullptr);
                break;
            }

            case 1:
            {
                OpenEditor editor (*plugin);
                ASSERT_NE (editor.view, nullptr);
                HostWindow::pump (40 * round);
                break;
            }

            default:
            {
                const std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
                ASSERT_NE (view, nullptr);
                break;
            }
        }
    }

    EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::liveDescendants() == before; }, 10000))
        << "a helper or its engine's processes were left running";

    for (const auto& line : juce::StringArray::fromLines (captured.restore()))
        EXPECT_FALSE (line.contains ("-CRITICAL **") || line.contains ("-WARNING **")) << line;

    // A helper that has not gone within the close's bounded waits (a busy machine) is reaped in
    // the background, its handle with it: what each view leaves open stays for good.
    std::map<int, juce::String> descriptorsAfter;
    EXPECT_TRUE (HostWindow::waitFor ([&] { return (descriptorsAfter = ProcessTree::openDescriptorsOf ((int) getpid())).size() == descriptorsBefore.size(); }, 10000))
        << [&]
           {
               juce::StringArray added;

               for (const auto& [fd, target] : descriptorsAfter)
                   if (descriptorsBefore.count (fd) == 0 || descriptorsBefore.at (fd) != target)
                       added.add (juce::String (fd) + ": " + target);

               return juce::String ((int) descriptorsAfter.size() - (int) descriptorsBefore.size())
                      + " more descriptors open 10 s after the closes: " + added.joinIntoString (", ");
           }();
}
