// libFuzzer target: the UI settings file "ui-settings.json", which the editor reads when it
// opens and before every setting it stores. Each input is written as the file in a home folder
// of the fuzzer's own. Beyond "no crash, no out-of-bounds read", any content reads as an object,
// a setting stored over settings it read reads back, and whatever JSON value the input holds is
// either stored so that it reads back equal or refused without touching the file.

#include "FuzzSupport.h"
#include "GuardedJsonReader.h"
#include "TextDecoder.h"
#include "editor/UiSettings.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace
{
    constexpr const char* target = "UI settings fuzzer";
    juce::File settingsFile;

    bool isNumber (const juce::var& v)    { return v.isInt() || v.isInt64() || v.isDouble(); }

    /** True when `back` is `value` as the file carries it: texts, truth values and the shape of
        arrays and objects (keys in order) exactly; integers exactly unless either side went over
        as a double (the reader takes an integer of 19 digits as one); other numbers to the 15
        decimal places (15 significant digits beyond 1e6 and below 1e-5) the file is written
        with, and below the smallest normal double as 0. */
    bool readsBackAs (const juce::var& back, const juce::var& value)
    {
        if (isNumber (value))
        {
            if (! isNumber (back))
                return false;

            if (! value.isDouble() && ! back.isDouble())
                return (juce::int64) back == (juce::int64) value;

            const auto a = (double) value, b = (double) back, error = std::abs (a - b);
            return error <= 1.0e-14 * std::abs (a)
                || (std::abs (a) > 1.0e-5 && error <= 1.0e-15)
                || (std::abs (a) < std::numeric_limits<double>::min() && juce::exactlyEqual (b, 0.0));
        }

        if (const auto* array = value.getArray())
        {
            const auto* other = back.getArray();

            if (other == nullptr || other->size() != array->size())
                return false;

            for (int i = 0; i < array->size(); ++i)
                if (! readsBackAs (other->getReference (i), array->getReference (i)))
                    return false;

            return true;
        }

        if (const auto* object = value.getDynamicObject())
        {
            const auto* other = back.getDynamicObject();

            if (other == nullptr || other->getProperties().size() != object->getProperties().size())
                return false;

            for (int i = 0; i < object->getProperties().size(); ++i)
                if (other->getProperties().getName (i) != object->getProperties().getName (i)
                    || ! readsBackAs (other->getProperties().getValueAt (i), object->getProperties().getValueAt (i)))
                    return false;

            return true;
        }

        if (value.isString())
            return back.isString() && back.toString() == value.toString();

        if (value.isBool())
            return back.isBool() && (bool) back == (bool) value;

        return back.isVoid() && value.isVoid();
    }

    /** Everything the writer takes, the reader reads back equal; what it refuses leaves the file
        as it was. True when the value was stored. */
    bool storeAndReadBack (const juce::String& key, const juce::var& value)
    {
        juce::MemoryBlock before;
        settingsFile.loadFileAsData (before);

        switch (writeUiSetting (key, value))
        {
            case UiSettingWrite::stored:
                if (! readsBackAs (loadUiSettings()[juce::Identifier (key)], value))
                    fuzzsupport::fail (target, "a value the writer took read back as "
                                                   + juce::JSON::toString (loadUiSettings()[juce::Identifier (key)], true, 17)
                                                   + " instead of " + juce::JSON::toString (value, true, 17));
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

    storeAndReadBack ("theme", "dark");

    // The value the input held, stored as a setting.
    if (! parsed.isVoid())
        storeAndReadBack ("fuzz", parsed);

    return 0;
}
