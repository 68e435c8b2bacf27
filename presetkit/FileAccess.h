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
    sibling, checked to be complete, and only then moved over the target; on any failure the
    target keeps its old content and the temporary file is removed. */
bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes);

/** replaceFileContent with the text as UTF-8, without byte-order mark, line ends as given. */
bool replaceFileWithText (const juce::File& target, const juce::String& text);

} // namespace obrun
