#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

/** Makes a stand-in "xdg-open" the only opener on PATH for the life of the object. It records
    how many arguments it got and the first one, so a test sees exactly what the desktop's opener
    would have been handed, and opens nothing.
*/
class FakeFolderOpener
{
public:
    explicit FakeFolderOpener (bool executable = true)
        : folder (juce::File::createTempFile ("fake-opener")),
          savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "printf '%s\\n%s\\n' \"$#\" \"$1\" > '" + record().getFullPathName() + ".part'\n"
                                "/bin/mv '" + record().getFullPathName() + ".part' '" + record().getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (executable);
        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);   // the real opener stays out of reach
    }

    ~FakeFolderOpener()
    {
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** Waits for the opener to have run; the argument lines it recorded, or empty. */
    juce::StringArray waitForArguments (int timeoutMs = 5000) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! record().existsAsFile() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);

        juce::StringArray lines;
        lines.addLines (record().loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    juce::File record() const    { return folder.getChildFile ("ran.txt"); }

    /** A PATH with no opener on it at all. */
    static void hideAllOpeners()    { setenv ("PATH", "/nonexistent", 1); }

private:
    juce::File folder;
    juce::String savedPath;
};
