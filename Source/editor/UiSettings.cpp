#include "UiSettings.h"

#include "FileAccess.h"
#include "GuardedJsonReader.h"
#include "PresetKitConfig.h"
#include "TextDecoder.h"

#include <mutex>
#include <optional>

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

    /** The settings as the file holds them, and whether a write may simply replace the file. */
    struct StoredSettings
    {
        juce::var object;           // always an object
        bool readWhole = true;      // false when something is there that was not read as it is
    };

    StoredSettings readStoredSettings()
    {
        const auto file = uiSettingsFile();

        if (const auto bytes = obrun::readFileBytes (file))
        {
            // Bytes that are not UTF-8 cost only themselves when the settings are read (each
            // becomes U+FFFD), but then the file is not what was read, and is kept before a write.
            const auto strict = TextDecoder::decodeFile (bytes->getData(), bytes->getSize(), TextDecoder::Malformed::refuse);
            const auto text = strict.has_value() ? strict
                                                 : TextDecoder::decodeFile (bytes->getData(), bytes->getSize(), TextDecoder::Malformed::replace);

            if (text.has_value())
                if (auto settings = settingsFromText (*text))
                    return { *settings, strict.has_value() };
        }

        return { juce::var (new juce::DynamicObject()), ! file.exists() };
    }

    /** The file is edited by hand on some machines, so every line ends in CR LF whatever the
        JSON writer produced; a CR LF that is already there stays as it is. */
    juce::String withCrLf (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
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

    /** Keeps a file that could not be read as "ui-settings.json.bad" beside it. */
    bool keepUnreadFile (const juce::File& file)
    {
        if (! file.exists())
            return true;

        // A folder in the file's place cannot be written over anyway.
        if (file.isDirectory())
            return false;

        const auto kept = file.getSiblingFile (file.getFileName() + ".bad");

        // A pipe or device is never read, only moved out of the way.
        return obrun::isRegularFile (file) ? file.copyFileTo (kept) : file.moveFileTo (kept);
    }

    UiSettingWrite writeSettings (const StoredSettings& stored)
    {
        const auto text = withCrLf (juce::JSON::toString (stored.object, false, 15));

        if (! readsBack (stored.object, text))
            return UiSettingWrite::refused;

        const auto file = uiSettingsFile();

        if (! file.getParentDirectory().createDirectory())
            return UiSettingWrite::failed;

        if (! stored.readWhole && ! keepUnreadFile (file))
            return UiSettingWrite::failed;

        // Written to a hidden sibling and moved over the file only once every byte is on disk.
        return obrun::replaceFileWithText (file, text) ? UiSettingWrite::stored : UiSettingWrite::failed;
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
