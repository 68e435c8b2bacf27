#pragma once

#include "PresetFile.h"
#include "PresetTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace presettest
{

/** A user preset document as this program writes it, with a "mix_lvl" value in its state. The
    state element's tag can be spelled otherwise to test the exact type check. */
inline juce::String userPresetText (const juce::String& uuid, const juce::String& name, float mix,
                                    const juce::String& extraAttributes = {},
                                    const juce::String& stateTag = "PARAMS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ObrunPreset format=\"1\""
           + (uuid.isNotEmpty() ? " uuid=\"" + uuid + "\"" : juce::String())
           + (name.isNotEmpty() ? " name=\"" + name + "\"" : juce::String())
           + " plugin=\"DrvL\" " + extraAttributes + ">\r\n"
           "  <" + stateTag + " stateVersion=\"1\"><PARAM id=\"mix_lvl\" value=\"" + juce::String (mix) + "\"/></"
           + stateTag + ">\r\n</ObrunPreset>\r\n";
}

/** Reads a preset document back, with the state tag "PARAMS". */
inline std::optional<obrun::ParsedPreset> readBack (const juce::File& file)
{
    return obrun::loadPresetFile (file, "PARAMS");
}

/** Makes a file impossible to delete or change while it lives, where the system allows it
    (root on a file system with the immutable flag). */
class ImmutableFile
{
public:
    explicit ImmutableFile (const juce::File& f) : file (f)    { active = setFlag (true); }
    ~ImmutableFile()                                           { if (active) setFlag (false); }

    /** False when the flag could not be set; the test should then be skipped. */
    bool isActive() const noexcept    { return active; }

private:
    bool setFlag (bool on)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

        if (fd < 0)
            return false;

        int flags = 0;
        bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

        if (ok)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }

        ::close (fd);
        return ok;
    }

    juce::File file;
    bool active = false;
};

/** Counts the manager's change notifications. */
struct NotificationCounter
{
    explicit NotificationCounter (obrun::PresetManager& m)    { m.onStateChanged = [this] { ++count; }; }
    int count = 0;
};

} // namespace presettest
