// What the open editor costs the machine, as a system monitor shows it: the built bundle is loaded
// through JUCE's VST3 hosting, its editor opened in a host-style top-level window on $DISPLAY,
// and for each scenario the CPU time and memory of this process (the host with the plug-in in it)
// and of every process below it (the web view's helper and the web engine's processes) are read
// from /proc.
//
//   DrumvaneVoveEditorCostBench                       every scenario, 5 s each after 4 s of settling
//   DrumvaneVoveEditorCostBench --seconds N           N seconds of measuring per scenario
//   DrumvaneVoveEditorCostBench --settle N            N seconds before each measurement
//   DrumvaneVoveEditorCostBench --only NAME           only the scenarios whose name contains NAME
//   DrumvaneVoveEditorCostBench --bundle PATH         another build's bundle (to compare two builds)
//
// Scenarios: no audio at all in each of the six engine scenes (once the mass has decayed), kicks
// at 120 BPM in the default preset, fed in real time on an audio thread with a playing transport,
// and the same kicks with four parameters automated by the host at 50 changes a second each.
// CPU is in milliseconds per second (1000 = one whole core); memory is the resident set size,
// summed over the web view's processes (pages they share are counted in each). The plug-in's
// figure includes this program's run loop, which sleeps until a message comes as a host's does,
// and, with kicks, the audio thread (printed apart). "MB/min" is how fast the plug-in's and the
// web view's memory together grew while measuring (a least-squares line through a sample every
// two seconds); a web engine warms up for a minute or two, so judge growth with a long settle,
// e.g. --only kicks --settle 120 --seconds 600.

#include "EditorBenchSetup.h"
#include "HostWindow.h"
#include "PluginHost.h"
#include "ProcessTree.h"

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{
    struct Scene
    {
        const char* name;
        int source;     // "Source": 0 Verb, 1 Noise
        int verbType;   // "Verb Type": Modal, Wall, Bloom
        int noiseMode;  // "Noise Mode": Classic, Grit, Rubble
        bool kicks;
        bool automate;  // the host moves four parameters 50 times a second
    };

    const Scene scenes[] = {
        { "idle Modal",        0, 0, 0, false, false },
        { "idle Wall",         0, 1, 0, false, false },
        { "idle Bloom",        0, 2, 0, false, false },
        { "idle Classic",      1, 0, 0, false, false },
        { "idle Grit",         1, 0, 1, false, false },
        { "idle Rubble",       1, 0, 2, false, false },
        { "kicks 120 BPM",     0, 0, 0, true,  false },   // the default preset's scene
        { "kicks + automation", 0, 0, 0, true, true },
    };

    /** Runs the message loop as a host does: asleep until something arrives. A polling loop
        would cost this process more than the editor does when idle. The pulse bounds how far a
        wait can overshoot the end when nothing else posts a message. */
    void runLoopFor (double seconds)
    {
        struct Pulse : public juce::Timer
        {
            Pulse()                      { startTimer (100); }
            ~Pulse() override            { stopTimer(); }
            void timerCallback() override {}
        } pulse;

        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::detail::dispatchNextMessageOnSystemQueue (false);
    }

    /** A transport that plays at 120 BPM from the start of the song. */
    struct Transport : public juce::AudioPlayHead
    {
        std::atomic<juce::int64> samples { 0 };

        juce::Optional<PositionInfo> getPosition() const override
        {
            const auto t = samples.load();
            PositionInfo info;
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setTimeInSamples (t);
            info.setTimeInSeconds ((double) t / PluginHost::sampleRate);
            info.setPpqPosition ((double) t / PluginHost::sampleRate * 2.0);
            info.setIsPlaying (true);
            return info;
        }
    };

    /** Calls processBlock block by block at the pace of real audio, with a kick on every beat. */
    class AudioFeed : public juce::Thread
    {
    public:
        explicit AudioFeed (juce::AudioPluginInstance& p, bool automate)
            : juce::Thread ("audio"), plugin (p), buffer (PluginHost::bufferChannels (p), PluginHost::blockSize)
        {
            plugin.setPlayHead (&transport);

            if (automate)
                for (auto* name : { "High Cut", "Low Cut", "Size", "Drive" })
                    if (auto* param = PluginHost::parameter (plugin, name))
                        automated.push_back (param);
        }

        ~AudioFeed() override
        {
            stopThread (2000);
            plugin.setPlayHead (nullptr);
        }

        /** CPU time this thread has used so far, in milliseconds. */
        double cpuMs() const    { return cpu.load(); }

        void run() override
        {
            const double blockMs = 1000.0 * PluginHost::blockSize / PluginHost::sampleRate;
            const auto samplesPerBeat = (juce::int64) (PluginHost::sampleRate * 0.5);
            auto next = juce::Time::getMillisecondCounterHiRes();
            juce::MidiBuffer midi;

            while (! threadShouldExit())
            {
                buffer.clear();
                const auto start = transport.samples.load();

                // Host automation arrives with the block it belongs to: every 20 ms of audio each
                // lane takes a new point of its own slow sweep, so every change is a new value.
                if (start >= nextAutomation && ! automated.empty())
                {
                    const auto t = (double) start / PluginHost::sampleRate;

                    for (size_t lane = 0; lane < automated.size(); ++lane)
                        automated[lane]->setValueNotifyingHost ((float) (0.5 + 0.4 * std::sin (t * (0.7 + 0.3 * (double) lane))));

                    nextAutomation = start + (juce::int64) (PluginHost::sampleRate / 50.0);
                }

                for (int i = 0; i < PluginHost::blockSize; ++i)
                {
                    const double t = (double) ((start + i) % samplesPerBeat) / PluginHost::sampleRate;
                    const auto v = (float) (0.7 * std::sin (juce::MathConstants<double>::twoPi * (50.0 + 150.0 * std::exp (-t * 30.0)) * t)
                                            * std::exp (-t * 8.0));
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }

                plugin.processBlock (buffer, midi);
                transport.samples += PluginHost::blockSize;

                rusage usage {};
                getrusage (RUSAGE_THREAD, &usage);
                cpu = 1000.0 * ((double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec)
                      + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1000.0;

                next += blockMs;
                const auto wait = next - juce::Time::getMillisecondCounterHiRes();

                if (wait > 0.0)
                    juce::Thread::sleep ((int) std::ceil (wait));
                else if (wait < -100.0)
                    next = juce::Time::getMillisecondCounterHiRes();   // fell far behind: do not race to catch up
            }
        }

    private:
        juce::AudioPluginInstance& plugin;
        juce::AudioBuffer<float> buffer;
        Transport transport;
        std::vector<juce::AudioProcessorParameter*> automated;
        juce::int64 nextAutomation = 0;
        std::atomic<double> cpu { 0.0 };
    };

    /** CPU ticks and memory of this process and of everything below it, at one moment. */
    struct Snapshot
    {
        double seconds = 0.0;
        juce::int64 hostTicks = 0, hostRss = 0, viewRss = 0;
        std::map<int, juce::int64> viewTicks;
        int viewProcesses = 0;

        static Snapshot take()
        {
            Snapshot s;
            s.seconds = juce::Time::getMillisecondCounterHiRes() / 1000.0;

            ProcessTree::Info self;

            if (ProcessTree::read ((int) getpid(), self))
            {
                s.hostTicks = self.cpuTicks;
                s.hostRss = self.rssBytes;
            }

            for (auto pid : ProcessTree::liveDescendants())
            {
                ProcessTree::Info info;

                if (ProcessTree::read (pid, info))
                {
                    s.viewTicks[pid] = info.cpuTicks;
                    s.viewRss += info.rssBytes;
                    ++s.viewProcesses;
                }
            }

            return s;
        }
    };

    void setChoice (juce::AudioPluginInstance& plugin, const char* name, int index, int choices)
    {
        if (auto* p = PluginHost::parameter (plugin, name))
            p->setValueNotifyingHost ((float) index / (float) (choices - 1));
        else
            std::fprintf (stderr, "warning: no parameter \"%s\"\n", name);
    }

    double mb (juce::int64 bytes)    { return (double) bytes / (1024.0 * 1024.0); }

    /** Runs the message loop for the given time and returns how fast the memory of the plug-in
        and the web view together grew meanwhile, in MB a minute: the slope of a least-squares
        line through a sample every two seconds, so one late collection at either end does not
        decide the figure. */
    double runAndTrackGrowth (double seconds)
    {
        double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        const auto start = juce::Time::getMillisecondCounterHiRes() / 1000.0;

        for (;;)
        {
            const auto s = Snapshot::take();
            const auto x = (s.seconds - start) / 60.0, y = mb (s.hostRss + s.viewRss);
            n += 1.0; sx += x; sy += y; sxx += x * x; sxy += x * y;

            const auto left = start + seconds - s.seconds;

            if (left <= 0.0)
                break;

            runLoopFor (juce::jmin (2.0, left));
        }

        const auto d = n * sxx - sx * sx;
        return d > 0.0 ? (n * sxy - sx * sy) / d : 0.0;
    }
}

int main (int argc, char** argv)
{
    double seconds = 5.0, settle = 4.0;
    juce::String only;
    auto bundle = PluginHost::bundle();

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = juce::jmax (1.0, std::atof (argv[++i]));
        else if (std::strcmp (argv[i], "--settle") == 0 && i + 1 < argc)
            settle = juce::jmax (0.0, std::atof (argv[++i]));
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp (argv[i], "--bundle") == 0 && i + 1 < argc)
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--seconds N] [--settle N] [--only NAME] [--bundle PATH]\n", argv[0]);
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

        if (plugin == nullptr || ! plugin->hasEditor())
        {
            std::fprintf (stderr, "error: could not load %s\n", bundle.getFullPathName().toRawUTF8());
            home.deleteRecursively();
            return 1;
        }

        std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
        auto window = std::make_unique<HostWindow> (*view);

        const bool helperUp = HostWindow::waitFor ([]
        {
            for (auto pid : ProcessTree::liveDescendants())
                if (ProcessTree::isWebViewHelper (pid))
                    return true;

            return false;
        }, 15000);

        if (! helperUp)
        {
            std::fprintf (stderr, "error: the web view's helper process did not start\n");
            result = 1;
        }
        else
        {
            HostWindow::pump (5000);   // the page loads, boots and shows

            std::printf ("Editor cost on %s (%d cores), %.0f s per scenario after %.0f s of settling\n",
                         juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).toRawUTF8(),
                         juce::SystemStats::getNumCpus(), seconds, settle);
            std::printf ("%-18s %12s %12s %12s %10s %10s %8s %6s\n", "scenario", "plug-in ms/s", "view ms/s",
                         "total ms/s", "plug-in MB", "view MB", "MB/min", "procs");

            const double tick = 1000.0 / (double) sysconf (_SC_CLK_TCK);

            for (const auto& scene : scenes)
            {
                if (only.isNotEmpty() && ! juce::String (scene.name).containsIgnoreCase (only))
                    continue;

                setChoice (*plugin, "Source", scene.source, 2);
                setChoice (*plugin, "Verb Type", scene.verbType, 3);
                setChoice (*plugin, "Noise Mode", scene.noiseMode, 3);

                std::unique_ptr<AudioFeed> audio;

                if (scene.kicks)
                {
                    audio = std::make_unique<AudioFeed> (*plugin, scene.automate);
                    audio->startThread (juce::Thread::Priority::highest);
                }

                runLoopFor (settle);

                const auto before = Snapshot::take();
                const auto audioBefore = audio != nullptr ? audio->cpuMs() : 0.0;
                const auto growth = runAndTrackGrowth (seconds);
                const auto after = Snapshot::take();
                const auto audioMs = audio != nullptr ? audio->cpuMs() - audioBefore : 0.0;

                const auto span = after.seconds - before.seconds;
                juce::int64 viewTicks = 0;

                for (const auto& [pid, ticks] : after.viewTicks)
                {
                    const auto earlier = before.viewTicks.find (pid);
                    viewTicks += ticks - (earlier != before.viewTicks.end() ? earlier->second : 0);
                }

                const auto host = (double) (after.hostTicks - before.hostTicks) * tick / span;
                const auto viewCost = (double) viewTicks * tick / span;

                std::printf ("%-18s %12.0f %12.0f %12.0f %10.1f %10.1f %8.2f %6d", scene.name, host, viewCost, host + viewCost,
                             mb (after.hostRss), mb (after.viewRss), growth, after.viewProcesses);

                if (audio != nullptr)
                    std::printf ("   (audio thread %.0f ms/s of the plug-in's)", audioMs / span);

                std::printf ("\n");
                std::fflush (stdout);
                audio.reset();
            }
        }

        window->removeChildComponent (view.get());
        window.reset();
        view.reset();
        HostWindow::pump (200);
        plugin.reset();
    }

    home.deleteRecursively();
    return result;
}
