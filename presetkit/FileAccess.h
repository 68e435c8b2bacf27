#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace obrun
{

/** Last-write time and size of a file, as the folder signature records them. */
struct FileStamp
{
    juce::int64 modifiedMs = 0;   /**< Milliseconds since 1970-01-01 00:00 UTC. */
    juce::int64 size = 0;         /**< Bytes. */
};

/** The file's stamp with millisecond resolution (links followed); zeros when it cannot be read. */
FileStamp readFileStamp (const juce::File& file);

/** True for a regular file (links followed): not a folder, device, pipe or socket, so reading it
    ends. */
bool isRegularFile (const juce::File& file);

/** What reading a whole file found at its place. */
enum class FileRead
{
    read,               /**< The bytes are the file's whole content. */
    missing,            /**< Nothing there, a link that leads nowhere included. */
    notRegularFile,     /**< A folder, pipe, device or socket, or links that go round in a loop. */
    tooLarge,           /**< Larger than the kit reads. */
    failed              /**< There, but it could not be looked at, opened or read just now (no
                             permission, too many open files, an I/O error): what it holds is
                             unknown, which is not the same as bad. */
};

/** The outcome of readWholeFile. */
struct FileContent
{
    FileRead result = FileRead::missing;    /**< What was found. */
    juce::MemoryBlock bytes;                /**< The content; empty unless result is read. */
};

/** The whole content of a regular file of sane size, or why there is none. For callers that
    must tell a file that is not what they read from one that merely could not be read now. */
FileContent readWholeFile (const juce::File& file);

/** The whole content of a regular file of sane size. Empty when the file is missing,
    unreadable, special (a folder, pipe or device) or larger than the kit reads. */
std::optional<juce::MemoryBlock> readFileBytes (const juce::File& file);

/** readFileBytes decoded as text (UTF-8, or UTF-16 with a byte-order mark); bytes that are not
    well-formed become U+FFFD, so one bad byte costs one line, not the whole list. */
std::optional<juce::String> readTextFile (const juce::File& file);

/** Replaces the target's content with the given bytes. They are written to a hidden temporary
    sibling and synced to the disk, and only then is the sibling renamed over the target and the
    folder synced, so the target never holds anything but its old content or the whole new one.
    The new file keeps the old one's permission bits (a link in the target's place is replaced
    by the file, with the bits of the file it led to); with nothing there it gets 0666 less the
    umask. True once the rename has put the new content in place, even when the folder could
    not be synced afterwards: the content stands, though its name may not yet survive a power
    loss. False when the content did not land: writing or syncing the sibling failed, its bits
    could not be set without making it more open than the old file, the old file's mode could
    not be read, or the rename failed (where the file system cannot rename, as on some network
    and user-space mounts, nothing is copied instead). Then the target keeps its old content
    byte for byte and the temporary file is removed. A file that takes the place of another under
    a new name (a renamed preset) keeps that one's bits: it is named as keepModeOf. */
bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes,
                         const juce::File& keepModeOf = {});

/** replaceFileContent with the text as UTF-8, without byte-order mark, line ends as given. */
bool replaceFileWithText (const juce::File& target, const juce::String& text);

/** Gives the entry at `from` the name `to` in the same folder in one step, replacing what held
    that name; a link is renamed as the link it is. Never falls back to a copy: where the file
    system cannot rename, this fails and both entries stay as they were. */
bool renameEntry (const juce::File& from, const juce::File& to);

/** Makes the entries of the file's folder durable, so that a rename there survives a power loss
    in the order it was made. True where the file system has nothing to sync for folders. False
    says only that durability is not known: a rename made before stands either way. */
bool syncFolderOf (const juce::File& file);

#if ! JUCE_WINDOWS
/** Seams for the tests; the plug-in itself never changes them. */
namespace fileAccessTesting
{
    /** Renames an entry for renameEntry and so for every file write; returns 0 on success like
        ::rename, which it is. A test puts a failing one in its place to show what a mount that
        cannot rename does to a write. */
    extern int (*rename) (const char* from, const char* to);

    /** Makes a folder's entries durable, given the folder opened for reading; returns 0 on
        success like ::fsync, which it is. */
    extern int (*syncFolder) (int folderDescriptor);
}
#endif

} // namespace obrun
