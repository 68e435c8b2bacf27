#include "FileAccess.h"

#include "PresetKitConfig.h"
#include "TextDecoder.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <sys/stat.h>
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
    juce::File temporarySiblingFor (const juce::File& target)
    {
        // Hidden and ending in ".tmp", so a file left behind by a crash is never taken for a
        // preset or for the favourites list.
        auto& random = juce::Random::getSystemRandom();
        const auto folder = target.getParentDirectory();

        for (;;)
        {
            auto candidate = folder.getChildFile ("." + target.getFileName() + "."
                                                  + juce::String::toHexString (random.nextInt()) + ".tmp");
            if (! candidate.exists())
                return candidate;
        }
    }
}

bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    const auto temp = temporarySiblingFor (target);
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

    // A short write (full disk, quota, file size limit) is not always reported as an error by
    // the stream, so the size on disk is what decides.
    written = written && isRegularFile (temp) && temp.getSize() == (juce::int64) numBytes;

    if (written && temp.replaceFileIn (target))
        return true;

    temp.deleteFile();
    return false;
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return replaceFileContent (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

} // namespace obrun
