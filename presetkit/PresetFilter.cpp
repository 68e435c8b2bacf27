/*
 * Decides whether a catalogue entry passes the browser filter, and turns the filter into its JSON
 * var form and back. passesFilter checks the favourite flag, category, tags and source in that
 * order and rejects at the first part that fails. fromVar and toVar use the same four keys.
 */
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

    // Each filter tag must be among the entry's tags with the same letter case, because contains
    // is called with ignoreCase false. An empty tag list lets every entry through this step.
    for (const auto& tag : filter.tags)
        if (! entry.tags.contains (tag, false))
            return false;

    // A source text other than the two source names never equals sourceName, so such a filter lets
    // nothing pass.
    if (filter.source.isNotEmpty() && filter.source != sourceName (entry))
        return false;

    return true;
}

PresetFilter PresetFilter::fromVar (const juce::var& value)
{
    PresetFilter result;
    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return result;

    // A missing "fav" key reads as a void var, which converts to false.
    result.fav = (bool) object->getProperty ("fav");
    result.cat = object->getProperty ("cat").toString();
    result.source = object->getProperty ("source").toString();

    if (auto* tags = object->getProperty ("tags").getArray())
    {
        for (const auto& tag : *tags)
        {
            // The text of an object or array is a pointer address, never a tag anyone typed.
            if (tag.isObject() || tag.isArray() || tag.isMethod())
                continue;

            const auto text = tag.toString();

            // Void or empty-text tags are dropped, so a tag list like ["", "pad"] gives just
            // "pad".
            if (text.isNotEmpty())
                result.tags.add (text);
        }
    }

    return result;
}

juce::var PresetFilter::toVar() const
{
    juce::Array<juce::var> tagList;

    for (const auto& tag : tags)
        tagList.add (tag);

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("fav", fav);
    object->setProperty ("cat", cat);
    object->setProperty ("source", source);
    object->setProperty ("tags", tagList);
    return juce::var (object.get());
}

} // namespace obrun
