#pragma once

#include "ProcessHandle.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

/** The processes of this machine as /proc shows them: who started whom, and what each costs. */
struct ProcessTree
{
    /** A process as these tests know it: its pid and the moment it started. A pid alone is no
        name: once its process has been reaped the kernel hands the number on, and a test that
        has watched a few hundred editors open and close has seen pids taken again. Made from a
        bare pid, it names the process that has that pid now. */
    struct Id
    {
        Id (int p = 0) : pid (p), startTicks (p > 0 ? startOf (p) : 0) {}
        Id (int p, juce::int64 start) : pid (p), startTicks (start) {}

        /** The pid, for the calls that take one (signals, /proc, messages). */
        operator int() const noexcept  { return pid; }

        bool operator<  (const Id& other) const noexcept  { return std::tie (pid, startTicks) < std::tie (other.pid, other.startTicks); }
        bool operator== (const Id& other) const noexcept  { return pid == other.pid && startTicks == other.startTicks; }
        bool operator!= (const Id& other) const noexcept  { return ! (*this == other); }

        /** Against a bare pid (0 for none): the pid alone. */
        bool operator== (int other) const noexcept  { return pid == other; }
        bool operator!= (int other) const noexcept  { return pid != other; }

        int pid = 0;
        juce::int64 startTicks = 0;   ///< since boot, in clock ticks; 0 when it could not be read
    };

    struct Info
    {
        juce::int64 startTicks = 0;  ///< when it started, since boot, in clock ticks
        int parent = 0;
        char state = '?';
        juce::String commandLine;
        juce::int64 cpuTicks = 0;    ///< user and system time, in clock ticks
        juce::int64 rssBytes = 0;
    };

    /** The whole of a /proc file (which reports a size of 0, so it is read to its end); empty
        when the process went meanwhile (the C++ library throws for a read that fails). */
    static juce::String readFile (const juce::String& path)
    {
        std::ifstream in (path.toStdString(), std::ios::binary);
        std::string text;

        try
        {
            text.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        }
        catch (const std::ios_base::failure&)
        {
            return {};
        }

        std::replace (text.begin(), text.end(), '\0', ' ');   // the arguments of cmdline
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    /** One process, or nothing when it has gone. */
    static bool read (int pid, Info& info)
    {
        const auto dir = "/proc/" + juce::String (pid) + "/";

        if (! readStat (dir + "stat", info))
            return false;

        info.commandLine = readFile (dir + "cmdline");
        return true;
    }

    /** What a stat file tells (a process's, or one thread's under /proc/<pid>/task), all but
        the command line; false when it could not be read. */
    static bool readStat (const juce::String& path, Info& info)
    {
        const auto stat = readFile (path);

        // After the name in parentheses (which may hold spaces): state, parent, ... utime is
        // field 14 of the line, so the 12th after the name; stime follows, rss is the 22nd.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        if (fields.size() < 22)
            return false;

        info.state = fields[0].isNotEmpty() ? (char) fields[0][0] : '?';
        info.parent = fields[1].getIntValue();
        info.startTicks = fields[19].getLargeIntValue();
        info.cpuTicks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        info.rssBytes = fields[21].getLargeIntValue() * (juce::int64) sysconf (_SC_PAGESIZE);
        return true;
    }

    /** Every process that can be read now. */
    static std::map<int, Info> all()
    {
        std::map<int, Info> result;

        for (const auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto pid = dir.getFileName().getIntValue();
            Info info;

            if (pid > 0 && read (pid, info))
                result[pid] = info;
        }

        return result;
    }

    /** When the process that has this pid now started; 0 when there is none. */
    static juce::int64 startOf (int pid)
    {
        Info info;
        return read (pid, info) ? info.startTicks : 0;
    }

    /** Every live process below this one, or below `root` (children, their children, ...). */
    static std::set<Id> liveDescendants (int root = (int) getpid())
    {
        const auto processes = all();
        std::set<int> found { root };
        bool grew = true;

        while (grew)
        {
            grew = false;

            for (const auto& [pid, info] : processes)
                if (found.count (info.parent) != 0 && found.insert (pid).second)
                    grew = true;
        }

        found.erase (root);

        std::set<Id> live;

        for (auto pid : found)
            if (const auto& info = processes.at (pid); info.state != 'Z')
                live.insert (Id { pid, info.startTicks });

        return live;
    }

    /** True while that very process runs: not once it has ended, nor once its pid names
        another. */
    static bool isRunning (const Id& process)
    {
        Info info;
        return read (process.pid, info) && info.state != 'Z' && info.startTicks == process.startTicks;
    }

    /** True when none of these processes runs any more. */
    static bool noneRunning (const std::set<Id>& processes)
    {
        return std::none_of (processes.begin(), processes.end(), [] (const Id& process) { return isRunning (process); });
    }

    /** Kills those of these processes that still run, each through a pidfd opened before it is
        found running, so never a process that got its pid since: a case that failed leaves
        nothing behind for the next. */
    template <typename Processes>
    static void killStillRunning (const Processes& processes)
    {
        for (const Id& process : processes)
            if (const ProcessHandle handle (process); isRunning (process))
                handle.signal (SIGKILL);
    }

    /** What a process holds open, by descriptor: the targets of its /proc descriptor links (a
        file's path, or "pipe:[inode]", "socket:[inode]" and the like). */
    static std::map<int, juce::String> openDescriptorsOf (int pid)
    {
        std::map<int, juce::String> descriptors;
        std::error_code error;

        for (const auto& link : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/fd", error))
            descriptors[std::stoi (link.path().filename().string())] = std::filesystem::read_symlink (link.path(), error).string();

        return descriptors;
    }

    /** The pipes a process holds open beyond its standard streams (which a test's runner may
        have made pipes), as its descriptor links name them ("pipe:[inode]"). */
    static std::set<juce::String> pipesOf (int pid)
    {
        std::set<juce::String> pipes;

        for (const auto& [fd, target] : openDescriptorsOf (pid))
            if (fd > STDERR_FILENO && target.startsWith ("pipe:"))
                pipes.insert (target);

        return pipes;
    }

    /** The helper process in which JUCE runs the web view (its host's child: this process's,
        or a copy's that a case runs as a host). A process the helper forks shows the helper's
        command line too until it runs its own program, and once pids have wrapped (at 32768 on
        many machines) it may come before its parent: one whose parent is a helper is not one. */
    static bool isWebViewHelper (int pid)
    {
        Info info, parent;
        return read (pid, info) && info.commandLine.contains ("juce_gtkWebkitMain")
            && ! (read (info.parent, parent) && parent.commandLine.contains ("juce_gtkWebkitMain"));
    }

    /** The web engine's process below a helper that draws its page (the engine starts one for
        the network as well); 0 while there is none. */
    static Id pageProcessOf (int helper)
    {
        for (const auto& [pid, info] : all())
            if (info.parent == helper && info.state != 'Z' && info.commandLine.contains ("WebKitWebProcess"))
                return { pid, info.startTicks };

        return {};
    }

    /** A web view helper of this process's that is not among `before`; 0 while there is none. */
    static Id newWebViewHelper (const std::set<Id>& before = {})
    {
        for (const auto& process : liveDescendants())
            if (before.count (process) == 0 && isWebViewHelper (process))
                return process;

        return {};
    }
};
