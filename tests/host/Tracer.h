#pragma once

#include "ProcessHandle.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

/** A tracer of the test's own that seizes one thread of a process, as a debugger, strace or a
    crash handler does, and then only sleeps (a paused debugger). Seized alone, the thread runs on,
    but its process's end is held for the tracer, and its parent cannot reap it, until the tracer
    goes. Held as well, that thread stops where it is (as under a debugger's breakpoint, or in a
    long call the debugger made in it) while the process's other threads run on. */
struct Tracer
{
    enum class Thread { runsOn, isHeld };

    explicit Tracer (int tracee, Thread thread = Thread::runsOn)
    {
        int answer[2];

        if (::pipe2 (answer, O_CLOEXEC) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            auto seized = ::ptrace (PTRACE_SEIZE, tracee, nullptr, nullptr) == 0;

            // The stop is the tracer's to see: once it has, the thread is held.
            if (seized && thread == Thread::isHeld)
            {
                int status = 0;
                seized = ::ptrace (PTRACE_INTERRUPT, tracee, nullptr, nullptr) == 0
                      && ::waitpid (tracee, &status, __WALL) == tracee && WIFSTOPPED (status);
            }

            const char word = seized ? 1 : 0;
            [[maybe_unused]] const auto written = ::write (answer[1], &word, 1);

            for (;;)
                ::pause();
        }

        ::close (answer[1]);
        char seized = 0;
        holds = pid > 0 && ::read (answer[0], &seized, 1) == 1 && seized == 1;
        ::close (answer[0]);
    }

    ~Tracer()  { leave(); }

    Tracer (const Tracer&) = delete;
    Tracer& operator= (const Tracer&) = delete;

    /** The tracer goes, and lets go of what it held. */
    void leave()
    {
        if (pid > 0)
        {
            const ProcessHandle handle (pid);
            handle.signal (SIGKILL);
            ::waitpid (std::exchange (pid, 0), nullptr, 0);
        }
    }

    int pid = -1;
    bool holds = false;
};
