#include "UiSettings.h"

#include "FileAccess.h"
#include "GuardedJsonReader.h"
#include "PresetKitConfig.h"
#include "TextDecoder.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace
{
    // One lock for every instance in the process: two plug-in windows writing at once would
    // otherwise each read the old file and the second write would drop the first one's key.
    std::mutex& settingsLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::optional<juce::var> settingsFromText (const juce::String& text)
    {
        // A hand-edited or damaged file must cost no more than its settings.
        auto parsed = GuardedJsonReader::parse (text);

        if (parsed.getDynamicObject() == nullptr)
            return std::nullopt;

        return parsed;
    }

    /** What a write has to do about what stands at the file's place. */
    enum class Found
    {
        readWhole,      // nothing, or settings read as they are: the new file simply replaces it
        damaged,        // something that was looked at and is not what a write would keep:
                        // moved aside before the write
        unreadable      // a file that could not be opened or read just now: its settings may
                        // be good, so it is left alone and nothing is written
    };

    /** The settings as the file holds them, and what a write must do about the file. */
    struct StoredSettings
    {
        juce::var object;                   // always an object
        Found found = Found::readWhole;
    };

    /** True when anything stands at the file's place, a link that leads nowhere included. */
    bool isTaken (const juce::File& file)
    {
        return file.exists() || file.isSymbolicLink();
    }

    /** True when a NUL character comes before the end of the file. The text, and with it the
        reader, ends at the first one, so whatever follows would be lost by the next write. */
    bool goesOnPastNul (const juce::MemoryBlock& bytes)
    {
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();

        if (size >= 2 && ((b[0] == 0xfe && b[1] == 0xff) || (b[0] == 0xff && b[1] == 0xfe)))
        {
            for (size_t i = 2; i + 1 < size; i += 2)
                if (b[i] == 0 && b[i + 1] == 0)
                    return true;

            return false;
        }

        return size > 0 && std::memchr (b, 0, size) != nullptr;
    }

    StoredSettings readStoredSettings()
    {
        const auto file = uiSettingsFile();
        const auto content = obrun::readWholeFile (file);
        const auto empty = [] (Found found) { return StoredSettings { juce::var (new juce::DynamicObject()), found }; };

        switch (content.result)
        {
            case obrun::FileRead::read:
            {
                const auto& bytes = content.bytes;

                // Bytes that are not UTF-8 cost only themselves when the settings are read (each
                // becomes U+FFFD), but then the file is not what was read, and is kept before a write.
                const auto strict = TextDecoder::decodeFile (bytes.getData(), bytes.getSize(), TextDecoder::Malformed::refuse);
                const auto text = strict.has_value() ? strict
                                                     : TextDecoder::decodeFile (bytes.getData(), bytes.getSize(), TextDecoder::Malformed::replace);

                if (text.has_value())
                    if (auto settings = settingsFromText (*text))
                        return { *settings, strict.has_value() && ! goesOnPastNul (bytes) ? Found::readWhole : Found::damaged };

                return empty (Found::damaged);
            }

            // A link that leads nowhere is something there all the same.
            case obrun::FileRead::missing:          return empty (isTaken (file) ? Found::damaged : Found::readWhole);

            case obrun::FileRead::notRegularFile:
            case obrun::FileRead::tooLarge:         return empty (Found::damaged);

            // Too many open files, a network home's hiccup or a permission taken away for a
            // while says nothing about the settings in the file; a write now would throw them away.
            case obrun::FileRead::failed:           break;
        }

        return empty (Found::unreadable);
    }

    /** The file is edited by hand on some machines, so every line ends in CR LF whatever the
        JSON writer produced; a CR LF that is already there stays as it is. */
    juce::String withCrLf (const juce::String& text)
    {
        // One pass over the bytes (CR and LF are never part of a longer UTF-8 sequence): the
        // framework's replace copies the whole text at each line end, so a file of a thousand
        // settings took seconds to write.
        const auto utf8 = text.toUTF8();
        const auto* bytes = utf8.getAddress();
        const auto numBytes = utf8.sizeInBytes() - 1;

        std::string result;
        result.reserve (numBytes + numBytes / 8);

        for (size_t i = 0; i < numBytes; ++i)
        {
            if (bytes[i] == '\n')
                result += "\r\n";
            else if (bytes[i] != '\r' || i + 1 == numBytes || bytes[i + 1] != '\n')
                result += bytes[i];
        }

        return juce::String::fromUTF8 (result.data(), (int) result.size());
    }

    /** True when the reader takes the text back as these settings. The framework writes an
        infinite or NaN number as null, so those are refused here rather than changed. */
    bool readsBack (const juce::var& settings, const juce::String& text)
    {
        const auto utf8 = text.toUTF8();
        const auto numBytes = utf8.sizeInBytes() - 1;

        return (long long) numBytes <= obrun::presetkit::maxReadableFileBytes
            && TextDecoder::isWellFormedUtf8 (utf8.getAddress(), numBytes)
            && settingsFromText (text).has_value()
            && GuardedJsonReader::holdsOnlyFiniteNumbers (settings);
    }

    /** True when what stands at the file's place can be moved aside as a kept copy. A folder
        cannot be written over anyway, and is no copy to keep. */
    bool canBeMovedAside (const juce::File& file)
    {
        return ! file.isDirectory() || file.isSymbolicLink();
    }

    /** Writes the settings as the file's new content, having first moved what stood there aside
        as "ui-settings.json.bad". Moved, not copied: a copy could fail half-way after the older
        copy was gone. The move replaces an older copy only by succeeding, and whatever fails after
        it puts the file back under its name, so a failed write never leaves the user without the
        file they had. */
    bool replaceDamagedFile (const juce::File& file, const juce::String& text)
    {
        // Gone since it was read (another process moved it): nothing is left to keep.
        if (! isTaken (file))
            return obrun::replaceFileWithText (file, text);

        if (! canBeMovedAside (file))
            return false;

        const auto bad = file.getSiblingFile (file.getFileName() + ".bad");

        if (! obrun::renameEntry (file, bad))
            return false;

        // The move must be on the disk before anything else is written there: otherwise a power
        // loss could bring back the new file under the settings name without the old one under
        // its new name.
        if (obrun::syncFolderOf (file) && obrun::replaceFileWithText (file, text))
            return true;

        // The older copy the move replaced is gone with it; the file itself must not be.
        if (obrun::renameEntry (bad, file))
            obrun::syncFolderOf (file);

        return false;
    }

    UiSettingWrite writeSettings (const StoredSettings& stored)
    {
        const auto text = withCrLf (juce::JSON::toString (stored.object, false, 15));

        if (! readsBack (stored.object, text))
            return UiSettingWrite::refused;

        if (stored.found == Found::unreadable)
            return UiSettingWrite::failed;

        const auto file = uiSettingsFile();

        if (! file.getParentDirectory().createDirectory())
            return UiSettingWrite::failed;

        // Written to a hidden sibling and moved over the file only once every byte is on disk.
        const auto written = stored.found == Found::damaged ? replaceDamagedFile (file, text)
                                                            : obrun::replaceFileWithText (file, text);

        return written ? UiSettingWrite::stored : UiSettingWrite::failed;
    }
}

juce::File uiSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("OBRUN")
               .getChildFile ("Drumvane Vove")
               .getChildFile ("ui-settings.json");
}

juce::var loadUiSettings()
{
    return readStoredSettings().object;
}

UiSettingWrite writeUiSetting (const juce::String& key, const juce::var& value)
{
    if (key.isEmpty())
        return UiSettingWrite::refused;

    const std::lock_guard<std::mutex> guard (settingsLock());

    auto stored = readStoredSettings();
    stored.object.getDynamicObject()->setProperty (key, value);
    return writeSettings (stored);
}

bool storeEditorSize (int width, int height)
{
    const std::lock_guard<std::mutex> guard (settingsLock());

    auto stored = readStoredSettings();

    // Compared as doubles: a stored number beyond the int range has no int to compare with.
    if (juce::exactlyEqual ((double) stored.object.getProperty ("editorW", 0), (double) width)
        && juce::exactlyEqual ((double) stored.object.getProperty ("editorH", 0), (double) height))
        return true;

    auto* object = stored.object.getDynamicObject();
    object->setProperty ("editorW", width);
    object->setProperty ("editorH", height);
    return writeSettings (stored) == UiSettingWrite::stored;
}
