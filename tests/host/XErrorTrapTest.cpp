// The framework's X error trap, the window it makes in a host's parent and its shared-memory
// images, through this host's own copy of the framework (the same patched tree as the plug-in's):
// Xlib's error handler is the process's, so what the framework does to it, and every error its
// connection raises, is what a host sees.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace
{
    struct Recorded
    {
        ::Display* display;
        int errorCode, requestCode, minorCode;
    };

    std::vector<Recorded> recorded, recordedByAnother;

    int record (::Display* display, XErrorEvent* event)
    {
        recorded.push_back ({ display, event->error_code, event->request_code, event->minor_code });
        return 0;
    }

    XErrorHandler replacedByAnother = nullptr;

    /** Another library's handler, which passes every error on to the one it replaced, as
        toolkits' handlers do. */
    int recordAsAnother (::Display* display, XErrorEvent* event)
    {
        recordedByAnother.push_back ({ display, event->error_code, event->request_code, event->minor_code });
        return replacedByAnother != nullptr ? replacedByAnother (display, event) : 0;
    }

    /** A second connection of this process, and a window id that was made on it and has gone. */
    struct OtherConnection
    {
        OtherConnection()
        {
            auto* x = juce::X11Symbols::getInstance();

            if ((display = x->xOpenDisplay (nullptr)) == nullptr)
                return;

            const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
            XSetWindowAttributes attributes {};
            gone = x->xCreateWindow (display, root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, nullptr, 0, &attributes);
            x->xDestroyWindow (display, gone);
            x->xSync (display, False);
        }

        ~OtherConnection()
        {
            if (display != nullptr)
                juce::X11Symbols::getInstance()->xCloseDisplay (display);
        }

        ::Display* display = nullptr;
        ::Window gone = 0;
    };

    /** This host's display and a second connection with a gone window, with errors recorded
        from the start; at the end errors are ignored again, as the rest of the suite has them. */
    class XErrorTrap : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

            x = juce::X11Symbols::getInstance();
            display = juce::XWindowSystem::getInstance()->getDisplay();
            ASSERT_NE (display, nullptr);
            other.emplace();
            ASSERT_NE (other->display, nullptr);

            x->xSetErrorHandler (record);
            recorded.clear();
        }

        void TearDown() override
        {
            if (other.has_value())
                HostWindow::ignoreXErrors();
        }

        juce::X11Symbols* x = nullptr;
        ::Display* display = nullptr;
        std::optional<OtherConnection> other;
    };

    /** The handler in place now (Xlib can only swap them). */
    XErrorHandler currentHandler()
    {
        auto* x = juce::X11Symbols::getInstance();
        const auto current = x->xSetErrorHandler (record);
        x->xSetErrorHandler (current);
        return current;
    }
}

// Inside the trap a call on a window that has gone raises nothing on the trapped connection,
// while another connection's error still reaches the handler the trap replaced, which is put
// back after it; one put in over the trap meanwhile is left in place.
TEST_F (XErrorTrap, KeepsItsDisplaysErrorsAndPassesOthersOn)
{
    const auto& second = *other;

    {
        juce::XWindowSystemUtilities::ScopedXErrorTrap trap (display);

        {
            juce::XWindowSystemUtilities::ScopedXErrorTrap nested (display);
            x->xMapWindow (display, second.gone);
        }

        x->xMapWindow (second.display, second.gone);
        x->xSync (second.display, False);
        x->xUnmapWindow (display, second.gone);
        EXPECT_TRUE (trap.errorsRaised());
    }

    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded[0].display, second.display);
    EXPECT_EQ (recorded[0].errorCode, BadWindow);
    EXPECT_EQ (recorded[0].requestCode, 8);   // MapWindow
    EXPECT_EQ (currentHandler(), &record);

    // Outside a trap the error is the handler's again.
    x->xMapWindow (display, second.gone);
    x->xSync (display, False);
    ASSERT_EQ (recorded.size(), 2u);
    EXPECT_EQ (recorded[1].display, display);

    {
        juce::XWindowSystemUtilities::ScopedXErrorTrap trap (display);
        EXPECT_FALSE (trap.errorsRaised());
        replacedByAnother = x->xSetErrorHandler (recordAsAnother);
    }

    EXPECT_EQ (currentHandler(), &recordAsAnother);

    // Now the trap's handler sits below the other one, which passes errors down to it; the next
    // trap puts its handler on top again. An error of another connection goes down the chain
    // once, to the handler first replaced, and not round in a circle.
    recorded.clear();
    recordedByAnother.clear();

    {
        juce::XWindowSystemUtilities::ScopedXErrorTrap trap (display);
        x->xMapWindow (display, second.gone);
        x->xMapWindow (second.display, second.gone);
        x->xSync (second.display, False);
    }

    EXPECT_EQ (recordedByAnother.size(), 1u);
    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded[0].display, second.display);
    EXPECT_EQ (currentHandler(), &recordAsAnother);

    x->xSetErrorHandler (record);
    replacedByAnother = nullptr;
}

// A host may hand over a parent window that has gone by then (closing its window as it opens
// the view): the view's window is made all the same, and no call on it raises an error.
TEST_F (XErrorTrap, WindowInAParentThatHasGoneRaisesNothing)
{
    const auto& host = *other;

    {
        juce::Component view;
        view.setSize (120, 80);
        view.addToDesktop (0, (void*) (juce::pointer_sized_uint) host.gone);
        ASSERT_NE (view.getPeer(), nullptr);
        EXPECT_NE (view.getPeer()->getNativeHandle(), nullptr);
        HostWindow::pump (200);   // left unmapped: other cases read what the display shows
        view.removeFromDesktop();
    }

    x->xSync (display, False);
    EXPECT_TRUE (recorded.empty()) << recorded.size() << " X errors, the first on request "
                                   << (recorded.empty() ? 0 : recorded[0].requestCode);
}

// A slow X server (a busy machine, another client holding it) may not have read anything of an
// image's until the image has come and gone: made, drawn, put on a window and let go. Its shared
// memory must still be there when the server gets to attaching it, or the server raises errors
// on this connection (BadAccess on the attach, BadShmSeg on the put and the detach) that a host
// keeping Xlib's own handler ends on. Here the other connection holds the server meanwhile.
TEST_F (XErrorTrap, ImageWhoseLifePassesWhileTheServerIsHeldRaisesNothing)
{
    int major = 0, minor = 0;
    Bool pixmaps = False;

    if (! x->xShmQueryVersion (display, &major, &minor, &pixmaps))
        GTEST_SKIP() << "the X server has no shared-memory images";

    auto* windowSystem = juce::XWindowSystem::getInstance();
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    XSetWindowAttributes attributes {};
    const auto window = x->xCreateWindow (display, root, 0, 0, 64, 64, 0, CopyFromParent, InputOutput,
                                          nullptr, 0, &attributes);
    const juce::ScopeGuard destroyWindow { [&] { x->xDestroyWindow (display, window); x->xSync (display, False); } };

    const auto drawAndLetGo = [&]
    {
        auto image = windowSystem->createImage (false, 64, 64, true);
        ASSERT_TRUE (image.isValid());
        juce::Graphics (image).fillAll (juce::Colours::orange);
        windowSystem->blitToWindow (window, image, { 0, 0, 64, 64 }, { 0, 0, 64, 64 });
    };

    // An image with the server free, as a host's first ones are, and none of its errors counted.
    drawAndLetGo();
    x->xSync (display, False);
    recorded.clear();

    x->xGrabServer (other->display);
    x->xSync (other->display, False);

    // Let go from another thread: with the mend, this one waits for the server as the image ends.
    std::thread release ([held = other->display]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        XUngrabServer (held);
        juce::X11Symbols::getInstance()->xFlush (held);
    });

    drawAndLetGo();
    release.join();
    x->xSync (display, False);

    juce::StringArray seen;

    for (const auto& error : recorded)
        seen.add ("error " + juce::String (error.errorCode) + " on request " + juce::String (error.requestCode)
                  + "." + juce::String (error.minorCode));

    EXPECT_TRUE (recorded.empty()) << recorded.size() << " X errors: " << seen.joinIntoString (", ");
}
