#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

/** What the benchmarks that open the editor through the bundle need before they load it: an X
    display, and a home of their own. */
namespace EditorBenchSetup
{
    /** True when an X display is named; otherwise says how to start one and returns false. */
    inline bool hasDisplay (const char* program)
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            return true;

        std::fprintf (stderr, "error: no X display. Run under one, e.g. start a private Xvfb:\n"
                              "  Xvfb :77 -screen 0 1600x1200x24 -nolisten tcp &  DISPLAY=:77 %s\n", program);
        return false;
    }

    /** Makes a fresh home and points HOME and XDG_CONFIG_HOME at it. The plug-in keeps its UI
        settings in the user's folders: a fresh home keeps the real ones untouched and every run
        starting from the same zoom and theme. The caller deletes it when done. */
    inline juce::File useFreshHome()
    {
        const auto home = juce::File::createTempFile ("drumvane-bench-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        return home;
    }
}
