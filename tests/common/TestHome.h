#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

/** A test run's home, and the clean-up of the homes whose runs ended without removing theirs
    (an abort or a crash never reaches a run's end). Plain POSIX and Linux calls only.

    A home is the folder that mkdtemp makes of "drumvane-home-XXXXXX" in a parent folder. Its run
    holds it with a lock on the folder (flock) for as long as the run lives: the kernel lets go
    however the run ends. Once the lock is held, the first thing put in it is its mark, the file
    ".drumvane-test-home" (its text says what the folder is, for whoever comes across it).

    A run removes a home from a parent folder only when all of this holds:
    - its name is exactly one that mkdtemp gives (six letters or digits after the prefix), and it
      carries the mark: a folder of the user's whose name merely begins the same way never is;
    - it is a real folder (a link is never followed), of this user, on the parent's mount;
    - it has not been modified for a minute (a run that made it may not have locked it yet);
    - no lock holds it, and no folder in it, at any depth, that is named or marked as a home is
      held by a lock or was modified within the minute: a run whose homes' parent is inside an
      ended run's home (as a host case's killed host's is) keeps all of it.

    The removal works from descriptors: each folder is opened relative to the one it is in,
    without following a link, and checked to be what its name led to a moment before; a link is
    unlinked, never followed. Nothing on another mount (another device, or where the kernel tells
    mounts apart, another mount) is entered or removed, so its mount point stays and the home's
    removal stops short there, as it does at anything it cannot remove. A home's mark goes last,
    so a home whose removal stopped short is still one that a later run tries again.

    The walk through a home takes a stack frame and an open folder for each level it goes down,
    so a home whose folders go deeper than deepestLevel below it is left whole, with one line on
    the standard error to say so: no run's home comes near that deep, and one that does (made by
    something else, or by a fault) is for whoever finds it to remove by hand. The depth is found
    in the check of a home's folders, before anything of it goes; a folder that deep made after
    the check stays, and the removal stops short above it.

    From the check of a home's folders to the end of its removal its top and every home in it
    stay locked by the run removing it, so a second run cleaning up at the same time (beside it,
    or inside it) takes them for held and leaves them. What remains open: a process still at
    work in a home that no lock holds (a helper that outlived its run) may write into it while it
    goes, and what it writes where the removal has passed stays. A run that makes its home inside
    one being removed after the check has it left alone, with the folders that lead to it, as a
    home the removal does not hold; but where the folder it makes it in has just gone, it fails to
    make its home. A kernel older than 5.8 gives no mount ids: there only another device is seen,
    and a bind mount of a folder of the same file system is entered. */
class TestHome
{
public:
    static constexpr const char* namePrefix = "drumvane-home-";
    static constexpr const char* markName = ".drumvane-test-home";

    /** A home whose run has ended but was modified this recently may be one whose run has made
        it and not yet locked it (a moment, even on a machine that is very busy). */
    static constexpr long secondsBeforeLeftBehind = 60;

    /** The deepest level of folders below a home that the clean-up goes into. A run's home
        reaches about a dozen: the web engine's cache and storage folders, in a killed host's
        home inside a run's. */
    static constexpr int deepestLevel = 64;

    TestHome() = default;
    TestHome (TestHome&&) = default;
    TestHome& operator= (TestHome&&) = default;

    /** Lets go of the home and leaves it, as a run that is killed does. */
    ~TestHome() = default;

    /** Makes a home in the parent folder and holds it. False, with errno set and nothing left in
        the parent, where it cannot. */
    bool make (const std::string& parent)
    {
        *this = {};
        auto pattern = parent + "/" + namePrefix + "XXXXXX";
        Descriptor parentFolder (::open (parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

        if (! parentFolder || ::mkdtemp (pattern.data()) == nullptr)
            return false;

        const auto name = pattern.substr (pattern.rfind ('/') + 1);
        Descriptor folder (::openat (parentFolder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

        // Without the lock the home still serves; a later run may then take it for one left
        // behind once it has not changed for a while, which only a run that long cares about.
        if (folder && ::flock (folder.get(), LOCK_EX | LOCK_NB) != 0)
            std::fprintf (stderr, "cannot hold the test home %s: %s\n", pattern.c_str(), std::strerror (errno));

        if (! folder || ! writeMark (folder.get()))
        {
            const auto error = errno;

            if ((folder && ::unlinkat (folder.get(), markName, 0) != 0 && errno != ENOENT)
                || (::unlinkat (parentFolder.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT))
                std::fprintf (stderr, "cannot remove the unfinished test home %s: %s\n", pattern.c_str(), std::strerror (errno));

            errno = error;
            return false;
        }

        path = pattern;
        homeName = name;
        parentOfHome = std::move (parentFolder);
        home = std::move (folder);
        return true;
    }

    /** The home's full path; empty until one is made. */
    const std::string& getPath() const     { return path; }

    /** Removes the home with everything in it, unless a run inside it still holds a home there
        (only a lock counts: the homes in a run's own are its children's), and lets go of it.
        False where anything stays: it is then left whole or where its removal stopped, for a
        later run to remove once nothing holds it; or left whole, and said so, where its folders
        go deeper than deepestLevel. */
    bool remove()
    {
        auto removed = false;
        EntryStatus status;

        if (home && status.readOf (home.get()))
            removed = removeTree (parentOfHome.get(), homeName.c_str(), path, std::move (home), status, 0);

        *this = {};
        return removed;
    }

    /** Removes the homes in the parent folder whose runs have ended, as the class's description
        says; leaves everything else. */
    static void removeHomesLeftBehind (const std::string& parent)
    {
        const Descriptor parentFolder (::open (parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EntryStatus parentStatus;
        std::vector<std::string> names;

        if (! parentFolder || ! parentStatus.readOf (parentFolder.get()) || ! readNames (parentFolder.get(), names))
            return;

        for (const auto& name : names)
        {
            EntryStatus status;

            if (! isHomeName (name.c_str()) || ! status.readAt (parentFolder.get(), name.c_str())
                || ! status.isFolder() || ! status.isOfThisUser() || ! status.isOnTheMountOf (parentStatus))
                continue;

            auto folder = openFolder (parentFolder.get(), name, status);

            // The lock comes last: taken on a home whose run has not locked it yet, it would
            // keep that run from holding its home.
            if (folder && hasMark (folder.get())
                && status.secondsSinceModified() >= secondsBeforeLeftBehind
                && ::flock (folder.get(), LOCK_EX | LOCK_NB) == 0)
            {
                removeTree (parentFolder.get(), name.c_str(), parent + "/" + name, std::move (folder), status, secondsBeforeLeftBehind);
            }
        }
    }

    /** True for exactly the names that mkdtemp makes of the homes' pattern. */
    static bool isHomeName (const char* name)
    {
        const auto prefixLength = std::strlen (namePrefix);

        if (std::strncmp (name, namePrefix, prefixLength) != 0 || std::strlen (name) != prefixLength + 6)
            return false;

        return std::all_of (name + prefixLength, name + prefixLength + 6, [] (char c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
    }

private:
    /** Owns a file descriptor. */
    class Descriptor
    {
    public:
        explicit Descriptor (int descriptorToOwn = -1) noexcept  : fd (descriptorToOwn) {}
        Descriptor (Descriptor&& other) noexcept                 : fd (std::exchange (other.fd, -1)) {}
        Descriptor& operator= (Descriptor&& other) noexcept      { std::swap (fd, other.fd); return *this; }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        ~Descriptor()
        {
            // Only folders are held open here, read and locked: closing one can lose nothing.
            if (fd >= 0 && ::close (fd) != 0)
                std::fprintf (stderr, "cannot close a test home's descriptor: %s\n", std::strerror (errno));
        }

        int get() const noexcept                 { return fd; }
        explicit operator bool() const noexcept  { return fd >= 0; }

    private:
        int fd;
    };

    /** What an entry is, read without following a link or setting off an automount. */
    struct EntryStatus
    {
        bool readAt (int folder, const char* name)  { return read (folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT); }
        bool readOf (int descriptor)                { return read (descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT); }

        bool isFolder() const                       { return S_ISDIR (value.stx_mode); }
        bool isOfThisUser() const                   { return value.stx_uid == ::geteuid(); }

        bool isOnTheMountOf (const EntryStatus& other) const
        {
            const auto bothHaveMountIds = (value.stx_mask & other.value.stx_mask & STATX_MNT_ID) != 0;

            return value.stx_dev_major == other.value.stx_dev_major && value.stx_dev_minor == other.value.stx_dev_minor
                && (! bothHaveMountIds || value.stx_mnt_id == other.value.stx_mnt_id);
        }

        bool isTheSameAs (const EntryStatus& other) const
        {
            return isOnTheMountOf (other) && value.stx_ino == other.value.stx_ino;
        }

        /** Negative for a time ahead of the clock, which counts as recent. */
        long secondsSinceModified() const
        {
            timespec now {};

            if (::clock_gettime (CLOCK_REALTIME, &now) != 0)
                return -1;

            return (long) (now.tv_sec - value.stx_mtime.tv_sec);
        }

        struct statx value {};

    private:
        static constexpr unsigned int needed = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MTIME;

        bool read (int folder, const char* name, int flags)
        {
            return ::statx (folder, name, flags, needed | STATX_MNT_ID, &value) == 0
                && (value.stx_mask & needed) == needed;
        }
    };

    /** A home that a removal holds from its check to its end. */
    struct HeldHome
    {
        Descriptor lock;
        EntryStatus status;
    };

    using Held = std::vector<HeldHome>;

    /** The check of a home's folders: what it goes by, what it holds and whether it went too deep. */
    struct Walk
    {
        const EntryStatus& homeStatus;
        long recentSeconds;
        Held held;
        bool tooDeep = false;
    };

    static bool holds (const Held& held, const EntryStatus& status)
    {
        return std::any_of (held.begin(), held.end(), [&] (const HeldHome& h) { return h.status.isTheSameAs (status); });
    }

    static bool writeMark (int folder)
    {
        static constexpr const char text[] = "This folder is the home of a Drumvane Vove test run. A later test run removes it "
                                             "once no run holds it.\n";

        const Descriptor mark (::openat (folder, markName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

        if (! mark)
            return false;

        const auto written = ::write (mark.get(), text, sizeof (text) - 1);

        if (written < 0)
            return false;

        if (written != (ssize_t) sizeof (text) - 1)
        {
            errno = ENOSPC;
            return false;
        }

        return ::fsync (mark.get()) == 0 || errno == EINVAL;
    }

    static bool hasMark (int folder)
    {
        EntryStatus mark;
        return mark.readAt (folder, markName) && S_ISREG (mark.value.stx_mode) && mark.isOfThisUser();
    }

    /** The folder's entries, but for "." and "..". */
    static bool readNames (int folder, std::vector<std::string>& names)
    {
        const auto listed = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (listed < 0)
            return false;

        auto* entries = ::fdopendir (listed);

        if (entries == nullptr)
        {
            const Descriptor unlisted (listed);
            return false;
        }

        auto complete = true;

        for (;;)
        {
            errno = 0;
            const auto* entry = ::readdir (entries);

            if (entry == nullptr)
            {
                complete = errno == 0;
                break;
            }

            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        }

        return ::closedir (entries) == 0 && complete;
    }

    /** Opens the folder that a name in another stands for, if it still is the one its status
        was read from. */
    static Descriptor openFolder (int folder, const std::string& name, const EntryStatus& status)
    {
        Descriptor opened (::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        EntryStatus openedStatus;

        if (opened && (! openedStatus.readOf (opened.get()) || ! openedStatus.isTheSameAs (status)))
            return Descriptor();

        return opened;
    }

    /** Removes a locked home, unless a home in it is held: by a lock, or by having been modified
        within the given time (where its run may not have locked it yet). */
    static bool removeTree (int parent, const char* name, const std::string& path, Descriptor top,
                            const EntryStatus& topStatus, long recentSeconds)
    {
        const auto folder = top.get();
        Walk walk { topStatus, recentSeconds, {} };
        walk.held.push_back ({ std::move (top), topStatus });

        if (! holdHomesIn (folder, 1, walk))
        {
            if (walk.tooDeep)
                std::fprintf (stderr, "leaving the test home %s: its folders go deeper than %d levels; remove it by hand\n",
                              path.c_str(), deepestLevel);

            return false;
        }

        if (! removeEverythingIn (folder, 1, topStatus, walk.held))
            return false;

        EntryStatus named;

        // The name must still lead to the folder that was emptied.
        if (! named.readAt (parent, name) || ! named.isTheSameAs (topStatus))
            return false;

        return ::unlinkat (parent, name, AT_REMOVEDIR) == 0;
    }

    /** Walks the folder's tree, on the home's mount, and locks every home in it; the level is
        that of the folder's entries below the home. False where one is held, where any of the
        tree could not be read (a home there might be held), or where it goes too deep. */
    static bool holdHomesIn (int folder, int level, Walk& walk)
    {
        std::vector<std::string> names;

        if (! readNames (folder, names))
            return false;

        for (const auto& name : names)
        {
            EntryStatus status;

            if (! status.readAt (folder, name.c_str()))
            {
                if (errno == ENOENT)
                    continue;

                return false;
            }

            if (! status.isFolder() || ! status.isOnTheMountOf (walk.homeStatus))
                continue;

            if (level > deepestLevel)
            {
                walk.tooDeep = true;
                return false;
            }

            auto inner = openFolder (folder, name, status);

            if (! inner)
                return false;

            if (isHomeName (name.c_str()) || hasMark (inner.get()))
            {
                if (status.secondsSinceModified() < walk.recentSeconds || ::flock (inner.get(), LOCK_EX | LOCK_NB) != 0)
                    return false;

                walk.held.push_back ({ std::move (inner), status });

                if (! holdHomesIn (walk.held.back().lock.get(), level + 1, walk))
                    return false;
            }
            else if (! holdHomesIn (inner.get(), level + 1, walk))
            {
                return false;
            }
        }

        return true;
    }

    /** Removes what is in the folder on the home's mount, but for homes it does not hold and
        folders deeper than the check went (come after it); the level is that of the folder's
        entries. True where nothing stays. */
    static bool removeEverythingIn (int folder, int level, const EntryStatus& homeStatus, const Held& held)
    {
        std::vector<std::string> names;

        if (! readNames (folder, names))
            return false;

        std::stable_partition (names.begin(), names.end(), [] (const std::string& name) { return name != markName; });
        auto complete = true;

        for (const auto& name : names)
        {
            // The mark is last: it stays with whatever stayed.
            if (! complete && name == markName)
                break;

            EntryStatus status;

            if (! status.readAt (folder, name.c_str()))
            {
                complete = complete && errno == ENOENT;
                continue;
            }

            if (! status.isOnTheMountOf (homeStatus))
            {
                complete = false;
                continue;
            }

            if (status.isFolder())
            {
                if (level > deepestLevel)
                {
                    complete = false;
                    continue;
                }

                const auto inner = openFolder (folder, name, status);

                if (! inner || ((isHomeName (name.c_str()) || hasMark (inner.get())) && ! holds (held, status))
                    || ! removeEverythingIn (inner.get(), level + 1, homeStatus, held))
                {
                    complete = false;
                    continue;
                }
            }

            if (::unlinkat (folder, name.c_str(), status.isFolder() ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
                complete = false;
        }

        return complete;
    }

    std::string path, homeName;
    Descriptor parentOfHome, home;
};
