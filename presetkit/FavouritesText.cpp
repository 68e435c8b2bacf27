#include "FavouritesText.h"

#include "PresetKitConfig.h"

namespace obrun
{

FavouritesText FavouritesText::parse (const juce::String& text)
{
    FavouritesText result;
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;

        if (line.containsChar (presetkit::legacyKeySeparator))
            result.legacyKeys.insert (line);
        else
            result.uuids.insert (line);
    }

    return result;
}

juce::String FavouritesText::write (const std::set<juce::String>& uuids)
{
    juce::StringArray lines;

    for (const auto& uuid : uuids)
        lines.add (uuid);

    // Readers take U+FEFF at the very start of the file for a byte-order mark; a record that
    // begins with one must not stand there, or it would lose it.
    if (! lines.isEmpty() && lines[0][0] == 0xfeff)
        lines.insert (0, {});

    return lines.joinIntoString ("\r\n");
}

} // namespace obrun
