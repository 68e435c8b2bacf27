// The operations of PresetManager that change which preset is current or change the user's
// files: load, step, save, rename, delete and favourite.

#include "PresetManager.h"

#include "FileAccess.h"
#include "GuardedXmlReader.h"
#include "PresetFile.h"
#include "PresetKitConfig.h"

#include <algorithm>

namespace obrun
{

namespace
{
    /** The page shows these texts to the user as they stand. */
    constexpr const char* invalidNameError = "Invalid name";
    constexpr const char* serializeError = "Could not serialize state";
    constexpr const char* writeError = "Could not write file";

    /** A typed name that lost characters on its way to a file name, landing on an existing
        file: the page compared the typed name and did not ask before replacing that preset. */
    juce::String nameClashError (const juce::String& existingName)
    {
        return "Same file name as \"" + existingName + "\"";
    }

    /** The name made legal for a file name, trimmed; the preset's name and file name. */
    juce::String legalPresetName (const juce::String& name)
    {
        return juce::File::createLegalFileName (name).trim();
    }

    juce::String presetFileName (const juce::String& legalName)
    {
        return legalName + "." + presetkit::presetExtension;
    }

    /** The file a save of this file name replaces: the exact name, or else a file directly in
        the folder whose name differs only in letter case (the first in name order), as a
        case-insensitive file system would resolve it. The exact name when there is neither. */
    juce::File fileReplacedBySave (const juce::File& folder, const juce::String& fileName)
    {
        const auto exact = folder.getChildFile (fileName);

        if (exact.exists() || ! juce::File::areFileNamesCaseSensitive())
            return exact;

        juce::Array<juce::File> matches;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().equalsIgnoreCase (fileName))
                matches.add (entry.getFile());

        if (matches.isEmpty())
            return exact;

        std::sort (matches.begin(), matches.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compare (b.getFileName()) < 0;
        });

        return matches.getFirst();
    }
}

//==============================================================================
bool PresetManager::loadPresetByUuid (const juce::String& uuid)
{
    const auto index = indexOfUuid (uuid);

    if (index < 0)
        return false;

    const auto& entry = entries[(size_t) index];
    juce::ValueTree state;

    if (entry.isUser())
    {
        const auto parsed = loadPresetFile (entry.file, getStateType());

        if (! parsed.has_value())
            return false;

        state = parsed->state;
    }
    else
    {
        const auto xml = GuardedXmlReader::parse (entry.factoryXml);

        if (xml == nullptr)
            return false;

        state = juce::ValueTree::fromXml (*xml);
    }

    if (! state.isValid())
        return false;

    applyStateAsync (state);
    setCurrentPreset (uuid);
    notifyStateChanged();
    return true;
}

void PresetManager::applyStateAsync (juce::ValueTree state)
{
    runWhileAlive ([state] (PresetManager& manager)
    {
        if (! state.isValid() || state.getType() != manager.valueTreeState.state.getType())
            return;

        // The parameter changes the apply causes are the preset's values, not edits. The mute
        // is lifted only once the queue has run, so changes delivered through it (a host
        // echoing the new values back) are not counted either.
        manager.applying.exchange (true);

        const auto copy = state.createCopy();

        if (manager.presetStateApplier)
            manager.presetStateApplier (copy);
        else
            manager.valueTreeState.replaceState (copy);

        manager.modified.exchange (false);
        manager.postWhileAlive ([] (PresetManager& m) { m.applying.exchange (false); });
    });
}

void PresetManager::stepPreset (int step)
{
    if (step == 0)
        return;

    refreshIfFolderChanged();

    const auto& list = cycle.empty() ? cycleOrder : cycle;

    if (list.empty())
        return;

    const auto n = (juce::int64) list.size();
    const auto found = std::find (list.begin(), list.end(), currentIndex);
    const juce::int64 position = (currentIndex >= 0 && found != list.end())
                                    ? (juce::int64) std::distance (list.begin(), found)
                                    : (step > 0 ? -1 : 0);

    const auto target = list[(size_t) ((n + ((juce::int64) step + position) % n) % n)];
    const auto uuid = entries[(size_t) target].uuid;
    loadPresetByUuid (uuid);
}

//==============================================================================
juce::Result PresetManager::saveUserPreset (const juce::String& name,
                                            const juce::String& category,
                                            const juce::StringArray& tags,
                                            const juce::String& description,
                                            const juce::String& author)
{
    const auto legalName = legalPresetName (name);

    if (legalName.isEmpty())
        return juce::Result::fail (invalidNameError);

    const auto folder = getPresetsFolder();

    if (! folder.isDirectory())
        folder.createDirectory();

    const auto file = fileReplacedBySave (folder, presetFileName (legalName));
    const auto listedIndex = indexOfFile (file);

    // The page asks before a save replaces another preset, but it compares the names as typed.
    // When characters had to be dropped to make a file name ("Kick #2" gives Kick 2.preset),
    // the file may belong to a preset of another name that the user was never asked about.
    if (legalName != name.trim() && file.exists())
        return juce::Result::fail (nameClashError (listedIndex >= 0 ? entries[(size_t) listedIndex].name
                                                                    : presetNameFromFile (file)));

    juce::String uuid;

    if (file.existsAsFile())
        if (const auto existing = loadPresetFile (file, getStateType()))
            uuid = existing->info.uuid;

    // A copy of another preset carries that preset's uuid; the file keeps the uuid it is listed
    // under (or will be, when the list has not seen it yet), so the save reaches this file.
    if (uuid.isNotEmpty())
    {
        if (listedIndex >= 0)
        {
            uuid = entries[(size_t) listedIndex].uuid;
        }
        else
        {
            const auto holder = indexOfUuid (uuid);

            if (holder >= 0 && entries[(size_t) holder].file != file)
                uuid = presetkit::userUuidPrefix + file.getFileName();
        }
    }

    if (uuid.isEmpty())
        uuid = juce::Uuid().toDashedString();

    PresetInfo info;
    info.uuid = uuid;
    info.name = legalName;
    info.category = category.trim();
    info.tags = tags;
    info.author = author.trim();
    info.description = description.trim();
    info.plugin = pluginCode;
    info.pluginName = product;
    info.pluginVersion = version;
    info.created = currentTimeText();

    const auto state = presetStateProvider ? presetStateProvider() : valueTreeState.copyState();
    auto stateXml = state.createXml();

    if (stateXml == nullptr)
        return juce::Result::fail (serializeError);

    if (! writePresetFile (*buildPresetXml (info, std::move (stateXml)), file))
        return juce::Result::fail (writeError);

    ++saveCounts[uuid];
    rescan();
    setCurrentPreset (uuid);
    modified.exchange (false);
    notifyStateChanged();
    return juce::Result::ok();
}

bool PresetManager::renameUserPreset (const juce::String& uuid, const juce::String& newName)
{
    const auto index = indexOfUuid (uuid);

    if (index < 0 || ! entries[(size_t) index].isUser())
        return false;

    const auto legalName = legalPresetName (newName);

    if (legalName.isEmpty())
        return false;

    const auto oldFile = entries[(size_t) index].file;
    const auto newFile = oldFile.getSiblingFile (presetFileName (legalName));

    // A folder of that name counts as taken too: moving onto it would remove it if empty.
    if (newFile.exists())
        return false;

    if (const auto parsed = loadPresetFile (oldFile, getStateType()))
    {
        // The uuid it is listed under: the stored one, or its place when the file had none or
        // is the copy of another preset.
        auto info = parsed->info;
        info.name = legalName;
        info.uuid = uuid;

        if (info.plugin.isEmpty())
        {
            info.plugin = pluginCode;
            info.pluginName = product;
            info.pluginVersion = version;
        }

        auto stateXml = parsed->state.createXml();

        // A private preset stays private under its new name.
        if (stateXml == nullptr || ! writePresetFile (*buildPresetXml (info, std::move (stateXml)), newFile, oldFile))
            return false;

        // Both files would be listed under one uuid; undo the copy rather than report a rename
        // that did not happen.
        if (! oldFile.deleteFile())
        {
            newFile.deleteFile();
            return false;
        }
    }
    else
    {
        // Renamed as it is, in one step: a copy could be cut short after the original was gone.
        if (! renameEntry (oldFile, newFile))
            return false;

        // Either name holds the whole file whatever happens next, so a folder that cannot be
        // synced costs nothing that a failure could report.
        syncFolderOf (newFile);
    }

    const auto previousCurrent = currentIndex;
    rescan();

    if (index == previousCurrent)
        setCurrentPreset (uuid);

    notifyStateChanged();
    return true;
}

bool PresetManager::deleteUserPreset (const juce::String& uuid)
{
    const auto index = indexOfUuid (uuid);

    if (index < 0 || ! entries[(size_t) index].isUser())
        return false;

    const auto previousCurrent = currentIndex;

    if (! entries[(size_t) index].file.deleteFile())
        return false;

    // Read the file again first, so marks another instance set meanwhile are not written away.
    loadFavourites();
    favourites.erase (uuid);
    saveFavourites();
    rescan();

    if (index == previousCurrent)
        setCurrentPreset ({});

    notifyStateChanged();
    return true;
}

bool PresetManager::setFavourite (const juce::String& uuid, bool on)
{
    if (uuid.isEmpty())
        return false;

    loadFavourites();
    migrateLegacyFavourites();

    if (on)
        favourites.insert (uuid);
    else
        favourites.erase (uuid);

    const auto saved = saveFavourites();

    for (auto& entry : entries)
        entry.favorite = favourites.count (entry.uuid) > 0;

    rebuildCycle();
    notifyStateChanged();
    return saved;
}

int PresetManager::indexOfFile (const juce::File& file) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isUser() && entries[i].file == file)
            return (int) i;

    return -1;
}

int PresetManager::getSaveCount (const juce::String& uuid) const
{
    const auto found = saveCounts.find (uuid);
    return found != saveCounts.end() ? found->second : 0;
}

void PresetManager::clearCurrentPreset()
{
    setCurrentPreset ({});
    modified.exchange (false);
    notifyStateChanged();
}

} // namespace obrun
