#pragma once

#include <juce_core/juce_core.h>

namespace obrun
{

/** The metadata of one preset document; every field may be empty. */
struct PresetInfo
{
    juce::String uuid;            /**< Lower-case dashed UUID for presets the program creates. */
    juce::String name;            /**< Display name. */
    juce::String category;        /**< Browser category, free text. */
    juce::StringArray tags;       /**< Browser tags, each trimmed and non-empty when read. */
    juce::String author;          /**< Author text. */
    juce::String description;     /**< Free description. */
    juce::String plugin;          /**< Four-character code of the plug-in that wrote the file. */
    juce::String pluginName;      /**< Product name of the plug-in that wrote the file. */
    juce::String pluginVersion;   /**< Version of the plug-in that wrote the file. */
    juce::String created;         /**< Creation time as ISO-8601 text with dividers and UTC offset. */
};

} // namespace obrun
