// The plug-in window as a VST3 host opens it: the view embedded in a window of the host's own.
#include <gtest/gtest.h>   // before the X headers, whose macros clash with its names

#include "HostWindow.h"
#include "PluginHost.h"
#include "ProcessTree.h"

#include <set>

namespace
{
    /** The window as the display shows it, the plug-in's web view included. */
    juce::Image captureWindow (juce::Component& window)
    {
        auto* x = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const auto id = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

        x->xSync (display, False);
        auto* shot = x->xGetImage (display, id, 0, 0, (unsigned) window.getWidth(), (unsigned) window.getHeight(), AllPlanes, ZPixmap);

        if (shot == nullptr)
            return {};

        juce::Image image (juce::Image::RGB, window.getWidth(), window.getHeight(), false);

        for (int py = 0; py < image.getHeight(); ++py)
            for (int px = 0; px < image.getWidth(); ++px)
            {
                const auto pixel = XGetPixel (shot, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel & shot->red_mask) >> 16),
                                                       (juce::uint8) ((pixel & shot->green_mask) >> 8),
                                                       (juce::uint8) (pixel & shot->blue_mask)));
            }

        x->xDestroyImage (shot);
        return image;
    }

    /** Distinct colours on a coarse grid: a page has many, a blank or a notice very few. */
    int distinctColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;

        for (int py = 0; py < image.getHeight(); py += 7)
            for (int px = 0; px < image.getWidth(); px += 7)
                colours.insert (image.getPixelAt (px, py).getARGB());

        return (int) colours.size();
    }
}

TEST (EditorHost, OpensTheWebViewTwiceAndLeavesNoHelperRunning)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";

    HostWindow::ignoreXErrors();

    auto plugin = PluginHost::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    const auto before = ProcessTree::liveDescendants();
    std::set<int> started;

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
            std::set<int> helpers;
            EXPECT_TRUE (HostWindow::waitFor ([&]
            {
                for (auto pid : ProcessTree::liveDescendants())
                    if (before.count (pid) == 0 && ProcessTree::isWebViewHelper (pid))
                        helpers.insert (pid);

                return ! helpers.empty();
            }, 15000));

            // The page shows in the plug-in's window: saved beside the web view tests' pictures.
            EXPECT_TRUE (HostWindow::waitFor ([&] { return distinctColours (captureWindow (window)) > 40; }, 15000));

            if (round == 0)
            {
                const auto buildFolder = PluginHost::bundle().getParentDirectory().getParentDirectory()
                                                             .getParentDirectory().getParentDirectory();
                const auto file = buildFolder.getChildFile ("webview-artefacts/host-window.png");
                file.getParentDirectory().createDirectory();
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (captureWindow (window), out);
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
    EXPECT_TRUE (HostWindow::waitFor ([&]
    {
        for (auto pid : started)
            if (ProcessTree::isRunning (pid))
                return false;

        return true;
    }, 10000)) << "a web view process of the plug-in is still running";

    plugin.reset();
}
