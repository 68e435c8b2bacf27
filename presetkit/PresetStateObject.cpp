// The preset state object: the one JSON value from which the page shows the preset library.

#include "PresetManager.h"

namespace obrun
{

namespace
{
    // Turns a StringArray into a var array of strings, used for entry tags and the cycle uuids.
    juce::var stringList (const juce::StringArray& texts)
    {
        juce::Array<juce::var> list;

        for (const auto& text : texts)
            list.add (text);

        return list;
    }

    juce::var entryVar (const PresetEntry& entry)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("uuid", entry.uuid);
        object->setProperty ("name", entry.name);
        object->setProperty ("category", entry.category);
        object->setProperty ("tags", stringList (entry.tags));
        object->setProperty ("author", entry.author);
        object->setProperty ("description", entry.description);
        // The source goes to the page as the text sourceName gives for the entry.
        object->setProperty ("source", sourceName (entry));
        object->setProperty ("favorite", entry.favorite);
        object->setProperty ("readonly", entry.readonly);
        return juce::var (object.get());
    }
}

// Rebuilt whole on each call: the current preset, the filter, the cycle and every entry in the
// list, not only those the filter lets through.
juce::var PresetManager::buildPresetStateVar() const
{
    // The page receives the keys in the order they are set here.
    juce::DynamicObject::Ptr current (new juce::DynamicObject());
    current->setProperty ("uuid", currentUuid);
    current->setProperty ("name", currentName);
    current->setProperty ("category", currentCategory);
    current->setProperty ("modified", modified.load());
    // The position in entries, matching the order of "presets" below; cycleIndex is the separate
    // position within the cycle.
    current->setProperty ("index", currentIndex);
    current->setProperty ("cycleIndex", cycleIndexOfCurrent());

    juce::Array<juce::var> presets;
    // One slot per entry, since each entry adds exactly one object.
    presets.ensureStorageAllocated ((int) entries.size());

    for (const auto& entry : entries)
        presets.add (entryVar (entry));

    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    state->setProperty ("current", juce::var (current.get()));
    state->setProperty ("filter", getFilter().toVar());
    state->setProperty ("cycle", stringList (getCycleUuids()));
    state->setProperty ("presets", presets);
    return juce::var (state.get());
}

} // namespace obrun
