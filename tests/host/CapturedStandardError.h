#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

/** What this process and the processes it starts write to their standard error, for its
    lifetime, goes into a file instead, to be read. */
struct CapturedStandardError
{
    CapturedStandardError()
        : file (juce::File::createTempFile ("stderr")),
          saved (::dup (STDERR_FILENO))
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        if (fd >= 0)
        {
            ::dup2 (fd, STDERR_FILENO);
            ::close (fd);
        }
    }

    ~CapturedStandardError()
    {
        restore();
        file.deleteFile();
    }

    CapturedStandardError (const CapturedStandardError&) = delete;
    CapturedStandardError& operator= (const CapturedStandardError&) = delete;

    /** Puts the standard error back; what was written meanwhile. */
    juce::String restore()
    {
        if (saved >= 0)
        {
            ::dup2 (saved, STDERR_FILENO);
            ::close (std::exchange (saved, -1));
        }

        return file.loadFileAsString();
    }

    const juce::File file;
    int saved;
};
