#pragma once

#include <juce_core/juce_core.h>

namespace obrun
{

/** One preset of the catalogue: a factory record or a user file. */
struct PresetEntry
{
    /** Values of `source`. */
    static constexpr int factorySource = 0;
    static constexpr int userSource = 1;

    juce::String uuid;             /**< Identifier; lookups take the first entry with an equal uuid. */
    juce::String name;             /**< Display name. */
    juce::String category;         /**< Browser category, empty when none. */
    juce::StringArray tags;        /**< Browser tags. */
    juce::String author;           /**< Author text. */
    juce::String description;      /**< Free description. */
    int source = factorySource;    /**< factorySource or userSource. */
    bool favorite = false;         /**< The uuid is in the favourites set. */
    bool readonly = true;          /**< True for factory entries. */
    juce::File file;               /**< The user preset file; empty for factory entries. */
    juce::String factoryXml;       /**< The factory record's state XML; empty for user entries. */

    /** True for an entry that came from a user file. */
    bool isUser() const noexcept    { return source == userSource; }
};

} // namespace obrun
