// The plug-in window as a VST3 host opens it: the view embedded in a window of the host's own.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"
#include "PluginHost.h"
#include "ProcessTree.h"
#include "ProgramRun.h"
#include "ScopedUiSettings.h"
#include "ScopedVariable.h"
#include "SystemCallSeam.h"
#include "TestEnvironment.h"
#include "WindowPicture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    /** Under the sanitizer build the web view's helper process runs this build's instrumented
        plug-in code and inherits the sanitizer settings, but LeakSanitizer's pass at the helper's
        exit fails in the web engine's process (a fatal error of its tracer, not a leak). The
        helpers leave the leak check out; this process read its settings when it started, so its
        own check stays on. */
    void helpersSkipLeakCheck()
    {
        const auto options = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});

        if (options.isNotEmpty() && ! options.endsWith ("detect_leaks=0"))
            setenv ("ASAN_OPTIONS", (options + ":detect_leaks=0").toRawUTF8(), 1);
    }

    /** How many sessions the editor loops run: DRUMVANE_EDITOR_SESSIONS, else a short count. */
    int editorSessions()
    {
        return juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("DRUMVANE_EDITOR_SESSIONS", "12").getIntValue());
    }

    /** Open descriptors of this process (counted by name: most are links to no file). */
    int openDescriptors()
    {
        int count = 0;

        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
            ++count;

        return count;
    }

    /** The files a process holds open, as the targets of its /proc descriptor links. */
    juce::StringArray openFilesOf (int pid)
    {
        juce::StringArray files;

        for (const auto& [fd, target] : ProcessTree::openDescriptorsOf (pid))
            files.add (target);

        return files;
    }

    /** Runs a step on the message thread and waits for it, the way a host's worker thread hands
        its window work to the message loop. */
    template <typename Step>
    void onMessageThread (Step&& step)
    {
        // Shared: the message thread may still be inside signal() when this thread wakes.
        auto done = std::make_shared<juce::WaitableEvent>();
        juce::MessageManager::callAsync ([&step, done] { step(); done->signal(); });
        done->wait();
    }

    /** Keeps the host's loop away from its descriptors for a moment between two passes, as a
        host busy elsewhere comes back late: whatever arrived meanwhile (the plug-in's timer
        messages, the host's own next message) is then ready in one and the same pass. */
    struct LateLoop
    {
        /** Holds the loop for that long after its next pass; returns once it is held. */
        void holdNextPass (int milliseconds)
        {
            holdMs = milliseconds;
            juce::MessageManager::callAsync ([] {});   // a pass, should the loop be waiting
            held.wait();
        }

        /** Called by the loop after every pass. */
        void afterPass()
        {
            if (const auto ms = holdMs.exchange (0); ms > 0)
            {
                held.signal();
                juce::Thread::sleep (ms);
            }
        }

        std::atomic<int> holdMs { 0 };
        juce::WaitableEvent held;
    };

    /** Drives the message loop as a host's main loop does (blocking in it between events) until
        the script, run on a worker thread, has ended. */
    template <typename Script>
    void runHostLoop (Script&& script, LateLoop* late = nullptr)
    {
        std::atomic<bool> finished { false };

        std::thread worker ([&]
        {
            script();
            juce::MessageManager::callAsync ([&] { finished = true; });
        });

        while (! finished)
        {
            juce::detail::dispatchNextMessageOnSystemQueue (false);

            if (late != nullptr)
                late->afterPass();
        }

        worker.join();
    }

    /** Opens the plug-in's editor in a window of the host's own, on the message thread; false,
        and a failure of the test, when there is no editor. */
    bool openEditor (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::AudioProcessorEditor>& view,
                     std::unique_ptr<HostWindow>& window, int session)
    {
        onMessageThread ([&]
        {
            view.reset (plugin.createEditorIfNeeded());

            if (view != nullptr)
                window = std::make_unique<HostWindow> (*view);
        });

        if (view == nullptr)
            ADD_FAILURE() << "no editor in session " << session;

        return view != nullptr;
    }

    /** A few parameters, the host's bypass aside, moved as a host's automation moves them. */
    void moveSomeParameters (juce::AudioPluginInstance& plugin, juce::Random& random)
    {
        const auto& params = plugin.getParameters();

        for (int i = 0; i < 4; ++i)
            if (auto* param = params[random.nextInt (params.size())]; param != plugin.getBypassParameter())
                param->setValueNotifyingHost (random.nextFloat());
    }

    /** Parameters moved, a block processed after each move. */
    void moveParametersWhileProcessing (juce::AudioPluginInstance& plugin, juce::Random& random, int rounds)
    {
        juce::AudioBuffer<float> buffer (PluginHost::bufferChannels (plugin), PluginHost::blockSize);
        juce::MidiBuffer midi;

        for (int round = 0; round < rounds; ++round)
        {
            moveSomeParameters (plugin, random);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            plugin.processBlock (buffer, midi);
            juce::Thread::sleep (5);
        }
    }
}

TEST (EditorHost, OpensTheWebViewTwiceAndLeavesNoHelperRunning)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    // A file the host has open (not close-on-exec, as most hosts open theirs) is the host's
    // alone: the helper must not hold it for as long as the view is open.
    const auto hostFile = juce::File::createTempFile ("host-session");
    const int hostDescriptor = ::open (hostFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (hostDescriptor, 0);

    const auto before = ProcessTree::liveDescendants();
    std::set<ProcessTree::Id> started;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->getWidth(), 984);
        EXPECT_EQ (view->getHeight(), 554);

        {
            HostWindow window (*view);

            // The plug-in's web view runs in a helper process of its own while the window is open.
            std::set<ProcessTree::Id> helpers;
            EXPECT_TRUE (HostWindow::waitFor ([&]
            {
                for (auto pid : ProcessTree::liveDescendants())
                    if (before.count (pid) == 0 && ProcessTree::isWebViewHelper (pid))
                        helpers.insert (pid);

                return ! helpers.empty();
            }, 15000));

            for (auto pid : helpers)
                EXPECT_FALSE (openFilesOf (pid).contains (hostFile.getFullPathName()))
                    << "the web view's helper holds a file of the host's";

            // The page shows in the plug-in's window: saved beside the web view tests' pictures.
            EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::distinctColours (WindowPicture::capture (window)) > 40; }, 30000));

            if (round == 0)
            {
                const auto buildFolder = PluginHost::bundle().getParentDirectory().getParentDirectory()
                                                             .getParentDirectory().getParentDirectory();
                const auto file = buildFolder.getChildFile ("webview-artefacts/host-window.png");
                file.getParentDirectory().createDirectory();
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (WindowPicture::capture (window), out);
            }

            for (auto pid : ProcessTree::liveDescendants())
                if (before.count (pid) == 0)
                    started.insert (pid);

            window.removeChildComponent (view.get());
        }

        view.reset();
        HostWindow::pump (200);
    }

    EXPECT_FALSE (started.empty());

    // Closing the window ends the helper and whatever the web engine started below it.
    EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::noneRunning (started); }, 10000))
        << "a web view process of the plug-in is still running";

    plugin.reset();
    ::close (hostDescriptor);
    hostFile.deleteFile();
}

namespace
{
    // Written by this host's exit handler when it runs in any process but the host itself.
    char strayExitMarker[512] {};
    pid_t hostPid = 0;

    void markExitOutsideTheHost()
    {
        if (::getpid() == hostPid || strayExitMarker[0] == 0)
            return;

        const int fd = ::open (strayExitMarker, O_WRONLY | O_CREAT | O_APPEND, 0600);

        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, "x", 1);
            ::close (fd);
        }
    }
}

// The web view's helper is started by fork and execv. When execv fails, the forked copy of the
// host must leave without running any of the host's code: its exit handlers, its static
// destructors. (A single environment string longer than the kernel takes makes every execv of
// this process fail, wherever the helper was written.)
TEST (EditorHost, HelperThatCannotStartRunsNoCodeOfTheHost)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();

    const auto marker = juce::File::createTempFile ("stray-exit");
    ASSERT_LT (marker.getFullPathName().getNumBytesAsUTF8(), sizeof (strayExitMarker));
    std::strcpy (strayExitMarker, marker.getFullPathName().toRawUTF8());
    hostPid = ::getpid();
    static const auto registered = std::atexit (markExitOutsideTheHost);
    ASSERT_EQ (registered, 0);

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const auto before = ProcessTree::liveDescendants();

    setenv ("DRUMVANE_OVERSIZED", std::string (200000, 'x').c_str(), 1);

    {
        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        ASSERT_NE (view, nullptr);
        HostWindow window (*view);
        HostWindow::pump (1500);

        for (auto pid : ProcessTree::liveDescendants())
            EXPECT_FALSE (before.count (pid) == 0 && ProcessTree::isWebViewHelper (pid));

        window.removeChildComponent (view.get());
    }

    unsetenv ("DRUMVANE_OVERSIZED");
    EXPECT_FALSE (marker.exists()) << "the host's exit handler ran in the forked copy of the host";

    // The host goes on, and the next window shows the page.
    {
        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        ASSERT_NE (view, nullptr);
        HostWindow window (*view);
        EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::distinctColours (WindowPicture::capture (window)) > 40; }, 30000));
        window.removeChildComponent (view.get());
    }

    HostWindow::pump (200);
    plugin.reset();
    strayExitMarker[0] = 0;
    marker.deleteFile();
}

// At the user's process or descriptor limit the web view's helper cannot be started. The window
// then says so, readably on the dark and on the white theme, and the view leaves every other
// process alone: it has no helper's pid to signal or wait for, and the host's own child goes on
// running, not reaped by the plug-in.
TEST (EditorHost, HelperThatCannotBeForkedOrPipedLeavesOtherProcessesAlone)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    // It lives until the case ends it, however long a busy machine makes the case: a child that
    // ended by itself would read as one the plug-in had touched.
    pid_t hostsChild = 0;
    const char* const arguments[] { "sleep", "infinity", nullptr };
    ASSERT_EQ (posix_spawnp (&hostsChild, "sleep", nullptr, nullptr, const_cast<char* const*> (arguments), environ), 0);
    const juce::ScopeGuard endHostsChild { [hostsChild] { ::kill (hostsChild, SIGKILL); ::waitpid (hostsChild, nullptr, 0); } };

    const auto before = ProcessTree::liveDescendants();

    // The editor takes its theme from the settings file as it opens.
    const ScopedUiSettings settings;

    for (const auto* theme : { "dark", "white" })
    {
        ASSERT_TRUE (settings.writeTheme (theme));

        for (const auto failure : { SystemCallSeam::Failure::fork, SystemCallSeam::Failure::pipe })
        {
            SCOPED_TRACE (juce::String (theme) + (failure == SystemCallSeam::Failure::fork ? ", fork fails" : ", pipe fails"));
            SystemCallSeam::takeCallsOnAnyProcess();

            std::unique_ptr<juce::AudioProcessorEditor> view;
            std::unique_ptr<HostWindow> window;
            const auto forks = SystemCallSeam::forksMade();

            {
                const SystemCallSeam::ScopedFailure failing (failure);
                view.reset (plugin->createEditorIfNeeded());
                ASSERT_NE (view, nullptr);
                window = std::make_unique<HostWindow> (*view);
            }

            EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::showsTheNotice (WindowPicture::capture (*window)); }, 5000))
                << "the window does not say, readably on its ground, that the web view did not start";

            // No process is started: a helper without its pipes would be handed descriptors not its own.
            EXPECT_EQ (SystemCallSeam::forksMade(), forks) << "a process was started";

            for (auto pid : ProcessTree::liveDescendants())
                EXPECT_FALSE (before.count (pid) == 0 && ProcessTree::isWebViewHelper (pid));

            window->removeChildComponent (view.get());
            window.reset();
            view.reset();
            HostWindow::pump (200);

            for (const auto& call : SystemCallSeam::takeCallsOnAnyProcess())
                ADD_FAILURE() << "the plug-in called " << call;

            siginfo_t ended {};
            EXPECT_EQ (waitid (P_PID, (id_t) hostsChild, &ended, WEXITED | WNOHANG | WNOWAIT), 0)
                << "the host's child was reaped by someone else: " << std::strerror (errno);
            EXPECT_EQ (ended.si_pid, 0) << "the host's child has ended";
        }
    }
}

// A validator's editor tests, many times over: the editor opens and closes while audio runs and
// parameters move, the message loop is the host's, and the instance goes away right after the
// last close. Nothing an editor started may outlive it: no helper process, no descriptor, no
// queued call into it (the sanitizer build sees a stale one as a use after free).
// (DRUMVANE_EDITOR_SESSIONS raises the count; scripts/sanitize.sh runs a few hundred.)
TEST (EditorHost, ManySessionsInAHostLoopEndCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();

    const auto sessions = editorSessions();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    const auto before = ProcessTree::liveDescendants();
    std::set<ProcessTree::Id> started;
    std::vector<int> descriptorsAfterClose;

    std::atomic<bool> audioRunning { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (PluginHost::bufferChannels (*plugin), PluginHost::blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (audioRunning)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            plugin->processBlock (buffer, midi);
            juce::Thread::sleep (5);
        }
    });

    runHostLoop ([&]
    {
        juce::Random random (22);

        for (int session = 0; session < sessions; ++session)
        {
            std::unique_ptr<juce::AudioProcessorEditor> view;
            std::unique_ptr<HostWindow> window;

            if (! openEditor (*plugin, view, window, session))
                break;

            // Closed at once, while the page loads, or with the page up; parameters move meanwhile.
            const int openMs[] { 0, 40, 250, 900 };
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) openMs[session % 4];

            do
            {
                moveSomeParameters (*plugin, random);
                juce::Thread::sleep (10);
            }
            while (juce::Time::getMillisecondCounter() < end);

            onMessageThread ([&]
            {
                for (auto pid : ProcessTree::liveDescendants())
                    if (before.count (pid) == 0)
                        started.insert (pid);

                // Half the hosts drop the view with its window, half take it out first.
                if (session % 2 == 0)
                {
                    window->removeChildComponent (view.get());
                    window.reset();
                    view.reset();
                }
                else
                {
                    view.reset();
                    window.reset();
                }

                descriptorsAfterClose.push_back (openDescriptors());
            });
        }

        audioRunning = false;
        audio.join();
    });

    // Here the instance goes between two passes of the message loop; inside a message, as
    // validators and hosts delete it, is the next test's.
    plugin.reset();

    // The host keeps running its loop while the helpers and the web engine's processes end.
    EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::noneRunning (started); }, 15000))
        << "a web view process of the plug-in is still running";

    HostWindow::pump (500);

    EXPECT_FALSE (started.empty());

    // Every editor gives back what it opened: after the first close the count stays level.
    ASSERT_FALSE (descriptorsAfterClose.empty());
    juce::StringArray counts;

    for (auto n : descriptorsAfterClose)
        counts.add (juce::String (n));

    EXPECT_LE (descriptorsAfterClose.back(), descriptorsAfterClose.front() + 2)
        << "descriptors after each close: " << counts.joinIntoString (" ");
}

namespace
{
    /** Set for the copy of this program that plays a host keeping Xlib's own error handler. */
    constexpr const char* xlibHandlerHostVariable = "DRUMVANE_HOST_WITH_XLIBS_ERROR_HANDLER";

    /** How many editor sessions each phase of the X error loop runs: DRUMVANE_X_ERROR_SESSIONS,
        else a short count. */
    int xErrorSessions()
    {
        return juce::jmax (2, juce::SystemStats::getEnvironmentVariable ("DRUMVANE_X_ERROR_SESSIONS", "12").getIntValue());
    }

    /** One X error as a handler saw it. */
    struct XErrorSeen
    {
        bool onTheHostsConnection;
        int errorCode, requestCode, minorCode;
        unsigned long resource, serial;
    };

    std::mutex xErrorsLock;
    std::vector<XErrorSeen> xErrorsSeen;
    ::Display* hostsDisplay = nullptr;
    std::atomic<::Display*> killersDisplay { nullptr };

    int recordXError (::Display* display, XErrorEvent* event)
    {
        if (display == killersDisplay.load())
            return 0;

        const std::lock_guard<std::mutex> lock (xErrorsLock);
        xErrorsSeen.push_back ({ display == hostsDisplay, event->error_code, event->request_code, event->minor_code,
                                 event->resourceid, event->serial });
        return 0;
    }

    /** "BadWindow (invalid Window parameter) on X_MapWindow, resource 0x60000e, serial 80, the
        plug-in's connection". */
    juce::String describe (const XErrorSeen& error)
    {
        auto* x = juce::X11Symbols::getInstance();
        char errorText[128] {}, requestText[128] {};
        x->xGetErrorText (hostsDisplay, error.errorCode, errorText, (int) sizeof (errorText));
        const auto code = juce::String (error.requestCode);
        x->xGetErrorDatabaseText (hostsDisplay, "XRequest", code.toRawUTF8(), ("request " + code).toRawUTF8(),
                                  requestText, (int) sizeof (requestText));

        return juce::String (errorText) + " on " + juce::String (requestText)
               + (error.requestCode >= 128 ? "." + juce::String (error.minorCode) : juce::String())
               + ", resource 0x" + juce::String::toHexString ((juce::int64) error.resource)
               + ", serial " + juce::String ((juce::int64) error.serial)
               + (error.onTheHostsConnection ? ", the host's own connection" : ", the plug-in's connection");
    }

    /** SIGKILLs the web view's helpers of the editor sessions run meanwhile, in this process or a
        copy of it, as helpers that crash right after they have handed over their window. The
        first helper is left alone, and shows how long a helper takes from its start to the
        plug-in embedding its window; of the others, in the order they start, one is killed the
        moment the plug-in takes its window into its own (seen on a connection of the killer's
        own, give or take two milliseconds), one at a varied moment before or after that, one
        while the page loads, one at once. */
    class HelperKiller
    {
    public:
        HelperKiller()
        {
            juce::XWindowSystem::getInstance();   // loads the X functions called here
            auto* x = juce::X11Symbols::getInstance();

            if ((display = x->xOpenDisplay (nullptr)) != nullptr)
            {
                root = x->xRootWindow (display, x->xDefaultScreen (display));
                x->xSelectInput (display, root, SubstructureNotifyMask);
                x->xSync (display, False);
                killersDisplay = display;
            }

            watcher = std::thread ([this] { watch(); });
        }

        ~HelperKiller()
        {
            stop = true;
            watcher.join();

            if (display != nullptr)
            {
                killersDisplay = nullptr;
                juce::X11Symbols::getInstance()->xCloseDisplay (display);
            }
        }

        bool watchesTheDisplay() const  { return display != nullptr; }
        int kills() const               { return killed; }
        double handOverMs() const       { return handOver; }

    private:
        static double now()  { return juce::Time::getMillisecondCounterHiRes(); }

        void watch()
        {
            std::set<ProcessTree::Id> handled;

            for (int index = 0; ! stop; ++index)
            {
                ProcessTree::Id helper;

                while (helper == 0 && ! stop)
                {
                    for (auto pid : ProcessTree::liveDescendants())
                        if (handled.count (pid) == 0 && ProcessTree::isWebViewHelper (pid))
                            helper = pid;

                    if (helper == 0)
                        waitForEvents (1);
                }

                if (helper == 0)
                    return;

                handled.insert (helper);
                handle (index, helper);
            }
        }

        void handle (int index, int helper)
        {
            const auto seenAt = now();
            takeEmbedding();   // anything reparented before this helper came is not its window

            if (index == 0)
            {
                if (waitForEmbedding (seenAt + 30000.0))
                    handOver = now() - seenAt;

                return;
            }

            double killAt = seenAt;

            switch (index % 4)
            {
                case 1:
                    if (! waitForEmbedding (seenAt + 30000.0))
                        return;

                    killAt = now() + random.nextInt (2000) / 1000.0;
                    break;

                case 2:  killAt = seenAt + random.nextInt (juce::roundToInt (handOver * 1.3) + 1); break;
                case 3:  killAt = seenAt + handOver + 50.0 + random.nextInt (400); break;
                default: break;
            }

            while (! stop && now() < killAt)
                std::this_thread::sleep_for (std::chrono::microseconds (50));

            // Still a helper: not yet reaped by its view, its pid not taken by another process.
            if (! stop && ProcessTree::isWebViewHelper (helper) && ::kill (helper, SIGKILL) == 0)
                ++killed;
        }

        /** True when a window was taken off the root into another window since the last call:
            the first after a helper starts is its window, as the plug-in embeds it. */
        bool takeEmbedding()
        {
            if (display == nullptr)
                return false;

            auto* x = juce::X11Symbols::getInstance();
            bool embedded = false;

            while (x->xPending (display) > 0)
            {
                XEvent event;
                x->xNextEvent (display, &event);
                embedded = embedded || (event.type == ReparentNotify && event.xreparent.event == root && event.xreparent.parent != root);
            }

            return embedded;
        }

        bool waitForEmbedding (double deadline)
        {
            while (! stop && now() < deadline)
            {
                if (takeEmbedding())
                    return true;

                waitForEvents (1);
            }

            return false;
        }

        void waitForEvents (int timeoutMs)
        {
            if (display == nullptr)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (timeoutMs));
                return;
            }

            pollfd connection { juce::X11Symbols::getInstance()->xConnectionNumber (display), POLLIN, 0 };
            ::poll (&connection, 1, timeoutMs);
        }

        ::Display* display = nullptr;
        ::Window root = 0;
        juce::Random random { 61 };
        std::atomic<bool> stop { false };
        std::atomic<int> killed { 0 };
        std::atomic<double> handOver { 300.0 };
        std::thread watcher;
    };

    /** Editor sessions in the host's window, each closed after a varied time (the first once its
        page has had time to come); every one must end, its processes with it. */
    void runEditorSessions (juce::AudioPluginInstance& plugin, int sessions)
    {
        juce::Random random (62);

        for (int session = 0; session < sessions; ++session)
        {
            SCOPED_TRACE ("session " + std::to_string (session));
            const auto before = ProcessTree::liveDescendants();
            std::set<ProcessTree::Id> started;

            std::unique_ptr<juce::AudioProcessorEditor> view (plugin.createEditorIfNeeded());
            ASSERT_NE (view, nullptr);

            {
                HostWindow window (*view);
                HostWindow::pump (session == 0 ? 1500 : 150 + random.nextInt (600));

                for (auto pid : ProcessTree::liveDescendants())
                    if (before.count (pid) == 0)
                        started.insert (pid);

                window.removeChildComponent (view.get());
            }

            view.reset();
            EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::noneRunning (started); }, 15000))
                << "a web view process of the plug-in is still running";
            HostWindow::pump (100);
        }
    }
}

// Xlib has one error handler for the whole process, and in a plug-in it is the host's; a host
// that keeps Xlib's own ends at the first X error, whichever connection raised it. So the
// plug-in may raise none: not on a bare X server (atoms that only a window manager makes), not
// under one, and not when the web view's helper goes at any moment, its window with it.
// The sessions run here first, with a handler that names every error; then in a copy of this
// program that keeps Xlib's handler, as such a host does. Helpers are killed in both.
TEST (EditorHost, NoXErrorReachesAHostThatKeepsXlibsOwnErrorHandler)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    helpersSkipLeakCheck();
    const auto sessions = xErrorSessions();

    if (std::getenv (xlibHandlerHostVariable) != nullptr)
    {
        // The copy: no handler of its own. Any X error ends it with Xlib's report on stderr.
        auto plugin = PluginHost::load();
        ASSERT_NE (plugin, nullptr);
        runEditorSessions (*plugin, sessions);
        plugin.reset();
        HostWindow::pump (300);
        return;
    }

    // Sessions that all went through with most of their helpers killed, or the loop showed nothing.
    const auto killedEnough = [sessions] (const HelperKiller& killer)
    {
        std::cout << "helper to embedded window: " << juce::roundToInt (killer.handOverMs()) << " ms; helpers killed: "
                  << killer.kills() << " of " << sessions << std::endl;
        EXPECT_TRUE (killer.watchesTheDisplay());
        EXPECT_GE (killer.kills(), (sessions - 1) / 2) << "too few helpers were killed for the sessions to show anything";
    };

    {
        juce::XWindowSystem::getInstance();   // loads the X functions the next lines call
        hostsDisplay = juce::XWindowSystem::getInstance()->getDisplay();
        xErrorsSeen.clear();
        juce::X11Symbols::getInstance()->xSetErrorHandler (recordXError);
        const juce::ScopeGuard ignoreAgain { [] { HostWindow::ignoreXErrors(); } };

        auto plugin = PluginHost::load();
        ASSERT_NE (plugin, nullptr);

        {
            const HelperKiller killer;
            runEditorSessions (*plugin, sessions);
            killedEnough (killer);
        }

        plugin.reset();
        HostWindow::pump (300);
        juce::X11Symbols::getInstance()->xSync (hostsDisplay, False);

        const std::lock_guard<std::mutex> lock (xErrorsLock);
        juce::StringArray seen;

        for (const auto& error : xErrorsSeen)
            seen.add (describe (error));

        EXPECT_TRUE (xErrorsSeen.empty()) << xErrorsSeen.size() << " X errors:\n" << seen.joinIntoString ("\n");
    }

    // The host with Xlib's handler, in a copy of this program; its output goes to a file.
    ProgramRun host;

    {
        const HelperKiller killer;

        {
            const ScopedVariable role (xlibHandlerHostVariable, juce::String ("1"));
            host = ProgramRun::run ({ ProgramRun::thisProgram(), "--gtest_filter=EditorHost.NoXErrorReachesAHostThatKeepsXlibsOwnErrorHandler" }, 240000);
        }

        if (host.exitedWith (0))
            killedEnough (killer);
    }

    ASSERT_TRUE (host.failure.empty()) << "the host with Xlib's error handler: " << host.failure;
    EXPECT_TRUE (host.endedInTime) << "the host did not finish its sessions within 240 s:\n" << host.output;
    EXPECT_TRUE (host.exitedWith (0)) << "the host with Xlib's error handler did not end normally (" << host.end() << "):\n" << host.output;
}

// A validator's editor tests as they end, many times over: an instance is loaded, its
// parameters move while it processes, its editor opens and closes, and the host deletes it, and
// so lets the module go, inside one of its own message callbacks, in a pass of its loop in which
// the plug-in's descriptors (its message queue, its X connection) are ready as well. JUCE's host
// side collects the callbacks of every ready descriptor before it runs any, so the plug-in's run
// after the deletion, and they must still find the host's run loop (the sanitizer build sees a
// freed one as a use after free; a normal build crashes now and then).
// (DRUMVANE_EDITOR_SESSIONS raises the count; scripts/sanitize.sh runs a few hundred.)
TEST (EditorHost, InstancesDeletedInsideAMessageEndCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();

    const auto sessions = editorSessions();
    const auto before = ProcessTree::liveDescendants();
    std::set<ProcessTree::Id> started;
    LateLoop late;

    runHostLoop ([&]
    {
        juce::Random random (30);

        for (int session = 0; session < sessions; ++session)
        {
            SCOPED_TRACE (session);
            std::unique_ptr<juce::AudioPluginInstance> plugin;
            onMessageThread ([&] { plugin = PluginHost::load(); });

            if (plugin == nullptr)
            {
                ADD_FAILURE() << "no instance in session " << session;
                break;
            }

            moveParametersWhileProcessing (*plugin, random, 3);

            std::unique_ptr<juce::AudioProcessorEditor> view;
            std::unique_ptr<HostWindow> window;

            if (! openEditor (*plugin, view, window, session))
            {
                onMessageThread ([&] { plugin.reset(); });
                break;
            }

            moveParametersWhileProcessing (*plugin, random, 1 + random.nextInt (40));

            onMessageThread ([&]
            {
                for (auto pid : ProcessTree::liveDescendants())
                    if (before.count (pid) == 0)
                        started.insert (pid);

                window->removeChildComponent (view.get());
                window.reset();
                view.reset();
            });

            // The host comes back to its loop late, past at least one tick of the plug-in's
            // timers, and finds its own message that deletes the instance waiting beside them.
            late.holdNextPass (60 + random.nextInt (200));
            auto deleted = std::make_shared<juce::WaitableEvent>();
            juce::MessageManager::callAsync ([&plugin, deleted] { plugin.reset(); deleted->signal(); });
            deleted->wait();
        }
    }, &late);

    // The host's loop goes on while the web view's processes end.
    EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::noneRunning (started); }, 15000))
        << "a web view process of the plug-in is still running";

    HostWindow::pump (300);
    EXPECT_FALSE (started.empty());
}

namespace
{
    /** The folders the web view's helper and its web engine write to, private to one test: the
        temporary and runtime folders made anew, the cache and data folders at their defaults
        under the test's home. */
    struct HelperFolders
    {
        HelperFolders()
            : temp (TestEnvironment::getHome().getNonexistentChildFile ("tmp", {}, false)),
              runtime (TestEnvironment::getHome().getNonexistentChildFile ("run", {}, false)),
              cache (TestEnvironment::getHome().getChildFile (".cache")),
              data (TestEnvironment::getHome().getChildFile (".local/share"))
        {
            temp.createDirectory();
            runtime.createDirectory();
            runtime.setExecutePermission (true);
        }

        ~HelperFolders()
        {
            temp.deleteRecursively();
            runtime.deleteRecursively();
        }

        /** Every name directly inside the four folders, but for the caches that the system's
            libraries keep once for every program of the user (GStreamer's plug-in registry, which
            the web engine's process writes whenever it starts and finds none; fonts; shaders). */
        juce::String listing() const
        {
            static const juce::StringArray sharedCaches { "gstreamer-1.0", "fontconfig", "mesa_shader_cache" };

            juce::String text;

            using Labelled = std::pair<const char*, juce::File>;

            for (const auto& [label, folder] : { Labelled { "temp", temp }, Labelled { "runtime", runtime },
                                                 Labelled { "cache", cache }, Labelled { "data", data } })
            {
                juce::StringArray names;

                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                    if (! sharedCaches.contains (entry.getFile().getFileName()))
                        names.add (entry.getFile().getFileName());

                names.sort (false);
                text << label << ": " << names.joinIntoString (", ") << "\n";
            }

            return text;
        }

        juce::File temp, runtime, cache, data;
        ScopedVariable tmpdir { "TMPDIR", temp.getFullPathName() },
                       runtimeDir { "XDG_RUNTIME_DIR", runtime.getFullPathName() },
                       cacheHome { "XDG_CACHE_HOME", std::nullopt },
                       dataHome { "XDG_DATA_HOME", std::nullopt };
    };

    /** Opens the editor in a host window, waits for its page and closes it again; returns once
        the web view's processes have ended. */
    void showThePageOnce (juce::AudioPluginInstance& plugin)
    {
        const auto before = ProcessTree::liveDescendants();
        std::set<ProcessTree::Id> started;

        {
            std::unique_ptr<juce::AudioProcessorEditor> view (plugin.createEditorIfNeeded());
            ASSERT_NE (view, nullptr);
            HostWindow window (*view);
            EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::distinctColours (WindowPicture::capture (window)) > 40; }, 30000))
                << "the page did not show";

            for (auto pid : ProcessTree::liveDescendants())
                if (before.count (pid) == 0)
                    started.insert (pid);

            window.removeChildComponent (view.get());
        }

        EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::noneRunning (started); }, 15000));
        HostWindow::pump (200);
    }
}

// Every opening of the editor writes the web view's helper program and starts a web engine
// named after it. Whatever an opening writes for itself must go with it: a host opens the
// editor hundreds of times, and each opening may not leave another folder in the user's home.
TEST (EditorHost, EditorOpeningsLeaveNothingNewInTheUsersFolders)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();
    const HelperFolders folders;

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    // The first opening may set up what any program sets up once (a font cache, say).
    showThePageOnce (*plugin);
    const auto afterFirst = folders.listing();

    for (int opening = 2; opening <= 4; ++opening)
    {
        SCOPED_TRACE (opening);
        showThePageOnce (*plugin);
    }

    EXPECT_EQ (folders.listing(), afterFirst);
    plugin.reset();
}

namespace
{
    /** Gives a file, or a folder and everything in it, this modification time. */
    bool backdate (const juce::File& file, juce::Time when)
    {
        auto done = true;

        if (file.isDirectory() && ! file.isSymbolicLink())
            for (const auto& child : file.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
                done = backdate (child, when) && done;

        return file.setLastModificationTime (when) && done;
    }

    /** How many entries named like a helper are left in the helper, cache and data folders. */
    int helperNamesIn (const juce::Array<juce::File>& folders)
    {
        const SystemCallSeam::ScopedOwnListings own;
        int count = 0;

        for (const auto& folder : folders)
            count += folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "temp_*_juce_linux_subprocess");

        return count;
    }
}

// A host that crashed or was killed left its helper program and the web engine's folders named
// after it; an opening anywhere removes them in the background once they are an hour old. What
// a running host's helper uses stays, as does anything used within the hour (a host in another
// PID namespace does not show in /proc) and anything not named like a helper.
TEST (EditorHost, EditorOpeningRemovesWhatGoneHostsLeftAndKeepsWhatRunningOnesUse)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();
    const HelperFolders folders;

    const juce::String gone ("temp_0badc0de_juce_linux_subprocess"), alsoGone ("temp_0badf11e_juce_linux_subprocess"),
                       running ("temp_0a11fe11_juce_linux_subprocess"), recent ("temp_0fee1fee_juce_linux_subprocess"),
                       usedInside ("temp_0dea110c_juce_linux_subprocess");
    const auto now = juce::Time::getCurrentTime();
    const auto twoHoursAgo = now - juce::RelativeTime::hours (2), fiftyMinutesAgo = now - juce::RelativeTime::minutes (50);

    // A running host's helper: a copy of sleep, run from the temporary folder under that name.
    const auto runningHelper = folders.temp.getChildFile (running);
    ASSERT_TRUE (juce::File ("/bin/sleep").copyFileTo (runningHelper));
    ASSERT_TRUE (runningHelper.setExecutePermission (true));
    juce::ChildProcess runningHost;
    ASSERT_TRUE (runningHost.start (juce::StringArray { runningHelper.getFullPathName(), "60" }, 0));
    const juce::ScopeGuard endRunningHost { [&] { runningHost.kill(); runningHost.waitForProcessToFinish (5000); } };

    struct Leftover
    {
        juce::File file;
        bool isFolder;
        juce::Time modified;
        bool kept;
    };

    const std::vector<Leftover> leftovers {
        { folders.temp.getChildFile (gone),                  false, twoHoursAgo,     false },
        { folders.runtime.getChildFile (alsoGone),           false, twoHoursAgo,     false },
        { folders.cache.getChildFile (alsoGone),             false, twoHoursAgo,     false },   // the helper's last fallback folder
        { folders.cache.getChildFile (gone),                 true,  twoHoursAgo,     false },
        { folders.data.getChildFile (gone),                  true,  twoHoursAgo,     false },
        { runningHelper,                                     false, twoHoursAgo,     true },
        { folders.cache.getChildFile (running),              true,  twoHoursAgo,     true },
        { folders.data.getChildFile (running),               true,  twoHoursAgo,     true },
        { folders.temp.getChildFile (recent),                false, fiftyMinutesAgo, true },
        { folders.cache.getChildFile (recent),               true,  fiftyMinutesAgo, true },
        { folders.data.getChildFile (usedInside),            true,  twoHoursAgo,     true },    // see below
        { folders.temp.getChildFile ("temp_0badc0de_notes"), false, twoHoursAgo,     true },
        { folders.cache.getChildFile ("thumbnails"),         true,  twoHoursAgo,     true }
    };

    for (const auto& leftover : leftovers)
    {
        if (leftover.isFolder)
        {
            ASSERT_TRUE (leftover.file.getChildFile ("WebKitCache/Version 16/salt").create().wasOk());
        }
        else if (! leftover.file.existsAsFile())
        {
            ASSERT_TRUE (leftover.file.getParentDirectory().createDirectory().wasOk() && leftover.file.replaceWithText ("#!/bin/false\n"));
        }
    }

    for (const auto& leftover : leftovers)
        ASSERT_TRUE (backdate (leftover.file, leftover.modified));

    // An old folder whose engine wrote directly into it within the hour.
    ASSERT_TRUE (folders.data.getChildFile (usedInside).getChildFile ("WebKitCache").setLastModificationTime (fiftyMinutesAgo));

    ASSERT_TRUE (runningHost.isRunning());

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    showThePageOnce (*plugin);

    // The removal runs in the background while the host goes on.
    for (const auto& leftover : leftovers)
    {
        if (! leftover.kept)
        {
            EXPECT_TRUE (HostWindow::waitFor ([&] { return ! leftover.file.exists(); }, 20000))
                << "left behind: " << leftover.file.getFullPathName();
        }
    }

    HostWindow::pump (500);

    for (const auto& leftover : leftovers)
    {
        if (leftover.kept)
        {
            EXPECT_TRUE (leftover.file.exists()) << "removed: " << leftover.file.getFullPathName();
        }
    }

    plugin.reset();
    EXPECT_TRUE (runningHost.isRunning());
}

// The first opening after an update may find a thousand helpers of gone hosts with their
// folders (what other plug-ins with this framework's web view leave too). The editor opens
// without waiting for them, the host's loop is not held up, and they all go in the background,
// in as many later openings as that takes: each opening's run of the removal (a worker's, with a
// time budget) takes some away, however little of a processor a busy machine leaves it.
TEST (EditorHost, EditorOpensAsSoonWithAThousandLeftoversWhichGoInTheBackground)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();
    const HelperFolders folders;
    const juce::Array<juce::File> searched { folders.temp, folders.cache, folders.data };

    // The time from asking for the editor to its window on the screen; the first opening of a
    // newly loaded instance is when the framework looks for leftovers. `atShown` looks around
    // the moment the window is there.
    const auto openingMs = [] (std::unique_ptr<juce::AudioPluginInstance>& plugin, const std::function<void()>& atShown = {})
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        EXPECT_NE (view, nullptr);
        auto window = view != nullptr ? std::make_unique<HostWindow> (*view) : nullptr;
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        if (atShown)
            atShown();

        if (window != nullptr)
            window->removeChildComponent (view.get());

        window.reset();
        view.reset();
        HostWindow::pump (300);
        return elapsed;
    };

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    openingMs (plugin);   // the web engine's libraries and files read once
    plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    const auto withNone = openingMs (plugin);
    plugin.reset();

    const auto twoHoursAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    const auto total = 3000;   // a helper file and two folders each

    for (int i = 0; i < total / 3; ++i)
    {
        const auto name = "temp_" + juce::String::toHexString (0x10000000 + i) + "_juce_linux_subprocess";
        const auto helper = folders.temp.getChildFile (name);
        ASSERT_TRUE (helper.replaceWithText ("#!/bin/false\n"));

        // Twelve files in the two folders, as a web engine that kept its data leaves them.
        for (const auto* inner : { "WebKitCache/Version 16/salt", "WebKitCache/Version 16/Records/0/Resource/a",
                                   "WebKitCache/Version 16/Records/0/Resource/b", "WebKitCache/Version 16/Records/1/Resource/a",
                                   "WebKitCache/Version 16/Records/1/Resource/b", "WebKitCache/Version 16/Blobs/a" })
            ASSERT_TRUE (folders.cache.getChildFile (name).getChildFile (inner).create().wasOk());

        for (const auto* inner : { "localstorage/file__0.localstorage", "localstorage/file__0.localstorage-wal",
                                   "databases/indexeddb/v1/file__0/a.sqlite3", "databases/indexeddb/v1/file__0/b.sqlite3",
                                   "mediakeys/v1/salt", "deviceidhashsalts/1/file__0" })
            ASSERT_TRUE (folders.data.getChildFile (name).getChildFile (inner).create().wasOk());

        ASSERT_TRUE (backdate (helper, twoHoursAgo) && backdate (folders.cache.getChildFile (name), twoHoursAgo)
                     && backdate (folders.data.getChildFile (name), twoHoursAgo));
    }

    ASSERT_EQ (helperNamesIn (searched), total);
    sync();   // the opening is not to share the disk with their writing-back

    // A run of the removal is a thread of its own, which goes through the temporary folder once
    // (after /proc), and is over once that thread has ended: on a busy machine the count may
    // stand still for seconds while a run waits for a processor. A listing by the host's message
    // thread is noted too: the removal is never to run there.
    const SystemCallSeam::ScopedListingsNoted runs (folders.temp.getFullPathName().toStdString());
    const auto stillRunning = [] (int thread) { return juce::File ("/proc/self/task/" + juce::String (thread)).isDirectory(); };
    const auto messageThread = (int) gettid();
    const auto listedOnTheMessageThread = [&] { const auto threads = runs.threads(); return std::count (threads.begin(), threads.end(), messageThread) > 0; };

    // The first run is held in its listing of the temporary folder until the window has shown,
    // however long a busy machine makes the opening: an opening that waits for the run, for its
    // listing or anything after it, never shows, and shows only once the hold runs out.
    constexpr int holdMs = 60000;
    std::optional<SystemCallSeam::ScopedStalledDirectories> heldRun;
    heldRun.emplace (folders.temp.getFullPathName().toStdString(), holdMs);
    const auto stalledBefore = SystemCallSeam::directoriesStalled(), ranOutBefore = SystemCallSeam::stallsThatRanOut();
    bool firstRunHeld = false, listedInTheOpening = false;
    double shownAt = 0.0;

    plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    const auto withThousand = openingMs (plugin, [&]
    {
        shownAt = juce::Time::getMillisecondCounterHiRes();
        listedInTheOpening = listedOnTheMessageThread();
        firstRunHeld = SystemCallSeam::directoriesStalled() > stalledBefore;
        heldRun.reset();
    });

    const auto sinceShown = [&] { return juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - shownAt); };

    EXPECT_FALSE (listedInTheOpening) << "the opening went through the leftovers itself, on the host's message thread";
    EXPECT_EQ (SystemCallSeam::stallsThatRanOut(), ranOutBefore)
        << "the opening waited for the removal: its window showed only once the run, held in its listing of the "
           "temporary folder, was let go after " << holdMs << " ms";

    // Each run removes what its budget allows (five seconds, two seconds after its opening), and
    // the next opening goes on with the rest once the run is over. Each must take some away (but
    // the first where it was held, which may have spent its budget in the hold), and all must be
    // gone within minutes: a busy machine gives the worker little, but never none. The minutes
    // stay inside the case's limit (300 s; 1200 s in the sanitizer build, whose worker runs a few
    // times slower), so that a sweep that never finishes is told as such.
   #if defined (__SANITIZE_ADDRESS__)
    const auto secondsForAll = 720;
   #else
    const auto secondsForAll = 210;
   #endif
    const auto remainingMs = [&] { return juce::jmax (0, secondsForAll * 1000 - sinceShown()); };
    int openings = 1;
    size_t runsSeen = 0;
    auto left = total;
    juce::StringArray leftAfterEachRun;

    for (;;)
    {
        const auto before = left;

        // A run begins two seconds after its opening and goes through /proc first.
        const auto began = HostWindow::waitFor ([&] { return runs.threads().size() > runsSeen || listedOnTheMessageThread(); },
                                                juce::jmin (60000, remainingMs()));

        if (listedOnTheMessageThread())
        {
            left = helperNamesIn (searched);

            if (! listedInTheOpening)
            {
                ADD_FAILURE() << "the removal went through the temporary folder on the host's message thread after the window "
                                 "had shown, by " << sinceShown() << " ms after it (opening " << openings << "); "
                              << left << " of " << total << " left";
            }

            break;
        }

        if (! began)
        {
            left = helperNamesIn (searched);
            ADD_FAILURE() << "opening " << openings << " began no run of the removal (none went through the temporary folder); "
                          << left << " of " << total << " left";
            break;
        }

        if (! HostWindow::waitFor ([&] { const auto threads = runs.threads(); return std::none_of (threads.begin(), threads.end(), stillRunning); },
                                   remainingMs()))
        {
            left = helperNamesIn (searched);
            ADD_FAILURE() << "the run begun by opening " << openings << " had not ended " << sinceShown()
                          << " ms after the first opening showed; " << left << " of " << total << " left";
            break;
        }

        runsSeen = runs.threads().size();
        left = helperNamesIn (searched);
        leftAfterEachRun.add (juce::String (left));

        if (left >= before && ! (openings == 1 && firstRunHeld))
        {
            ADD_FAILURE() << "the run begun by opening " << openings << " removed nothing: " << left << " of " << total << " left";
            break;
        }

        if (left == 0)
            break;

        if (remainingMs() == 0)
        {
            ADD_FAILURE() << left << " of " << total << " still left " << sinceShown() << " ms after the first opening showed, after "
                          << openings << " openings";
            break;
        }

        openingMs (plugin);
        ++openings;
    }

    std::cout << "first opening: " << juce::roundToInt (withNone) << " ms with no leftovers, "
              << juce::roundToInt (withThousand) << " ms with 1,000"
              << (firstRunHeld ? " (its run held until it showed)" : "") << "; "
              << (left == 0 ? juce::String ("all gone") : juce::String (left) + " of " + juce::String (total) + " left") << " "
              << sinceShown() << " ms after it showed, in " << openings << " opening(s); left after each run: "
              << leftAfterEachRun.joinIntoString (", ") << std::endl;
    plugin.reset();
}

namespace
{
    /** Mean brightness (0 black .. 1 white) of the picture on a coarse grid. */
    float meanBrightness (const juce::Image& image)
    {
        double sum = 0.0;
        int n = 0;

        for (int py = 0; py < image.getHeight(); py += 7)
            for (int px = 0; px < image.getWidth(); px += 7, ++n)
                sum += image.getPixelAt (px, py).getPerceivedBrightness();

        return n > 0 ? (float) (sum / n) : 0.0f;
    }
}

// The page asks for its stored settings once as it starts. A settings file holding text beyond
// ASCII (the author name a user typed for their presets) still gives it the stored theme: the
// white page is light all over, the dark one it would fall back to is not.
TEST (EditorHost, StoredThemeReachesThePageWhateverTextTheSettingsHold)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();
    helpersSkipLeakCheck();

    const ScopedUiSettings settings;

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);

    for (const auto* author : { "Jose", "José", "低音", "Kick 🎵", "بَاس" })
    {
        SCOPED_TRACE (author);
        ASSERT_TRUE (settings.write ("{\"theme\": \"white\", \"presetAuthor\": \"" + juce::String::fromUTF8 (author) + "\"}"));

        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        ASSERT_NE (view, nullptr);

        {
            HostWindow window (*view);
            EXPECT_TRUE (HostWindow::waitFor ([&] { return WindowPicture::distinctColours (WindowPicture::capture (window)) > 40; }, 30000));

            float brightness = 0.0f;
            EXPECT_TRUE (HostWindow::waitFor ([&] { return (brightness = meanBrightness (WindowPicture::capture (window))) > 0.45f; }, 10000))
                << "the page is not white: mean brightness " << brightness;

            window.removeChildComponent (view.get());
        }

        view.reset();
        HostWindow::pump (200);
    }

    plugin.reset();
}
