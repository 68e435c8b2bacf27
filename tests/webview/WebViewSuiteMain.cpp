// The suite's entry point, called by the launcher. The tests live in a shared library because
// JUCE's web view helper starts the view by loading the module that holds JUCE, which an
// executable cannot be.
#include "TestEnvironment.h"

#include <gtest/gtest.h>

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
    // Before any other Xlib call, as a host does: the web view's reader thread and the message
    // thread share JUCE's display connection.
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new TestEnvironment());
    return RUN_ALL_TESTS();
}
