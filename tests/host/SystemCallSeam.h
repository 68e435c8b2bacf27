#pragma once

#include <chrono>
#include <string>
#include <vector>

/** Stands between this program (and the plug-in it loads) and a few system calls, which the
    program exports in place of the C library's (see system-call-seam.list): fork and the pipe
    calls fail on demand as they do at the user's limits, forks are counted, and every kill or waitpid aimed at
    anything but one process (a pid of 0 or less) is noted. Such a kill is refused as well:
    forwarded, kill (-1) would reach every process of the user running the tests.
    Every signal sent to one process (kill, or pidfd_send_signal through syscall) is noted too,
    with the moment it was sent; the pidfd calls fail on demand as on an older kernel, in a
    sandbox or for a process someone else reaped, a process can be killed just before it is
    named, and its end can go unseen;
    the monotonic clock, as one module reads it, can run ahead; opendir can stall, and the
    threads that list a folder can be noted, but for listings a case marks as its own; and a pid can be made to name another process.
*/
struct SystemCallSeam
{
    enum class Failure
    {
        none,
        fork,                   ///< fork fails with EAGAIN (the user's process limit)
        pipe,                   ///< pipe and pipe2 fail with EMFILE (the descriptor limit)
        noPidfd,                ///< pidfd_open fails with ENOSYS, as on a kernel before 5.3
        pidfdRefused,           ///< pidfd_open fails with EPERM, as a sandbox's seccomp filter answers
        reapedBeforeSignal,     ///< pidfd_send_signal fails with ESRCH, as once someone else has reaped it
        killedBeforeHeld        ///< the process is killed (SIGKILL) just before pidfd_open names it
    };

    /** Makes that call fail for its lifetime. */
    struct ScopedFailure
    {
        explicit ScopedFailure (Failure);
        ~ScopedFailure();

        ScopedFailure (const ScopedFailure&) = delete;
        ScopedFailure& operator= (const ScopedFailure&) = delete;
    };

    /** How many forks have reached the kernel so far. */
    static int forksMade();

    /** The pids of the children that forks have made, oldest first, in the caller's own pid
        namespace (which the /proc it sees need not number). */
    static std::vector<int> childrenForked();

    /** The kill and waitpid calls on a pid of 0 or less since the last look, e.g. "kill (-1, 15)". */
    static std::vector<std::string> takeCallsOnAnyProcess();

    /** The signals sent to one process since the last look, whether they reached it or not:
        "kill (1234, 15)" by its pid, "pidfd_send_signal (1234, 15)" through a pidfd (the pid it
        names, -1 once that process has been reaped). */
    static std::vector<std::string> takeSignalsSent();

    /** A signal sent to one process, as noted. */
    struct SentSignal
    {
        std::string call;       ///< as takeSignalsSent() gives it
        int pid;                ///< the pid it went to, or that the pidfd named (-1 once reaped, 0 unknown)
        int number;
        std::chrono::steady_clock::time_point at;   ///< just before the call went to the kernel
    };

    /** The same signals as takeSignalsSent() (the two take from one record), with whom each was
        sent to and when: a case can tell how long the code waited before it signalled. */
    static std::vector<SentSignal> takeTimedSignalsSent();

    /** For its lifetime CLOCK_MONOTONIC runs this many milliseconds ahead, as the code of the
        module that holds this address reads it (that module's framework counts time from it);
        everyone else, the C++ library's clocks included, reads the real one. */
    struct ScopedClockAhead
    {
        ScopedClockAhead (const void* addressInModule, long long milliseconds);
        ~ScopedClockAhead();

        ScopedClockAhead (const ScopedClockAhead&) = delete;
        ScopedClockAhead& operator= (const ScopedClockAhead&) = delete;
    };

    /** For its lifetime opendir of this folder, in any thread but the program's main one, does
        not come back for this long, as on a mount whose server does not answer; as the scope
        ends, the stalled calls go on at once. */
    struct ScopedStalledDirectories
    {
        ScopedStalledDirectories (const std::string& folder, int milliseconds);
        ~ScopedStalledDirectories();

        ScopedStalledDirectories (const ScopedStalledDirectories&) = delete;
        ScopedStalledDirectories& operator= (const ScopedStalledDirectories&) = delete;
    };

    /** How many opendir calls have stalled so far. */
    static int directoriesStalled();

    /** How many of them went on only once their time had run out, the scope still alive: a
        case that ends the scope once something has happened can tell that it happened only
        because the stalled call was let go. */
    static int stallsThatRanOut();

    /** For its lifetime each thread that lists this folder (opendir, as the framework's
        directory iterators do) is noted, the program's main one (a host's message thread)
        included: a case can tell a background run that went through the folder, and by the
        thread's end, that the run is over, and also a listing made on the message thread. A
        case's own listings are kept apart with ScopedOwnListings. */
    struct ScopedListingsNoted
    {
        explicit ScopedListingsNoted (const std::string& folder);
        ~ScopedListingsNoted();

        /** The ids of the threads that have listed it so far, each once, the first first. */
        std::vector<int> threads() const;

        ScopedListingsNoted (const ScopedListingsNoted&) = delete;
        ScopedListingsNoted& operator= (const ScopedListingsNoted&) = delete;
    };

    /** For its lifetime the listings made on this thread are the case's own, as it counts what
        is in a folder: they are neither noted nor stalled. */
    struct ScopedOwnListings
    {
        ScopedOwnListings();
        ~ScopedOwnListings();

        ScopedOwnListings (const ScopedOwnListings&) = delete;
        ScopedOwnListings& operator= (const ScopedOwnListings&) = delete;

    private:
        bool wasOwn;
    };

    /** For its lifetime a look through a pidfd at whether its process has ended (waitid with
        WNOHANG) finds it still running, as on a machine too busy for a killed process to go
        within the wait; as the scope ends, the truth is seen again. */
    struct ScopedEndsUnseen
    {
        ScopedEndsUnseen();
        ~ScopedEndsUnseen();

        ScopedEndsUnseen (const ScopedEndsUnseen&) = delete;
        ScopedEndsUnseen& operator= (const ScopedEndsUnseen&) = delete;
    };

    /** For its lifetime the pid `taken` names the process `by` for kill and pidfd_open, as it
        does once a process that had it has been reaped and the kernel has handed the number on.
        `onceReaped` makes it so only once `taken` is no longer an unreaped child of this
        process's, as the kernel does; otherwise it is so at once, a tripwire for any use of the
        bare pid. Signals sent to `taken` by either way are still noted under that pid. */
    struct ScopedPidTakenOver
    {
        ScopedPidTakenOver (int taken, int by, bool onceReaped = false);
        ~ScopedPidTakenOver();

        ScopedPidTakenOver (const ScopedPidTakenOver&) = delete;
        ScopedPidTakenOver& operator= (const ScopedPidTakenOver&) = delete;
    };
};
