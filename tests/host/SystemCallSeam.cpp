/*
 * Replaces a handful of C library entry points with wrappers that read switches kept in this
 * file's atomics and locked vectors. Depending on those switches, a wrapper fails the call, notes
 * it, or alters its arguments or result, and otherwise forwards it to the next definition dlsym
 * finds. Each scoped type sets its switch in its constructor and clears it in its destructor. Each
 * switch is one global, so a second scope of the same kind overwrites the first, and the first
 * destructor to run clears it. The take functions hand over their record and empty it under
 * callsLock, so each noted call is returned once.
 */
#include "SystemCallSeam.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
    // Holds one Failure at a time. none lets every call through.
    std::atomic<SystemCallSeam::Failure> failing { SystemCallSeam::Failure::none };
    // Incremented before the real fork runs, so a fork the kernel then refuses is still counted. A
    // fork failed by the seam is not counted.
    std::atomic<int> forks { 0 };
    std::mutex forkedLock;
    // Holds only positive returns, that is, pids seen in the parent.
    std::vector<int> forkedChildren;
    std::mutex callsLock;
    std::vector<std::string> callsOnAnyProcess;
    std::vector<SystemCallSeam::SentSignal> signalsSent;

    // The load base of the module whose clock reads are shifted. nullptr switches the shift off.
    std::atomic<const void*> aheadModule { nullptr };
    std::atomic<long long> aheadMs { 0 };

    std::mutex stallLock;
    std::condition_variable stallEnded;
    // Compared with opendir's path as an exact string, so another spelling of the same folder,
    // such as one with a trailing slash, does not stall.
    std::string stalledFolder;
    std::chrono::milliseconds stallLength { 0 };
    std::atomic<bool> stalling { false };
    std::atomic<int> stalls { 0 }, stallsRunOut { 0 };

    std::mutex listingsLock;
    std::atomic<bool> notingListings { false };
    std::string listedFolder;
    std::vector<int> listingThreads;
    // thread_local, so one thread marking its listings as its own does not hide the listings made
    // by other threads.
    thread_local bool listingsOwn = false;

    // A takenPid of 0 means no takeover, since asNamed returns every pid of 0 or less unchanged
    // before it compares.
    std::atomic<pid_t> takenPid { 0 }, takenBy { 0 };
    std::atomic<bool> endsUnseen { false }, takenOnceReaped { false };

    template <typename Function>
    Function next (const char* name)
    {
        // RTLD_NEXT finds the next definition after this module's in lookup order, so a wrapper
        // reaches the C library's call and not itself. Each caller keeps the result in a
        // function-local static, resolved on first use.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    /** The process a pid names while `takenPid` is handed on. Where it is taken only once
        reaped, as the kernel does it, an unreaped child of this process's (running, stopped or
        a zombie) still has its own pid. */
    pid_t asNamed (pid_t pid)
    {
        if (pid <= 0 || pid != takenPid.load())
            return pid;

        if (takenOnceReaped)
        {
            static const auto realWaitid = next<int (*) (idtype_t, id_t, siginfo_t*, int)> ("waitid");
            siginfo_t info {};

            // With WNOHANG and WNOWAIT, waitid only looks and leaves the child unreaped. Success
            // means pid is still an unreaped child of this process, while a non-child fails. The
            // real waitid is called directly, so the seam's own waitid takes no part.
            if (realWaitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
                return pid;
        }

        return takenBy.load();
    }

    /** Kills the process and waits (2 s at most) until it has died: a zombie, or reaped already
        by a host that reaps its children. */
    void killAndWaitForItsEnd (pid_t pid)
    {
        // The real kill is used directly, so this SIGKILL is neither noted as a signal from the
        // code under test nor redirected by asNamed.
        static const auto realKill = next<int (*) (pid_t, int)> ("kill");

        if (realKill (pid, SIGKILL) != 0)
            return;

        // 400 looks with a 5 ms nap between them bound the wait to about 2 s.
        for (int look = 0; look < 400; ++look)
        {
            char path[64];
            std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) pid);
            auto* file = std::fopen (path, "r");

            // A missing stat file means the process has already been reaped and is gone.
            if (file == nullptr)
                return;

            char state = '?';
            // %*d skips the pid and %*[^)] skips the command name in parentheses, leaving %c to
            // read the state letter.
            const auto read = std::fscanf (file, "%*d (%*[^)]) %c", &state);
            std::fclose (file);

            // 'Z' is a zombie: the process is dead but not yet reaped.
            if (read == 1 && state == 'Z')
                return;

            const timespec nap { 0, 5000000 };
            ::nanosleep (&nap, nullptr);
        }
    }

    void note (const char* call, pid_t pid, int argument)
    {
        const std::scoped_lock lock (callsLock);
        callsOnAnyProcess.push_back (std::string (call) + " (" + std::to_string (pid) + ", " + std::to_string (argument) + ")");
    }

    void noteSignal (const char* call, int pid, int number)
    {
        // The time is taken before the lock, so waiting on callsLock does not shift the recorded
        // moment. It is also taken before the caller forwards the signal.
        SystemCallSeam::SentSignal sent { std::string (call) + " (" + std::to_string (pid) + ", " + std::to_string (number) + ")",
                                          pid, number, std::chrono::steady_clock::now() };
        const std::scoped_lock lock (callsLock);
        signalsSent.push_back (std::move (sent));
    }

    /** The pid that a pidfd names, from its fdinfo: -1 once its process has been reaped, 0
        when it cannot be read. */
    int pidNamedBy (int pidfd)
    {
        char path[64];
        std::snprintf (path, sizeof (path), "/proc/self/fdinfo/%d", pidfd);
        auto* file = std::fopen (path, "r");

        if (file == nullptr)
            return 0;

        // pid stays 0 when no "Pid:" line is found, which is how the result tells an unreadable
        // fdinfo apart from the kernel's -1 for a reaped process.
        int pid = 0;
        char line[128];

        while (std::fgets (line, sizeof (line), file) != nullptr)
            if (std::sscanf (line, "Pid: %d", &pid) == 1)
                break;

        std::fclose (file);
        return pid;
    }

    /** The base address of the module that holds this address, or nullptr. */
    const void* moduleOf (const void* address)
    {
        Dl_info info {};
        // dli_fbase is the load base of the shared object, so two addresses in the same module
        // give the same value, which clock_gettime relies on.
        return dladdr (address, &info) != 0 ? info.dli_fbase : nullptr;
    }
}

SystemCallSeam::ScopedFailure::ScopedFailure (Failure f)   { failing = f; }
// The destructor resets to none, not to what was in force before, so an inner ScopedFailure ending
// also ends an outer one.
SystemCallSeam::ScopedFailure::~ScopedFailure()            { failing = Failure::none; }

int SystemCallSeam::forksMade()    { return forks; }
std::vector<int> SystemCallSeam::childrenForked()
{
    // A copy is returned under the lock, so the caller can read it while other threads go on
    // forking.
    const std::scoped_lock lock (forkedLock);
    return forkedChildren;
}

std::vector<std::string> SystemCallSeam::takeCallsOnAnyProcess()
{
    const std::scoped_lock lock (callsLock);
    // exchange hands the record over and leaves it empty, so the next take sees only the calls
    // made after this one.
    return std::exchange (callsOnAnyProcess, {});
}

std::vector<std::string> SystemCallSeam::takeSignalsSent()
{
    std::vector<std::string> calls;

    // Both take functions drain the same record, so calling either one empties it for the other.
    for (auto& sent : takeTimedSignalsSent())
        calls.push_back (std::move (sent.call));

    return calls;
}

std::vector<SystemCallSeam::SentSignal> SystemCallSeam::takeTimedSignalsSent()
{
    const std::scoped_lock lock (callsLock);
    return std::exchange (signalsSent, {});
}

SystemCallSeam::ScopedClockAhead::ScopedClockAhead (const void* addressInModule, long long milliseconds)
{
    // The amount is stored before the module, so a clock read that sees the module already sees
    // the amount. The destructor clears them in the reverse order.
    aheadMs = milliseconds;
    aheadModule = moduleOf (addressInModule);
}

SystemCallSeam::ScopedClockAhead::~ScopedClockAhead()
{
    aheadModule = nullptr;
    aheadMs = 0;
}

SystemCallSeam::ScopedStalledDirectories::ScopedStalledDirectories (const std::string& folder, int milliseconds)
{
    // Set under stallLock so a waiting opendir sees the folder, the length and the flag together.
    const std::scoped_lock lock (stallLock);
    stalledFolder = folder;
    stallLength = std::chrono::milliseconds (milliseconds);
    stalling = true;
}

SystemCallSeam::ScopedStalledDirectories::~ScopedStalledDirectories()
{
    {
        const std::scoped_lock lock (stallLock);
        // stalling is cleared under the lock before notify_all, so a waiter checking its predicate
        // cannot miss the wake-up. Every stalled opendir then goes on at once.
        stalling = false;
    }

    stallEnded.notify_all();
}

int SystemCallSeam::directoriesStalled()   { return stalls; }
int SystemCallSeam::stallsThatRanOut()     { return stallsRunOut; }

SystemCallSeam::ScopedListingsNoted::ScopedListingsNoted (const std::string& folder)
{
    const std::scoped_lock lock (listingsLock);
    listedFolder = folder;
    // Cleared on entry, so threads() reports only the listings made within this scope.
    listingThreads.clear();
    notingListings = true;
}

SystemCallSeam::ScopedListingsNoted::~ScopedListingsNoted()
{
    const std::scoped_lock lock (listingsLock);
    notingListings = false;
    listingThreads.clear();
}

std::vector<int> SystemCallSeam::ScopedListingsNoted::threads() const
{
    const std::scoped_lock lock (listingsLock);
    return listingThreads;
}

// exchange keeps the thread's previous mark, so nested scopes on one thread restore it as they
// end.
SystemCallSeam::ScopedOwnListings::ScopedOwnListings()     : wasOwn (std::exchange (listingsOwn, true)) {}
SystemCallSeam::ScopedOwnListings::~ScopedOwnListings()    { listingsOwn = wasOwn; }

SystemCallSeam::ScopedEndsUnseen::ScopedEndsUnseen()    { endsUnseen = true; }
SystemCallSeam::ScopedEndsUnseen::~ScopedEndsUnseen()   { endsUnseen = false; }

SystemCallSeam::ScopedPidTakenOver::ScopedPidTakenOver (int taken, int by, bool onceReaped)
{
    takenBy = by;
    takenOnceReaped = onceReaped;
    // takenPid is written last because asNamed tests it first, so a reader that sees the pid also
    // sees its settings. The destructor clears it first for the same reason.
    takenPid = taken;
}

SystemCallSeam::ScopedPidTakenOver::~ScopedPidTakenOver()
{
    takenPid = 0;
    takenOnceReaped = false;
    takenBy = 0;
}

extern "C"
{
    pid_t fork() noexcept
    {
        // A fork failed here is neither counted nor passed to the kernel. errno is set to EAGAIN,
        // as the real fork sets it at the process limit.
        if (failing == SystemCallSeam::Failure::fork)
        {
            errno = EAGAIN;
            return -1;
        }

        static const auto real = next<pid_t (*)()> ("fork");
        ++forks;
        const auto child = real();

        // fork returns 0 in the child and -1 on failure, so only the parent records a pid.
        if (child > 0)
        {
            const std::scoped_lock lock (forkedLock);
            forkedChildren.push_back (child);
        }

        return child;
    }

    int pipe (int fds[2]) noexcept
    {
        if (failing == SystemCallSeam::Failure::pipe)
        {
            errno = EMFILE;
            return -1;
        }

        static const auto real = next<int (*) (int*)> ("pipe");
        return real (fds);
    }

    int pipe2 (int fds[2], int flags) noexcept
    {
        // pipe2 fails the same way as pipe, so code that uses either one sees the failure.
        if (failing == SystemCallSeam::Failure::pipe)
        {
            errno = EMFILE;
            return -1;
        }

        static const auto real = next<int (*) (int*, int)> ("pipe2");
        return real (fds, flags);
    }

    int kill (pid_t pid, int signal) noexcept
    {
        // A pid of 0 or less names a process group or every process. Such a call is noted, refused
        // with EPERM and never forwarded.
        if (pid <= 0)
        {
            note ("kill", pid, signal);
            errno = EPERM;
            return -1;
        }

        // Signal 0 only tests whether the process exists, so it is not noted as a signal sent.
        if (signal != 0)
            noteSignal ("kill", pid, signal);

        static const auto real = next<int (*) (pid_t, int)> ("kill");
        // The signal is noted under the caller's pid before asNamed may redirect it.
        return real (asNamed (pid), signal);
    }

    pid_t waitpid (pid_t pid, int* status, int options)
    {
        // Calls on a pid of 0 or less are only noted and always forwarded, unlike kill.
        if (pid <= 0)
            note ("waitpid", pid, options);

        static const auto real = next<pid_t (*) (pid_t, int*, int)> ("waitpid");
        return real (pid, status, options);
    }

    // Variadic: six arguments are passed on, as many as any system call takes; those the caller
    // did not pass are never read by the kernel.
    long syscall (long number, ...) noexcept
    {
        long arguments[6];
        va_list list;
        va_start (list, number);

        for (auto& argument : arguments)
            argument = va_arg (list, long);

        va_end (list);

        // Failure is loaded once, so every check below sees the same value even if a scope ends
        // during the call.
        const auto failure = failing.load();

       #ifdef SYS_pidfd_open
        if (number == SYS_pidfd_open && failure == SystemCallSeam::Failure::noPidfd)
        {
            errno = ENOSYS;
            return -1;
        }

        if (number == SYS_pidfd_open && failure == SystemCallSeam::Failure::pidfdRefused)
        {
            errno = EPERM;
            return -1;
        }

        // The kill comes before forwarding, so the real pidfd_open then names a process that is a
        // zombie or already reaped.
        if (number == SYS_pidfd_open && failure == SystemCallSeam::Failure::killedBeforeHeld)
            killAndWaitForItsEnd ((pid_t) arguments[0]);

        // The pid is rewritten after the kill above, so killedBeforeHeld kills the pid the caller
        // gave.
        if (number == SYS_pidfd_open)
            arguments[0] = (long) asNamed ((pid_t) arguments[0]);
       #endif

       #ifdef SYS_pidfd_send_signal
        if (number == SYS_pidfd_send_signal)
        {
            // arguments[1] is the signal number, and 0 only probes. The pid is looked up before
            // forwarding, so a pidfd whose process was already reaped is noted as -1.
            if (arguments[1] != 0)
                noteSignal ("pidfd_send_signal", pidNamedBy ((int) arguments[0]), (int) arguments[1]);

            // The failure comes after the note, so the attempt is recorded although it never
            // reaches the kernel.
            if (failure == SystemCallSeam::Failure::reapedBeforeSignal)
            {
                errno = ESRCH;
                return -1;
            }
        }
       #endif

        static const auto real = next<long (*) (long, ...)> ("syscall");
        return real (number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
    }

    int waitid (idtype_t type, id_t id, siginfo_t* info, int options)
    {
        // P_PIDFD, which the C library's headers may not name yet.
        if (endsUnseen && (int) type == 3 && (options & WNOHANG) != 0 && info != nullptr)
        {
            // A return of 0 with si_pid 0 is what a WNOHANG waitid gives for a process that has
            // not changed state, so the caller takes it as still running.
            info->si_pid = 0;
            return 0;
        }

        static const auto real = next<int (*) (idtype_t, id_t, siginfo_t*, int)> ("waitid");
        return real (type, id, info, options);
    }

    int clock_gettime (clockid_t clock, timespec* time) noexcept
    {
        static const auto real = next<int (*) (clockid_t, timespec*)> ("clock_gettime");
        const auto result = real (clock, time);
        const auto* module = aheadModule.load();

        // __builtin_return_address(0) lies in the code that called clock_gettime, so only reads
        // made from the chosen module are shifted, and only those of CLOCK_MONOTONIC.
        if (result == 0 && clock == CLOCK_MONOTONIC && module != nullptr && moduleOf (__builtin_return_address (0)) == module)
        {
            const auto ahead = aheadMs.load();
            // For example, 2500 ms ahead adds 2 s and 500,000,000 ns. A tv_nsec of 700,000,000
            // becomes 1,200,000,000, and the carry below turns that into one more second and
            // 200,000,000 ns.
            time->tv_sec += (time_t) (ahead / 1000);
            time->tv_nsec += (long) (ahead % 1000) * 1000000L;

            if (time->tv_nsec >= 1000000000L)
            {
                time->tv_nsec -= 1000000000L;
                ++time->tv_sec;
            }
        }

        return result;
    }

    DIR* opendir (const char* path)
    {
        // The flag is read without the lock first and checked again under it, so opendir takes no
        // lock while nothing is being noted.
        if (notingListings && ! listingsOwn)
        {
            const std::scoped_lock lock (listingsLock);

            if (notingListings && listedFolder == path
                && std::find (listingThreads.begin(), listingThreads.end(), (int) gettid()) == listingThreads.end())
                listingThreads.push_back ((int) gettid());
        }

        // gettid equals getpid only on the main thread, which is why that thread is never stalled.
        if (stalling && ! listingsOwn && gettid() != getpid())
        {
            std::unique_lock lock (stallLock);

            if (stalling && stalledFolder == path)
            {
                ++stalls;

                // wait_for with a predicate returns false only when the time ran out with stalling
                // still set. It returns early once the scope ends.
                if (! stallEnded.wait_for (lock, stallLength, [] { return ! stalling; }))
                    ++stallsRunOut;
            }
        }

        static const auto real = next<DIR* (*) (const char*)> ("opendir");
        return real (path);
    }
}
