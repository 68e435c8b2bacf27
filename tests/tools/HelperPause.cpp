// Preloaded (LD_PRELOAD) into the web view's helper by a host test: holds the helper for a while
// right after its first message to the host (its window's id) and before its own loop runs, so
// that whatever the host sends at once (the close of an editor that has only just opened) is
// waiting in the pipe before the helper's loop is. Only the helper is held: any other program
// that inherits the variable (the web engine's own processes) is left as it is.
// DRUMVANE_HELPER_PAUSE_MS says for how long (500 ms when unset).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
    int helperOutput = -1;   // the helper's pipe to the host, until the pause has been made

    /** The helper is started as "... --juce-gtkwebkitfork-child <its input> <its output> ...". */
    __attribute__ ((constructor)) void findHelperOutput()
    {
        const int fd = open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return;

        std::string text;
        char chunk[4096];

        for (ssize_t got; (got = read (fd, chunk, sizeof (chunk))) != 0;)
        {
            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                break;

            text.append (chunk, (size_t) got);
        }

        close (fd);

        const std::string flag ("--juce-gtkwebkitfork-child");
        const auto at = text.find (flag + '\0');

        if (at == std::string::npos)
            return;

        const auto input = at + flag.size() + 1;
        const auto output = text.find ('\0', input);

        if (output != std::string::npos && output + 1 < text.size())
            helperOutput = std::atoi (text.c_str() + output + 1);
    }
}

extern "C" ssize_t write (int fd, const void* data, size_t size)
{
    static const auto real = reinterpret_cast<ssize_t (*) (int, const void*, size_t)> (dlsym (RTLD_NEXT, "write"));
    const auto result = real (fd, data, size);

    if (result > 0 && fd == helperOutput)
    {
        helperOutput = -1;

        const auto* text = std::getenv ("DRUMVANE_HELPER_PAUSE_MS");
        const long ms = text != nullptr ? std::atol (text) : 500;
        timespec left { ms / 1000, (ms % 1000) * 1000000L };

        while (nanosleep (&left, &left) != 0 && errno == EINTR) {}
    }

    return result;
}
