// The web view's helper process lives no longer than the host that started it, and no shorter
// than its view.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"
#include "PluginHost.h"
#include "ProcessHandle.h"
#include "ProcessTree.h"
#include "ScopedVariable.h"
#include "TestEnvironment.h"
#include "Tracer.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    /** Set for the copy of this program that plays the host to be killed. */
    constexpr const char* victimVariable = "DRUMVANE_HOST_TO_BE_KILLED";

    /** Set, besides, when that host is to open its view on a thread that then ends. */
    constexpr const char* endedThreadVariable = "DRUMVANE_VIEW_ON_AN_ENDED_THREAD";

    /** The host that is killed: it opens the window, notes its helper and waits for its end. A
        host may make its views on a thread of its own, which may end while they stay open. */
    void beTheHostToBeKilled (const juce::File& note)
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<juce::AudioProcessorEditor> view;
        std::unique_ptr<HostWindow> window;
        ProcessTree::Id helper;

        const auto open = [&]
        {
            HostWindow::ignoreXErrors();
            plugin = PluginHost::load();

            if (plugin != nullptr)
                view.reset (plugin->createEditorIfNeeded());

            if (view == nullptr)
                return;

            window = std::make_unique<HostWindow> (*view);
            HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper()) != 0; }, 15000);
        };

        if (std::getenv (endedThreadVariable) == nullptr)
        {
            open();
            note.replaceWithText (juce::String (helper));
            HostWindow::pump (60000);
            return;
        }

        std::thread viewThread ([&]
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            open();
        });

        viewThread.join();
        note.replaceWithText (juce::String (helper));

        // Its view stays open, with nobody left to close it, until the host is killed.
        juce::Thread::sleep (60000);
        std::_Exit (0);
    }
}

// A host that crashes or is killed with the plug-in window open must take the web view's helper
// with it: a helper left behind reads an end of file from its dead pipe and keeps a core busy.
// The helper takes the web engine's processes with it, which would otherwise run on without it
// (the page's animation loops) until the engine's watchdog crashed them, or, stopped, stay for
// good: here they are stopped, or the page process's main thread is held by a tracer as by a
// debugger's call, before the host is killed, so that none can end by itself. The helper must
// not end with the thread that made its view, though. The killed host's home and temporary
// files are made in this case's own home, which goes with it.
TEST (EditorHost, HelperEndsWithAHostThatIsKilled)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    if (const auto* note = std::getenv (victimVariable); note != nullptr)
        return beTheHostToBeKilled (juce::File (note));

    for (const auto onEndedThread : { false, true })
    {
        SCOPED_TRACE (onEndedThread ? "view made on a thread that has ended" : "view made on the message thread");

        const juce::TemporaryFile note;
        juce::ChildProcess host;

        // A killed host leaves what it made where it made it.
        const auto scratch = TestEnvironment::getHome().getNonexistentChildFile ("killed-host", {}, false);
        ASSERT_TRUE (scratch.createDirectory());

        {
            const ScopedVariable victim (victimVariable, note.getFile().getFullPathName());
            const ScopedVariable homes ("DRUMVANE_TEST_HOME_PARENT", scratch.getFullPathName());
            const ScopedVariable temporary ("TMPDIR", scratch.getFullPathName());
            const ScopedVariable endedThread (endedThreadVariable, onEndedThread ? std::optional<juce::String> ("1") : std::nullopt);
            ASSERT_TRUE (host.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                         "--gtest_filter=EditorHost.HelperEndsWithAHostThatIsKilled" },
                                     juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        }

        HostWindow::waitFor ([&] { return note.getFile().existsAsFile() || ! host.isRunning(); }, 60000);

        if (! note.getFile().existsAsFile())
        {
            host.kill();
            FAIL() << "the host did not get as far as its helper:\n" << host.readAllProcessOutput();
        }

        const auto helper = note.getFile().loadFileAsString().getIntValue();
        ASSERT_GT (helper, 0) << "the host did not start a helper";

        HostWindow::pump (1000);
        EXPECT_TRUE (ProcessTree::isRunning (helper)) << "the helper ended while its view was open";

        // The helper is the host's child, named by its start time as well: its pid cannot have
        // been handed on while the host lives.
        const ProcessTree::Id helperProcess (helper);
        const auto engine = ProcessTree::liveDescendants (helper);
        EXPECT_FALSE (engine.empty()) << "no web engine process below the helper";

        std::optional<Tracer> tracer;
        const juce::ScopeGuard cleanUp { [&] { ProcessTree::killStillRunning (engine); tracer.reset(); } };

        if (const auto page = ProcessTree::pageProcessOf (helper); onEndedThread && page != 0)
            tracer.emplace (page, Tracer::Thread::isHeld);

        if (! (tracer.has_value() && tracer->holds))
            for (const auto& process : engine)
                ProcessHandle (process.pid).signal (SIGSTOP);

        host.kill();

        EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helperProcess); }, 10000))
            << "the web view's helper outlived its host";
        EXPECT_TRUE (HostWindow::waitFor ([&] { return ProcessTree::noneRunning (engine); }, 2000))
            << "the web engine's processes outlived the helper";

        scratch.deleteRecursively();
    }
}

// A program the host starts while the view is open holds none of the helper's pipes: it would
// keep the host's end open after the host has died, and the helper would never see the end.
TEST (EditorHost, ProgramsTheHostStartsHoldNoneOfTheHelpersPipes)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
    ASSERT_NE (view, nullptr);
    HostWindow window (*view);

    ProcessTree::Id helper;
    ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper()) != 0; }, 15000));
    const auto helperPipes = ProcessTree::pipesOf (helper);
    ASSERT_FALSE (helperPipes.empty());

    // Started as most hosts start programs: the descriptors not marked close-on-exec go along.
    pid_t program = 0;
    const char* const arguments[] { "sleep", "30", nullptr };
    ASSERT_EQ (posix_spawnp (&program, "sleep", nullptr, nullptr, const_cast<char* const*> (arguments), environ), 0);
    const juce::ScopeGuard endProgram { [program] { ::kill (program, SIGKILL); ::waitpid (program, nullptr, 0); } };

    for (const auto& pipe : ProcessTree::pipesOf (program))
        EXPECT_EQ (helperPipes.count (pipe), 0u) << "the host's program holds the helper's " << pipe;

    window.removeChildComponent (view.get());
}
