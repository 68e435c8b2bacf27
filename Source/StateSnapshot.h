#pragma once

#include "PresetSelection.h"

#include <juce_data_structures/juce_data_structures.h>

/** One entry of the undo and redo history: a whole parameter state and the preset selection of
    that moment, so that stepping back also puts back which preset was current. */
struct StateSnapshot
{
    juce::ValueTree state;         /**< The parameter state without "host_bypass". */
    juce::String presetUuid;       /**< The current preset's uuid; empty when none. */
    bool presetModified = false;   /**< The current preset counted as edited. */
    int presetSaveCount = 0;       /**< Saves of that preset in this instance at the time. */

    /** The preset part of the entry. */
    obrun::PresetSelection getSelection() const    { return { presetUuid, presetModified, presetSaveCount }; }

    /** Takes over the preset part of another selection. */
    void setSelection (const obrun::PresetSelection& selection)
    {
        presetUuid = selection.presetUuid;
        presetModified = selection.presetModified;
        presetSaveCount = selection.presetSaveCount;
    }
};
