#if defined (_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

#include "FileAccess.h"

#include "PresetKitConfig.h"
#include "TextDecoder.h"

#include <cstdio>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace obrun
{

FileStamp readFileStamp (const juce::File& file)
{
    FileStamp stamp;

    if (file.getFullPathName().isEmpty())
        return stamp;

   #if JUCE_WINDOWS
    if (file.exists())
    {
        stamp.modifiedMs = file.getLastModificationTime().toMilliseconds();
        stamp.size = file.getSize();
    }
   #else
    // JUCE rounds modification times to whole seconds here, which would hide a second save
    // within the same second from the folder signature.
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
    {
       #if JUCE_MAC || JUCE_IOS
        const auto& t = info.st_mtimespec;
       #else
        const auto& t = info.st_mtim;
       #endif
        stamp.modifiedMs = (juce::int64) t.tv_sec * 1000 + (juce::int64) (t.tv_nsec / 1000000);
        stamp.size = (juce::int64) info.st_size;
    }
   #endif

    return stamp;
}

bool isRegularFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

FileContent readWholeFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return {};

   #if JUCE_WINDOWS
    if (! file.exists())
        return {};

    if (! file.existsAsFile())
        return { FileRead::notRegularFile, {} };

    const auto size = file.getSize();
   #else
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        switch (errno)
        {
            case ENOENT:
            case ENOTDIR:   return {};
            case ELOOP:     return { FileRead::notRegularFile, {} };
            default:        return { FileRead::failed, {} };
        }
    }

    if (! S_ISREG (info.st_mode))
        return { FileRead::notRegularFile, {} };

    const auto size = (juce::int64) info.st_size;
   #endif

    if (size > presetkit::maxReadableFileBytes)
        return { FileRead::tooLarge, {} };

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return { FileRead::failed, {} };

    FileContent content { FileRead::read, {} };

    // The size is checked again while reading: the file may grow between the two looks.
    if (in.readIntoMemoryBlock (content.bytes, presetkit::maxReadableFileBytes + 1) > (size_t) presetkit::maxReadableFileBytes)
        return { FileRead::tooLarge, {} };

    if (in.getStatus().failed())
        return { FileRead::failed, {} };

    return content;
}

std::optional<juce::MemoryBlock> readFileBytes (const juce::File& file)
{
    auto content = readWholeFile (file);

    if (content.result != FileRead::read)
        return std::nullopt;

    return std::move (content.bytes);
}

std::optional<juce::String> readTextFile (const juce::File& file)
{
    const auto data = readFileBytes (file);

    if (! data.has_value())
        return std::nullopt;

    return TextDecoder::decodeFile (data->getData(), data->getSize(), TextDecoder::Malformed::replace);
}

namespace
{
    /** A new hidden sibling's name. Hidden and ending in ".tmp", so a file left behind by a
        crash is never taken for a preset or for the favourites list. */
    juce::File temporarySiblingFor (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + "."
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
    }

   #if JUCE_WINDOWS
    /** Writes the bytes to a new hidden sibling and flushes them to the disk; the sibling, or
        none when anything failed (then nothing is left behind). */
    std::optional<juce::File> writeTemporarySibling (const juce::File& target, const void* data, size_t numBytes, const juce::File&)
    {
        auto temp = temporarySiblingFor (target);

        while (temp.exists())
            temp = temporarySiblingFor (target);

        bool written = false;

        {
            juce::FileOutputStream out (temp);

            if (out.openedOk())
            {
                written = (numBytes == 0 || out.write (data, numBytes));
                out.flush();
                written = written && out.getStatus().wasOk();
            }
        }

        // A short write is not always reported by the stream, so the size on disk decides.
        if (written && temp.getSize() == (juce::int64) numBytes)
            return temp;

        temp.deleteFile();
        return std::nullopt;
    }
   #else
    /** True for a sync that worked, or one the file system has nothing to do for (EINVAL: some
        network and user-space mounts cannot sync a folder, and write through anyway). */
    bool synced (int result)
    {
        return result == 0 || errno == EINVAL;
    }

    /** What stands at the place a write replaces, as far as its permission bits go. */
    struct ReplacedFile
    {
        bool modeKnown = true;         /**< False when something may be there whose mode could not be read. */
        std::optional<mode_t> mode;    /**< Its bits (mode & 07777); none when nothing is there. */
    };

    /** Links are followed: a link is replaced by the new file, and what the user kept private is
        the content it led to. A link that leads nowhere, or round in a loop, leads to no file. */
    ReplacedFile replacedFileAt (const juce::File& target)
    {
        struct stat info {};

        if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
            return { true, (mode_t) (info.st_mode & 07777) };

        return { errno == ENOENT || errno == ENOTDIR || errno == ELOOP, std::nullopt };
    }

    /** Gives the open file the replaced file's permission bits. Where the mount cannot change
        modes the file keeps the mode it was made with, which will do as long as it grants
        nothing the old file did not: a private file is never replaced by a more open one. */
    bool takeMode (int fd, mode_t mode)
    {
        if (::fchmod (fd, mode) == 0)
            return true;

        struct stat info {};
        return ::fstat (fd, &info) == 0 && (info.st_mode & 07777 & ~mode) == 0;
    }

    /** Writes the bytes to a new hidden sibling with the replaced file's permission bits and
        syncs them to the disk; the sibling, or none when anything failed (then nothing is left
        behind). */
    std::optional<juce::File> writeTemporarySibling (const juce::File& target, const void* data, size_t numBytes,
                                                     const juce::File& modeOf)
    {
        const auto replaced = replacedFileAt (modeOf);

        if (! replaced.modeKnown)
            return std::nullopt;

        // Made no more open than the file it replaces, even before its bits are set; a new file
        // gets the usual mode, 0666 less the umask.
        const auto createMode = replaced.mode.has_value() ? (*replaced.mode & 0777) : (mode_t) 0666;

        juce::File temp;
        int fd = -1;

        // Made exclusively, so a sibling another writer has just made is never written into.
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
        {
            temp = temporarySiblingFor (target);
            fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);

            if (fd < 0 && errno != EEXIST)
                return std::nullopt;
        }

        if (fd < 0)
            return std::nullopt;

        // A full disk, a quota or a file size limit shows as a short write or an error; close
        // reports what a network file system could not store.
        auto* next = static_cast<const char*> (data);
        auto left = numBytes;
        bool written = true;

        while (written && left > 0)
        {
            const auto n = ::write (fd, next, left);

            if (n < 0 && errno == EINTR)
                continue;

            written = n > 0;

            if (written)
            {
                next += n;
                left -= (size_t) n;
            }
        }

        // After the writes, which would clear set-user-ID and set-group-ID bits, and before the
        // sync, so the bits reach the disk with the content.
        written = written && (! replaced.mode.has_value() || takeMode (fd, *replaced.mode));
        written = written && synced (::fsync (fd));
        written = (::close (fd) == 0) && written;

        if (written)
            return temp;

        ::unlink (temp.getFullPathName().toRawUTF8());
        return std::nullopt;
    }
   #endif
}

#if ! JUCE_WINDOWS
int (*fileAccessTesting::rename) (const char*, const char*) = ::rename;
int (*fileAccessTesting::syncFolder) (int) = ::fsync;
#endif

bool renameEntry (const juce::File& from, const juce::File& to)
{
   #if JUCE_WINDOWS
    // Without MOVEFILE_COPY_ALLOWED, so never a copy.
    return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
   #else
    return fileAccessTesting::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
   #endif
}

bool syncFolderOf (const juce::File& file)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (file);   // the move itself wrote through
    return true;
   #else
    const auto folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
        return false;

    const auto result = synced (fileAccessTesting::syncFolder (folder));
    ::close (folder);
    return result;
   #endif
}

bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes, const juce::File& keepModeOf)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    const auto temp = writeTemporarySibling (target, data, numBytes, keepModeOf == juce::File() ? target : keepModeOf);

    if (! temp.has_value())
        return false;

    // The framework's own move deletes the target and copies when a rename fails, which loses the
    // old content and, with a write error during the copy, the new one too.
    if (! renameEntry (*temp, target))
    {
        temp->deleteFile();
        return false;
    }

    // The new content is in place and is what every reader now gets; a folder that cannot be
    // synced changes nothing about that, and the target holds the old or the new file whole
    // whatever happens next. Reporting a failure would make callers act on a write as undone
    // (and undo what came with it) while it stands.
    syncFolderOf (target);
    return true;
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return replaceFileContent (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

} // namespace obrun
