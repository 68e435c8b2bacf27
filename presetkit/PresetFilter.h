#pragma once

#include "PresetEntry.h"

namespace obrun
{

/** The browser filter shared by the page, the editor and the preset manager. */
struct PresetFilter
{
    bool fav = false;          /**< Only favourites pass. */
    juce::String cat;          /**< When not empty, only this exact category passes. */
    juce::String source;       /**< When not empty, "factory" or "user"; any other text lets nothing pass. */
    juce::StringArray tags;    /**< Every listed tag must be among the entry's tags. */

    /** The filter from its JSON form {"fav", "cat", "source", "tags"}; anything that is not an
        object gives the default filter, missing keys their defaults. */
    static PresetFilter fromVar (const juce::var& value);

    /** The JSON form: an object with "fav", "cat", "source" and "tags", in this order. */
    juce::var toVar() const;

    bool operator== (const PresetFilter& other) const
    {
        return fav == other.fav && cat == other.cat && source == other.source && tags == other.tags;
    }

    bool operator!= (const PresetFilter& other) const    { return ! operator== (other); }
};

/** "factory" or "user", the name the filter compares an entry's source with. */
juce::String sourceName (const PresetEntry& entry);

/** True when the entry passes every part of the filter (all comparisons case-sensitive). */
bool passesFilter (const PresetEntry& entry, const PresetFilter& filter);

} // namespace obrun
