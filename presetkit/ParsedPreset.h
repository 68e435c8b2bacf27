#pragma once

#include "PresetInfo.h"

#include <juce_data_structures/juce_data_structures.h>

namespace obrun
{

/** What a successful read of a preset document gives. */
struct ParsedPreset
{
    juce::ValueTree state;   /**< The parameter state tree. */
    PresetInfo info;         /**< The document's metadata; all empty for a bare state. */
    bool bare = false;       /**< The document was a bare state tree without the preset element. */
};

} // namespace obrun
