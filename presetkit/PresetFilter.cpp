#include "PresetFilter.h"

#include "PresetKitConfig.h"

namespace obrun
{

juce::String sourceName (const PresetEntry& entry)
{
    return entry.isUser() ? presetkit::userSourceName : presetkit::factorySourceName;
}

bool passesFilter (const PresetEntry& entry, const PresetFilter& filter)
{
    if (filter.fav && ! entry.favorite)
        return false;

    if (filter.cat.isNotEmpty() && filter.cat != entry.category)
        return false;

    for (const auto& tag : filter.tags)
        if (! entry.tags.contains (tag, false))
            return false;

    if (filter.source.isNotEmpty() && filter.source != sourceName (entry))
        return false;

    return true;
}

} // namespace obrun
