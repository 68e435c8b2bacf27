// The web view's helper process lives no longer than the host that started it.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"
#include "PluginHost.h"
#include "ProcessTree.h"
#include "ScopedVariable.h"

#include <cstdlib>

namespace
{
    /** Set for the copy of this program that plays the host to be killed. */
    constexpr const char* victimVariable = "DRUMVANE_HOST_TO_BE_KILLED";

    int findWebViewHelper()
    {
        for (auto pid : ProcessTree::liveDescendants())
            if (ProcessTree::isWebViewHelper (pid))
                return pid;

        return 0;
    }
}

// A host that crashes or is killed with the plug-in window open must take the web view's helper
// with it: a helper left behind reads an end of file from its dead pipe and keeps a core busy.
TEST (EditorHost, HelperEndsWithAHostThatIsKilled)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    if (const auto* note = std::getenv (victimVariable); note != nullptr)
    {
        // The host that is killed: it opens the window, notes its helper and waits for its end.
        auto plugin = PluginHost::load();
        ASSERT_NE (plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        ASSERT_NE (view, nullptr);
        HostWindow window (*view);

        int helper = 0;
        HostWindow::waitFor ([&] { return (helper = findWebViewHelper()) != 0; }, 15000);
        juce::File (note).replaceWithText (juce::String (helper));

        HostWindow::pump (60000);
        window.removeChildComponent (view.get());
        return;
    }

    const juce::TemporaryFile note;
    juce::ChildProcess host;

    {
        const ScopedVariable victim (victimVariable, note.getFile().getFullPathName());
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
    ASSERT_TRUE (ProcessTree::isRunning (helper));

    host.kill();

    EXPECT_TRUE (HostWindow::waitFor ([&] { return ! ProcessTree::isRunning (helper); }, 10000))
        << "the web view's helper outlived its host";
}
