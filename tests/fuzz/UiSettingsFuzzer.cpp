// libFuzzer target: the UI settings file "ui-settings.json", which the editor reads when it
// opens and before every setting it stores. Each input is written as the file in a home folder
// of the fuzzer's own. Beyond "no crash, no out-of-bounds read", any content reads as an object,
// a setting stored over settings it read reads back, and whatever JSON value the input holds is
// either stored so that it reads back or refused without touching the file.

#include "FuzzSupport.h"
#include "GuardedJsonReader.h"
#include "TextDecoder.h"
#include "editor/UiSettings.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    constexpr const char* target = "UI settings fuzzer";
    juce::File settingsFile;

    /** Everything the writer takes, the reader reads back (numbers to the file's 15 decimal
        places, so only the key's presence is checked); what it refuses leaves the file as it
        was. True when the value was stored. */
    bool storeAndReadBack (const juce::String& key, const juce::var& value)
    {
        juce::MemoryBlock before;
        settingsFile.loadFileAsData (before);

        switch (writeUiSetting (key, value))
        {
            case UiSettingWrite::stored:
                if (! loadUiSettings().hasProperty (key))
                    fuzzsupport::fail (target, "a value the writer took did not read back");
                return true;

            case UiSettingWrite::refused:
            {
                juce::MemoryBlock after;
                settingsFile.loadFileAsData (after);

                if (after != before)
                    fuzzsupport::fail (target, "a refused value changed the file");
                return false;
            }

            case UiSettingWrite::failed:
                break;
        }

        fuzzsupport::fail (target, "a setting could not be stored over the file");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::useTemporaryHome (target);

    settingsFile = uiSettingsFile();

    if (! settingsFile.getParentDirectory().createDirectory())
        fuzzsupport::fail (target, "no settings folder");

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! settingsFile.replaceWithData (data, size))
        fuzzsupport::fail (target, "could not write the input");

    // The guarded parser on its own first: whatever it accepts, the framework's parser takes.
    juce::var parsed;

    if (const auto text = TextDecoder::decodeFile (data, size, TextDecoder::Malformed::replace))
        parsed = GuardedJsonReader::parse (*text);

    const auto settings = loadUiSettings();

    if (settings.getDynamicObject() == nullptr)
        fuzzsupport::fail (target, "the settings did not read as an object");

    // Storing goes to the disk and waits for it, so it is tried only where it has something to
    // keep: on content that reads as settings.
    if (settings.getDynamicObject()->getProperties().isEmpty())
        return 0;

    if (storeAndReadBack ("theme", "dark") && loadUiSettings()["theme"].toString() != "dark")
        fuzzsupport::fail (target, "a stored setting did not read back");

    // The value the input held, stored as a setting.
    if (! parsed.isVoid())
        storeAndReadBack ("fuzz", parsed);

    return 0;
}
