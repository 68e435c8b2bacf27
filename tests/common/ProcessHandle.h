#pragma once

#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

/** A process as the kernel names it for signals: unlike its pid, never another process's, even
    once it has been reaped by the plug-in or by a host that reaps its children. */
struct ProcessHandle
{
    explicit ProcessHandle (int pid) : fd ((int) syscall (SYS_pidfd_open, pid, 0)) {}
    ~ProcessHandle()  { if (fd >= 0) ::close (fd); }

    ProcessHandle (const ProcessHandle&) = delete;
    ProcessHandle& operator= (const ProcessHandle&) = delete;

    void signal (int number) const
    {
        if (fd >= 0)
            syscall (SYS_pidfd_send_signal, fd, number, nullptr, 0);
    }

    const int fd;
};

/** A process of the test's own (a sleep) for a helper's pid to be handed to: it must still be
    alive after whatever the plug-in did with that pid. Made before any editor opens, so that it
    holds none of the plug-in's pipes. */
struct DecoyProcess
{
    DecoyProcess() : pid (::fork())
    {
        if (pid == 0)
        {
            ::execl ("/bin/sleep", "sleep", "600", (char*) nullptr);
            ::_exit (127);
        }
    }

    ~DecoyProcess()
    {
        if (pid > 0)
        {
            const ProcessHandle handle (pid);
            handle.signal (SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    DecoyProcess (const DecoyProcess&) = delete;
    DecoyProcess& operator= (const DecoyProcess&) = delete;

    const int pid;
};
