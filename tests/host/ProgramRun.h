#pragma once

#include "HostWindow.h"
#include "ProcessHandle.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

/** A program run to its end with its standard output and error in a file: a copy of this test
    program that plays a host of its own (one that keeps Xlib's error handler, one in a pid
    namespace), or a tool that runs one. It inherits this process's environment as it is at the
    call. One still running at the time limit is killed through a pidfd taken while it is surely
    this process's unreaped child, and reaped. */
struct ProgramRun
{
    bool endedInTime = false;   ///< it ended by itself within the time
    int status = 0;             ///< its wait status, once reaped
    juce::String output;        ///< what it wrote to its standard output and error
    std::string failure;        ///< why it could not be started or reaped; empty when it was

    static ProgramRun run (std::vector<std::string> arguments, int timeoutMs)
    {
        ProgramRun result;
        const juce::TemporaryFile outputFile;
        const auto outputFd = ::open (outputFile.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        if (outputFd < 0)
            return result.failed ("its output file cannot be made", errno);

        const juce::ScopeGuard closeOutput { [outputFd] { ::close (outputFd); } };

        posix_spawn_file_actions_t actions;

        if (const auto error = posix_spawn_file_actions_init (&actions); error != 0)
            return result.failed ("no spawn actions", error);

        const juce::ScopeGuard destroyActions { [&actions] { posix_spawn_file_actions_destroy (&actions); } };

        for (const auto stream : { STDOUT_FILENO, STDERR_FILENO })
            if (const auto error = posix_spawn_file_actions_adddup2 (&actions, outputFd, stream); error != 0)
                return result.failed ("its output cannot be sent to the file", error);

        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);
        pid_t pid = 0;

        if (const auto error = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ); error != 0)
            return result.failed ("it cannot be started", error);

        const ProcessHandle handle (pid);
        pid_t waited = 0;

        result.endedInTime = HostWindow::waitFor ([&]
        {
            waited = ::waitpid (pid, &result.status, WNOHANG);
            return waited != 0 && ! (waited < 0 && errno == EINTR);
        }, timeoutMs);

        if (! result.endedInTime)
        {
            handle.signal (SIGKILL);

            do
                waited = ::waitpid (pid, &result.status, 0);
            while (waited < 0 && errno == EINTR);
        }

        if (waited != pid)
            result.failed ("it cannot be reaped", errno);

        result.output = outputFile.getFile().loadFileAsString();
        return result;
    }

    /** This test program's own file, for a copy of it to run. */
    static std::string thisProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    }

    bool exitedWith (int code) const
    {
        return failure.empty() && WIFEXITED (status) && WEXITSTATUS (status) == code;
    }

    /** How it ended, for a message: "exit code 0", "signal 9", or why it was not seen to end. */
    std::string end() const
    {
        if (! failure.empty())
            return failure;

        return WIFEXITED (status) ? "exit code " + std::to_string (WEXITSTATUS (status))
                                  : "signal " + std::to_string (WTERMSIG (status));
    }

private:
    ProgramRun& failed (const char* what, int error)
    {
        failure = std::string (what) + ": " + std::strerror (error);
        return *this;
    }
};
