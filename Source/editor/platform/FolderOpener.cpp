/*
 * Opens a folder in the desktop's file browser. On Linux and BSD it finds xdg-open on PATH and
 * starts it through a double fork, so the program runs detached and the host never has to reap it;
 * elsewhere the framework's openDocument does the work. A pipe closed on exec reports whether the
 * grandchild's exec worked, so true means the program started, not that a window appeared.
 */
#include "FolderOpener.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
 #include <string>
 #include <vector>

namespace
{
    // Falls back to a fixed search list when PATH is not set; relative entries are skipped so the
    // host's working folder never decides which program runs, and the first executable regular
    // file wins.
    juce::File findOnPath (const juce::String& program)
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (program);

            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    // errno is saved before write can change it; _exit leaves the host's atexit handlers and stdio
    // buffers alone, and 127 marks the failure.
    void writeErrorAndExit (int pipeEnd)
    {
        const int error = errno;
        [[maybe_unused]] const auto written = ::write (pipeEnd, &error, sizeof (error));
        ::_exit (127);
    }

    /** Starts the program with these arguments, detached from the host; true once it runs. */
    bool startDetached (const juce::File& program, const juce::StringArray& arguments)
    {
        // Everything the children need is prepared here: after fork() they may only make
        // async-signal-safe calls.
        std::vector<std::string> texts { program.getFullPathName().toStdString() };

        for (const auto& a : arguments)
            texts.push_back (a.toStdString());

        // argv points into the strings of texts, which must stay alive and unchanged until execv.
        std::vector<char*> argv;

        for (auto& t : texts)
            argv.push_back (t.data());

        argv.push_back (nullptr);

        int report[2];

        // O_CLOEXEC makes a successful exec close the grandchild's write end, which is what lets
        // the parent's read end in end-of-file.
        if (::pipe2 (report, O_CLOEXEC) != 0)
            return false;

        const auto child = ::fork();

        if (child < 0)
        {
            ::close (report[0]);
            ::close (report[1]);
            return false;
        }

        // The middle child only forks again and exits at once, so the grandchild is reparented
        // away from the host.
        if (child == 0)
        {
            ::close (report[0]);
            const auto grandchild = ::fork();

            // The error goes down the pipe, then 127 comes back through waitpid below.
            if (grandchild < 0)
                writeErrorAndExit (report[1]);

            // setsid gives the program its own session, away from the host's terminal and process
            // group.
            if (grandchild == 0)
            {
                ::setsid();
                ::execv (argv[0], argv.data());
                writeErrorAndExit (report[1]);
            }

            ::_exit (0);
        }

        ::close (report[1]);

        int status = 0;

        // Retried when a signal interrupts the wait; the middle child exits at once, so this does
        // not block for long.
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

        // The pipe closes without a word when exec succeeds; a failed fork or exec sends its errno.
        int error = 0;
        // The read waits until the pipe closes on a successful exec, or until an errno arrives
        // from a failed fork or exec.
        ssize_t got = 0;

        do
        {
            got = ::read (report[0], &error, sizeof (error));
        }
        while (got < 0 && errno == EINTR);

        ::close (report[0]);
        // True only for end-of-file with no errno and a middle child that exited with 0: an exec
        // failing with ENOENT sends four bytes, so got is 4 and the answer false.
        return got == 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
#endif

// Anything that is not an existing folder is turned down before any program is looked for.
bool openFolderInFileBrowser (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    // A default File means xdg-open was not found, and nothing is started.
    const auto opener = findOnPath ("xdg-open");
    return opener != juce::File() && startDetached (opener, { folder.getFullPathName() });
   #else
    return juce::Process::openDocument (folder.getFullPathName(), {});
   #endif
}
