#include "SystemCallSeam.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace
{
    std::atomic<SystemCallSeam::Failure> failing { SystemCallSeam::Failure::none };
    std::atomic<int> forks { 0 };
    std::mutex callsLock;
    std::vector<std::string> callsOnAnyProcess;

    template <typename Function>
    Function next (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    void note (const char* call, pid_t pid, int argument)
    {
        const std::scoped_lock lock (callsLock);
        callsOnAnyProcess.push_back (std::string (call) + " (" + std::to_string (pid) + ", " + std::to_string (argument) + ")");
    }
}

SystemCallSeam::ScopedFailure::ScopedFailure (Failure f)   { failing = f; }
SystemCallSeam::ScopedFailure::~ScopedFailure()            { failing = Failure::none; }

int SystemCallSeam::forksMade()    { return forks; }

std::vector<std::string> SystemCallSeam::takeCallsOnAnyProcess()
{
    const std::scoped_lock lock (callsLock);
    return std::exchange (callsOnAnyProcess, {});
}

extern "C"
{
    pid_t fork() noexcept
    {
        if (failing == SystemCallSeam::Failure::fork)
        {
            errno = EAGAIN;
            return -1;
        }

        static const auto real = next<pid_t (*)()> ("fork");
        ++forks;
        return real();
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
        if (pid <= 0)
        {
            note ("kill", pid, signal);
            errno = EPERM;
            return -1;
        }

        static const auto real = next<int (*) (pid_t, int)> ("kill");
        return real (pid, signal);
    }

    pid_t waitpid (pid_t pid, int* status, int options)
    {
        if (pid <= 0)
            note ("waitpid", pid, options);

        static const auto real = next<pid_t (*) (pid_t, int*, int)> ("waitpid");
        return real (pid, status, options);
    }
}
