// The suite's entry point, called by the launcher. The tests live in a shared library because
// JUCE's web view helper starts the view by loading the module that holds JUCE, which an
// executable cannot be.
#include "TestEnvironment.h"
#include "WebViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>

namespace
{
    // JUCE leaves X error handling to the host when it is not a standalone app, as here; like a
    // host, the suite keeps a refused request (a window property a bare Xvfb has no atom for)
    // from ending the process through Xlib's default handler.
    int ignoreXError (Display*, XErrorEvent*)    { return 0; }
}

extern "C" __attribute__ ((visibility ("default"))) int drumvaneRunWebViewTests (int argc, char** argv)
{
    // "--under-window-manager": the run goes to the display named in DRUMVANE_WM_DISPLAY, where
    // a reparenting window manager runs (scripts/test.sh starts openbox on a second Xvfb). It
    // must be chosen before anything opens a display; without such a display the run is skipped.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--under-window-manager") != 0)
            continue;

        const auto* display = std::getenv ("DRUMVANE_WM_DISPLAY");

        if (display == nullptr || *display == 0)
        {
            std::printf ("skipped: DRUMVANE_WM_DISPLAY names no display with a window manager (scripts/test.sh starts one)\n");
            return 77;
        }

        setenv ("DISPLAY", display, 1);
        setenv (WebViewFixture::underWindowManagerVariable, "1", 1);
        std::copy (argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        break;
    }

    // Before any other Xlib call, as a host does: the web view's reader thread and the message
    // thread share JUCE's display connection.
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestEnvironment());
    return RUN_ALL_TESTS();
}
