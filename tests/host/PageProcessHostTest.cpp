// The web engine draws the editor's page in a process of its own, below the web view's helper,
// and that is the process a web engine loses most often (a fault in the engine or its graphics,
// the out-of-memory killer). When it dies the page comes back by itself and is live again; when
// it dies again within a minute the editor says that the page has stopped rather than loading it
// over and over. The page's last picture never stays on screen as if it were live.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"
#include "KickPlayer.h"
#include "LivePage.h"
#include "PluginHost.h"
#include "ProcessHandle.h"
#include "ProcessTree.h"
#include "ScopedUiSettings.h"
#include "WindowPicture.h"

#include <chrono>
#include <csignal>
#include <cstdio>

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
}

TEST (EditorHost, PageWhoseProcessDiesComesBackOrSaysSo)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    const KickPlayer kicks (*plugin);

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

        int helper = 0;
        ASSERT_TRUE (HostWindow::waitFor ([&] { return (helper = ProcessTree::newWebViewHelper (before)) != 0; }, 15000));
        ASSERT_TRUE (HostWindow::waitFor ([&] { return LivePage::shows (WindowPicture::capture (window)); }, 30000))
            << "the page did not show";
        ASSERT_TRUE (LivePage::moves (window)) << "the page does not move with the kicks, so nothing below can tell it is live";

        // The first death: the page is drawn anew, and lives.
        ASSERT_TRUE (killPageProcess (helper)) << "no process draws the page";
        const auto killed = Clock::now();
        HostWindow::pump (100);
        const auto dead = WindowPicture::capture (window);

        EXPECT_TRUE (HostWindow::waitFor ([&]
        {
            const auto now = WindowPicture::capture (window);
            return LivePage::shows (now) && WindowPicture::differ (now, dead);
        }, 10000)) << "the page's last picture stayed";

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

    plugin.reset();
}
