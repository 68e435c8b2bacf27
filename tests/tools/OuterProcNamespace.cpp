// Runs a command in a pid namespace that sees the /proc of the namespace around it, as under
// `unshare --pid --fork` without a /proc of its own, or a sandbox that makes a pid namespace and
// keeps /proc as it was. In such a namespace /proc/<n> is the outer process numbered n, not the
// namespace's own n: whoever believes it there takes other processes for its own.
//
//   DrumvaneVoveOuterProcNamespace FIRST COUNT MARKS -- COMMAND [ARGUMENT ...]
//
// The outer namespace is made here too, with a /proc of its own, so that its numbers can be
// chosen: for each n of FIRST .. FIRST + COUNT - 1 an outer process numbered n has one child,
// numbered MARKS + (n - FIRST). Inside, a process of the namespace bears each of those children's
// numbers (a mark), before COMMAND starts as pid 2. A process of the namespace that reads
// /proc/<its own number>/task/*/children and /proc/<m>/stat finds that the process it knows as m
// is its child, for every number from FIRST on.
//
// When COMMAND has ended, the line "marks alive: A of COUNT" is printed, and every mark that was
// killed is named. Exit code: COMMAND's own when it failed, 1 when a mark was killed, 0 otherwise,
// and 77 where no namespace can be made (not root, a container without the rights).
#include <linux/sched.h>
#include <sched.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr int cannotHere = 77;

    /** A child numbered `number` in the innermost namespace of the caller's children, or -1 with
        errno set. Returns 0 in the child, as fork does. */
    pid_t forkAs (pid_t number)
    {
        pid_t numbers[] { number };
        clone_args args {};
        args.exit_signal = SIGCHLD;
        args.set_tid = (__u64) (uintptr_t) numbers;
        args.set_tid_size = 1;
        return (pid_t) syscall (SYS_clone3, &args, sizeof (args));
    }

    /** What the marks and the outer processes do: nothing, until their namespace ends. */
    [[noreturn]] void idle()
    {
        for (;;)
            pause();
    }

    [[noreturn]] void fail (const char* what, int code = 2)
    {
        std::fprintf (stderr, "outer-proc namespace: %s: %s\n", what, std::strerror (errno));
        _exit (code);
    }

    /** Waits for `child`, reaping whatever else ends meanwhile (a namespace's first process
        adopts its orphans); its status, or -1. `others` is told of each other process reaped. */
    template <typename Other>
    int waitFor (pid_t child, Other&& others)
    {
        for (;;)
        {
            int status = 0;
            const auto reaped = waitpid (-1, &status, 0);

            if (reaped == child)
                return status;

            if (reaped > 0)
            {
                others (reaped, status);
                continue;
            }

            if (errno != EINTR)
                return -1;
        }
    }

    int exitCodeOf (int status)
    {
        if (status == -1)
            return 2;

        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    /** The namespace inside: the marks, then the command as its pid 2. */
    [[noreturn]] void beTheInnerNamespace (int first, int count, int marks, char** command)
    {
        std::map<pid_t, int> alive;

        for (int i = 0; i < count; ++i)
        {
            const auto mark = forkAs (marks + i);

            if (mark < 0)
                fail ("a mark could not be placed");

            if (mark == 0)
                idle();

            alive[mark] = 0;
        }

        const auto host = fork();

        if (host < 0)
            fail ("the command could not be started");

        if (host == 0)
        {
            execvp (command[0], command);
            fail ("the command could not be run", 127);
        }

        std::map<pid_t, int> killed;
        const auto status = waitFor (host, [&] (pid_t pid, int how)
        {
            if (alive.erase (pid) > 0)
                killed[pid] = how;
        });

        // A mark killed as the command ended may not have been reaped yet.
        for (auto it = alive.begin(); it != alive.end();)
        {
            int how = 0;

            if (waitpid (it->first, &how, WNOHANG) == it->first)
            {
                killed[it->first] = how;
                it = alive.erase (it);
            }
            else
            {
                ++it;
            }
        }

        std::printf ("marks alive: %d of %d (outer processes %d to %d)\n", (int) alive.size(), count, first, first + count - 1);

        for (const auto& [pid, how] : killed)
            std::printf ("mark %d %s %d\n", (int) pid, WIFSIGNALED (how) ? "was killed by signal" : "ended with", WIFSIGNALED (how) ? WTERMSIG (how) : WEXITSTATUS (how));

        std::fflush (stdout);

        if (exitCodeOf (status) != 0)
            _exit (exitCodeOf (status));

        _exit (killed.empty() ? 0 : 1);
    }

    /** The outer namespace: its own /proc, the outer processes, then the namespace inside. */
    [[noreturn]] void beTheOuterNamespace (int first, int count, int marks, char** command)
    {
        if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount ("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            fail ("no /proc of its own", cannotHere);

        for (int i = 0; i < count; ++i)
        {
            const auto outer = forkAs (first + i);

            if (outer < 0)
                fail ("an outer process could not be placed", errno == EPERM ? cannotHere : 2);

            if (outer == 0)
            {
                if (forkAs (marks + i) == 0)
                    idle();

                idle();
            }
        }

        // Each outer process has its child before the namespace inside begins.
        for (int i = 0; i < count; ++i)
        {
            const auto path = "/proc/" + std::to_string (marks + i);

            for (int look = 0; access (path.c_str(), F_OK) != 0; ++look)
            {
                if (look == 2000)
                    fail ("an outer process did not start its child");

                usleep (1000);
            }
        }

        if (unshare (CLONE_NEWPID) != 0)
            fail ("no namespace inside", cannotHere);

        const auto inner = fork();

        if (inner < 0)
            fail ("the namespace inside could not be started");

        if (inner == 0)
            beTheInnerNamespace (first, count, marks, command);

        _exit (exitCodeOf (waitFor (inner, [] (pid_t, int) {})));
    }
}

int main (int argc, char** argv)
{
    if (argc < 6 || std::strcmp (argv[4], "--") != 0)
    {
        std::fprintf (stderr, "usage: %s FIRST COUNT MARKS -- COMMAND [ARGUMENT ...]\n", argv[0]);
        return 2;
    }

    const auto first = std::atoi (argv[1]), count = std::atoi (argv[2]), marks = std::atoi (argv[3]);

    if (first < 2 || count < 1 || marks < first + count)
    {
        std::fprintf (stderr, "outer-proc namespace: the marks must lie above the outer processes\n");
        return 2;
    }

    if (unshare (CLONE_NEWPID | CLONE_NEWNS) != 0)
    {
        std::fprintf (stderr, "outer-proc namespace: no pid namespace can be made here: %s\n", std::strerror (errno));
        return cannotHere;
    }

    const auto outer = fork();

    if (outer < 0)
        fail ("the outer namespace could not be started");

    if (outer == 0)
    {
        // The namespaces, and everything in them, go with this program.
        if (prctl (PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail ("the outer namespace cannot be tied to this program");

        beTheOuterNamespace (first, count, marks, argv + 5);
    }

    int status = 0;

    while (waitpid (outer, &status, 0) < 0)
        if (errno != EINTR)
            fail ("the outer namespace could not be waited for");

    return exitCodeOf (status);
}
