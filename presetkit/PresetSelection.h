#pragma once

#include <juce_core/juce_core.h>

namespace obrun
{

/** Which preset was current at one moment and whether it counted as edited: what an undo entry
    carries besides the parameters, so that stepping through the history also puts the preset
    selection back. */
struct PresetSelection
{
    juce::String presetUuid;       /**< The current preset's uuid; empty when none. */
    bool presetModified = false;   /**< The current preset had been edited since it was loaded or saved. */
    int presetSaveCount = 0;       /**< How often that preset had been saved by this manager. */
};

} // namespace obrun
