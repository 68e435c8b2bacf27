// The catalogue side of PresetManager: scanning the presets folder, the two sort orders, the
// browser filter and the cycle used for stepping.

#include "PresetManager.h"

#include "FileAccess.h"
#include "PresetFile.h"
#include "PresetFolder.h"
#include "PresetKitConfig.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace obrun
{

namespace
{
    /** List order: factory before user, then category (case-sensitive), then name (ignoring case). */
    bool comesBeforeInList (const PresetEntry& a, const PresetEntry& b)
    {
        if (a.source != b.source)
            return a.source < b.source;

        if (const auto c = a.category.compare (b.category); c != 0)
            return c < 0;

        return a.name.compareIgnoreCase (b.name) < 0;
    }

    /** Browse order: factory before user, favourites first, then name ignoring case, then name. */
    bool comesBeforeInBrowse (const PresetEntry& a, const PresetEntry& b)
    {
        if (a.source != b.source)
            return a.source < b.source;

        if (a.favorite != b.favorite)
            return a.favorite;

        if (const auto c = a.name.compareIgnoreCase (b.name); c != 0)
            return c < 0;

        return a.name.compare (b.name) < 0;
    }

    juce::String signatureLine (const juce::String& name, const juce::File& file)
    {
        const auto stamp = readFileStamp (file);
        return name + "|" + juce::String (stamp.modifiedMs) + "|" + juce::String (stamp.size);
    }
}

//==============================================================================
void PresetManager::rescan()
{
    folderSignature = computeFolderSignature();
    entries.clear();

    for (const auto& record : factoryPresets)
    {
        PresetEntry entry;
        entry.uuid = record.uuid;
        entry.name = record.name;
        entry.category = record.category;
        entry.tags = record.tags;
        entry.author = record.author;
        entry.description = record.description;
        entry.source = PresetEntry::factorySource;
        entry.readonly = true;
        entry.factoryXml = record.stateXml;
        entries.push_back (std::move (entry));
    }

    scanUserPresets();
    migrateLegacyFavourites();

    for (auto& entry : entries)
        entry.favorite = favourites.count (entry.uuid) > 0;

    std::stable_sort (entries.begin(), entries.end(), comesBeforeInList);

    {
        const juce::ScopedLock sl (lock);
        currentIndex = indexOfUuid (currentUuid);
    }

    rebuildCycle();
}

void PresetManager::scanUserPresets()
{
    const auto folder = getPresetsFolder();

    if (! folder.isDirectory())
        folder.createDirectory();

    const auto stateType = getStateType();
    const auto firstUserEntry = entries.size();
    std::vector<juce::String> placeUuids;

    for (const auto& found : findPresetFiles (folder))
    {
        const auto parsed = loadPresetFile (found.file, stateType);

        if (! parsed.has_value())
            continue;

        const auto& info = parsed->info;

        if (info.plugin.isNotEmpty() && info.plugin != pluginCode)
            continue;

        PresetEntry entry;
        const auto placeUuid = presetkit::userUuidPrefix + found.relativePath;
        entry.uuid = info.uuid.isNotEmpty() ? info.uuid : placeUuid;
        entry.name = info.name;
        entry.category = info.category.isNotEmpty() ? info.category : categoryFromFolder (found.file, folder);
        entry.tags = info.tags;
        entry.author = info.author;
        entry.description = info.description;
        entry.source = PresetEntry::userSource;
        entry.favorite = false;
        entry.readonly = false;
        entry.file = found.file;
        entries.push_back (std::move (entry));
        placeUuids.push_back (placeUuid);
    }

    giveCopiesTheirPlaceUuids (firstUserEntry, placeUuids);
}

void PresetManager::giveCopiesTheirPlaceUuids (size_t firstUserEntry, const std::vector<juce::String>& placeUuids)
{
    // A file manager's or a sync tool's copy of a preset carries the original's uuid. Every
    // lookup would find only one of the two, so stepping could never pass the pair and a save
    // could reach one file while the other is loaded. The entry that lookups found until now
    // (the first in list order) keeps the uuid, so favourites and sessions naming it still
    // work; the others are known by their place, like files without a uuid.
    std::vector<size_t> listOrder (entries.size());
    std::iota (listOrder.begin(), listOrder.end(), (size_t) 0);
    std::stable_sort (listOrder.begin(), listOrder.end(), [this] (size_t a, size_t b)
    {
        return comesBeforeInList (entries[a], entries[b]);
    });

    std::set<juce::String> seen;

    for (auto index : listOrder)
    {
        auto& entry = entries[index];

        if (index >= firstUserEntry && seen.count (entry.uuid) > 0)
            entry.uuid = placeUuids[index - firstUserEntry];

        seen.insert (entry.uuid);
    }
}

juce::String PresetManager::computeFolderSignature() const
{
    const auto folder = getPresetsFolder();
    juce::StringArray lines;

    for (const auto& found : findPresetFiles (folder))
        lines.add (signatureLine (found.relativePath, found.file));

    lines.add (signatureLine (presetkit::favouritesFileName, favouritesFile()));
    lines.sort (false);
    return lines.joinIntoString ("\n");
}

void PresetManager::refreshIfFolderChanged()
{
    if (computeFolderSignature() == folderSignature)
        return;

    loadFavourites();
    rescan();
}

//==============================================================================
void PresetManager::rebuildCycle()
{
    const auto currentFilter = getFilter();

    cycleOrder.resize (entries.size());
    std::iota (cycleOrder.begin(), cycleOrder.end(), 0);
    std::stable_sort (cycleOrder.begin(), cycleOrder.end(), [this] (int a, int b)
    {
        return comesBeforeInBrowse (entries[(size_t) a], entries[(size_t) b]);
    });

    cycle.clear();

    for (auto index : cycleOrder)
        if (passesFilter (entries[(size_t) index], currentFilter))
            cycle.push_back (index);
}

void PresetManager::setFilter (const PresetFilter& newFilter)
{
    runWhileAlive ([newFilter] (PresetManager& manager)
    {
        {
            const juce::ScopedLock sl (manager.lock);
            manager.filter = newFilter;
        }

        manager.rebuildCycle();
    });
}

PresetFilter PresetManager::getFilter() const
{
    const juce::ScopedLock sl (lock);
    return filter;
}

juce::StringArray PresetManager::getCycleUuids() const
{
    juce::StringArray uuids;

    for (auto index : cycle)
        uuids.add (entries[(size_t) index].uuid);

    return uuids;
}

int PresetManager::cycleIndexOfCurrent() const
{
    if (currentIndex < 0)
        return -1;

    const auto it = std::find (cycle.begin(), cycle.end(), currentIndex);
    return it == cycle.end() ? -1 : (int) std::distance (cycle.begin(), it);
}

} // namespace obrun
