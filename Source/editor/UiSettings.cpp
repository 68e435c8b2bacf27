#include "UiSettings.h"

#include "FileAccess.h"
#include "GuardedJsonReader.h"

#include <mutex>

namespace
{
    // One lock for every instance in the process: two plug-in windows writing at once would
    // otherwise each read the old file and the second write would drop the first one's key.
    std::mutex& settingsLock()
    {
        static std::mutex lock;
        return lock;
    }

    juce::var loadAsObject()
    {
        auto settings = loadUiSettings();
        return settings.getDynamicObject() != nullptr ? settings : juce::var (new juce::DynamicObject());
    }

    /** The file is edited by hand on some machines, so every line ends in CR LF whatever the
        JSON writer produced; a CR LF that is already there stays as it is. */
    juce::String withCrLf (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

    bool writeSettings (const juce::var& settings)
    {
        const auto file = uiSettingsFile();

        if (! file.getParentDirectory().createDirectory())
            return false;

        const auto text = withCrLf (juce::JSON::toString (settings, false, 15));

        // Written to a hidden sibling and moved over the file only once every byte is on disk.
        return obrun::replaceFileWithText (file, text);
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
    if (const auto text = obrun::readTextFile (uiSettingsFile()))
    {
        // A hand-edited or damaged file must cost no more than its settings.
        auto parsed = GuardedJsonReader::parse (*text);

        if (parsed.getDynamicObject() != nullptr)
            return parsed;
    }

    return juce::var (new juce::DynamicObject());
}

bool writeUiSetting (const juce::String& key, const juce::var& value)
{
    if (key.isEmpty())
        return false;

    const std::lock_guard<std::mutex> guard (settingsLock());

    auto settings = loadAsObject();
    settings.getDynamicObject()->setProperty (key, value);
    return writeSettings (settings);
}

bool storeEditorSize (int width, int height)
{
    const std::lock_guard<std::mutex> guard (settingsLock());

    auto settings = loadAsObject();

    if ((int) settings.getProperty ("editorW", 0) == width && (int) settings.getProperty ("editorH", 0) == height)
        return true;

    auto* object = settings.getDynamicObject();
    object->setProperty ("editorW", width);
    object->setProperty ("editorH", height);
    return writeSettings (settings);
}
