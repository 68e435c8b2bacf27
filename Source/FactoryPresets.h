#pragma once

#include "FactoryPresetResources.h"
#include "PresetManager.h"

#include <vector>

/** The factory catalogue: ten presets built in code on top of the default state, followed by the
    preset documents stored in the module. The stored documents are read once per process and
    shared by every plug-in instance; the coded ones are made from the caller's default state.
*/
class FactoryPresets
{
public:
    using Record = obrun::PresetManager::FactoryPreset;

    /** One parameter value a coded preset changes from the default state. */
    struct Override
    {
        const char* id;   /**< Parameter ID. */
        float value;      /**< Plain value; a choice holds its index. */
    };

    /** Category of every coded preset. */
    static constexpr const char* codedCategory = "Essentials";

    /** Author of every coded preset. */
    static constexpr const char* codedAuthor = "OBRUN";

    /** Uuid of the coded preset named exactly "Init"; every other coded preset is "factory:" + name. */
    static constexpr const char* initUuid = "factory-init-0001";

    /** Builds one coded preset: a copy of the default state with the overrides set, in list order.
        An override whose ID the state does not hold is skipped. Without a valid default state the
        record has no stateXml (and will not load).
    */
    static Record makeFactoryPreset (const juce::ValueTree& defaultState,
                                     const juce::String& name,
                                     const juce::String& category,
                                     const std::vector<Override>& overrides);

    /** The ten coded presets, "Init" first. */
    static std::vector<Record> makeCodedPresets (const juce::ValueTree& defaultState);

    /** Reads the preset documents of a table, in table order. An entry that is not named
        ".preset" (any case), has no content, does not parse, holds no "PARAMS" state or only a
        bare state is left out without a message.
    */
    static std::vector<Record> readStoredPresets (const ResourceTable& table);

    /** The records of the documents stored in the module, read on the first call (callers on
        other threads wait for it) and unchanged until the module unloads.
    */
    static const std::vector<Record>& loadEmbeddedFactoryPresets();

    /** The whole catalogue: the coded presets, then a copy of every stored one. */
    static std::vector<Record> getCatalogue (const juce::ValueTree& defaultState);

    FactoryPresets() = delete;
};
