#pragma once

#include <string>
#include <vector>

/** Stands between this program (and the plug-in it loads) and a few system calls, which the
    program exports in place of the C library's (see system-call-seam.list): fork and the pipe
    calls fail on demand as they do at the user's limits, forks are counted, and every kill or waitpid aimed at
    anything but one process (a pid of 0 or less) is noted. Such a kill is refused as well:
    forwarded, kill (-1) would reach every process of the user running the tests.
*/
struct SystemCallSeam
{
    enum class Failure { none, fork, pipe };

    /** Makes that call fail (fork with EAGAIN, pipe and pipe2 with EMFILE) for its lifetime. */
    struct ScopedFailure
    {
        explicit ScopedFailure (Failure);
        ~ScopedFailure();

        ScopedFailure (const ScopedFailure&) = delete;
        ScopedFailure& operator= (const ScopedFailure&) = delete;
    };

    /** How many forks have reached the kernel so far. */
    static int forksMade();

    /** The kill and waitpid calls on a pid of 0 or less since the last look, e.g. "kill (-1, 15)". */
    static std::vector<std::string> takeCallsOnAnyProcess();
};
