// How long opening and closing the editor hold the host's message thread: the built bundle is
// loaded through JUCE's VST3 hosting, its editor opened in a host-style top-level window on
// $DISPLAY and given time to show its page, then closed. The opening is timed from the host's
// request for the view until its window is up (the web view's helper has shown its window by
// then), and until the page is drawn in it (read from the display); the closing is the host's
// removal and deletion of the view, which returns once the helper has ended.
//
//   DrumvaneVoveEditorCloseBench                   50 closes
//   DrumvaneVoveEditorCloseBench --closes N        N closes
//   DrumvaneVoveEditorCloseBench --bundle PATH     another build's bundle (to compare two builds)

#include "EditorBenchSetup.h"
#include "HostWindow.h"
#include "PluginHost.h"
#include "ProcessTree.h"
#include "WindowPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main (int argc, char** argv)
{
    int closes = 50;
    auto bundle = PluginHost::bundle();

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--closes") == 0 && i + 1 < argc)
            closes = juce::jmax (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--bundle") == 0 && i + 1 < argc)
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--closes N] [--bundle PATH]\n", argv[0]);
            return 2;
        }
    }

    if (! EditorBenchSetup::hasDisplay (argv[0]))
        return 1;

    const auto home = EditorBenchSetup::useFreshHome();

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        HostWindow::ignoreXErrors();

        auto plugin = PluginHost::load (PluginHost::sampleRate, PluginHost::blockSize, bundle);

        if (plugin == nullptr)
        {
            std::fprintf (stderr, "error: could not load %s\n", bundle.getFullPathName().toRawUTF8());
            result = 1;
        }

        std::vector<double> milliseconds, openings, pagesDrawn;

        for (int close = 0; plugin != nullptr && close < closes; ++close)
        {
            const auto before = ProcessTree::liveDescendants();
            const auto opening = juce::Time::getMillisecondCounterHiRes();
            std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());

            if (view == nullptr)
            {
                std::fprintf (stderr, "error: no editor\n");
                result = 1;
                break;
            }

            auto window = std::make_unique<HostWindow> (*view);
            openings.push_back (juce::Time::getMillisecondCounterHiRes() - opening);

            // Open as a user has it: the helper running and its page shown.
            const auto helperStarted = HostWindow::waitFor ([&] { return ProcessTree::newWebViewHelper (before) != 0; }, 15000);

            if (! helperStarted)
            {
                std::fprintf (stderr, "error: the web view's helper did not start\n");
                result = 1;
                break;
            }

            // A page has many colours where a blank or a notice has few.
            if (! HostWindow::waitFor ([&] { return WindowPicture::distinctColours (WindowPicture::capture (*window)) > 40; }, 30000))
            {
                std::fprintf (stderr, "error: the page was not drawn\n");
                result = 1;
                break;
            }

            pagesDrawn.push_back (juce::Time::getMillisecondCounterHiRes() - opening);
            HostWindow::pump (500);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            window->removeChildComponent (view.get());
            view.reset();
            milliseconds.push_back (juce::Time::getMillisecondCounterHiRes() - start);

            window.reset();
            HostWindow::pump (100);
        }

        for (auto [what, times] : { std::pair { "open", &openings }, std::pair { "page drawn", &pagesDrawn }, std::pair { "close", &milliseconds } })
        {
            if (times->empty())
                continue;

            std::sort (times->begin(), times->end());
            std::printf ("editor %s, %d times: median %.1f ms, worst %.1f ms\n",
                         what, (int) times->size(), (*times)[times->size() / 2], times->back());
        }

        plugin.reset();
    }

    home.deleteRecursively();
    return result;
}
