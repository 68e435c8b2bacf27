// The favourites file shared by every instance, and the one-time conversion of user presets and
// favourites written by older versions.

#include "PresetManager.h"

#include "FavouritesText.h"
#include "FileAccess.h"
#include "PresetFile.h"
#include "PresetFolder.h"
#include "PresetKitConfig.h"

namespace obrun
{

juce::File PresetManager::favouritesFile() const
{
    return getPresetsFolder().getChildFile (presetkit::favouritesFileName);
}

juce::File PresetManager::migrationMarkerFile() const
{
    return getPresetsFolder().getChildFile (presetkit::migrationMarkerName);
}

// Joins category and name with the legacy separator, which gives the same text
// FavouritesText::parse files under legacyKeys, so older records can be matched against entries.
juce::String PresetManager::legacyFavouriteKey (const juce::String& category, const juce::String& name)
{
    return category + juce::String::charToString (presetkit::legacyKeySeparator) + name;
}

//==============================================================================
void PresetManager::loadFavourites()
{
    // Both sets are emptied first, so a missing or unreadable file leaves no favourites rather
    // than those of an earlier load.
    favourites.clear();
    legacyFavouriteKeys.clear();

    const auto text = readTextFile (favouritesFile());

    if (! text.has_value())
        return;

    auto read = FavouritesText::parse (*text);
    favourites = std::move (read.uuids);
    legacyFavouriteKeys = std::move (read.legacyKeys);
}

bool PresetManager::saveFavourites()
{
    const auto folder = getPresetsFolder();

    // The new content goes to a temporary sibling in this folder before the rename, so without the
    // folder the write could not even start.
    if (! folder.isDirectory())
        folder.createDirectory();

    // A failed write keeps the previous file; the in-memory set stays as it is either way.
    return replaceFileWithText (favouritesFile(), FavouritesText::write (favourites));
}

// Runs inside rescan once entries holds both factory and user presets. The keys are cleared after
// one pass, so a key that matches no entry is dropped. The file is rewritten only when a uuid was
// actually added, and write stores uuids only, so that save drops every legacy line from the file.
void PresetManager::migrateLegacyFavourites()
{
    if (legacyFavouriteKeys.empty())
        return;

    bool changed = false;

    for (const auto& entry : entries)
    {
        // insert reports false for a uuid that is already a favourite, which keeps the changed
        // flag honest. Two entries with the same category and name both match one key.
        if (legacyFavouriteKeys.count (legacyFavouriteKey (entry.category, entry.name)) > 0
            && favourites.insert (entry.uuid).second)
        {
            changed = true;
        }
    }

    legacyFavouriteKeys.clear();

    if (changed)
        saveFavourites();
}

//==============================================================================
void PresetManager::migrateUserPresets()
{
    const auto folder = getPresetsFolder();

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
    {
        // First start: nothing can be old yet.
        folder.createDirectory();
        replaceFileWithText (migrationMarkerFile(), currentTimeText());
        return;
    }

    // The marker is written only after the loop, so a run that stops partway starts over next
    // time.
    if (migrationMarkerFile().existsAsFile())
        return;

    const auto stateType = getStateType();

    for (const auto& found : findPresetFiles (folder))
    {
        const auto parsed = loadPresetFile (found.file, stateType);

        // Only bare state trees are converted; files that already have the preset element keep
        // their uuid.
        if (! parsed.has_value() || ! parsed->bare)
            continue;

        auto info = parsed->info;
        info.uuid = juce::Uuid().toDashedString();
        info.category = categoryFromFolder (found.file, folder);
        info.plugin = pluginCode;
        info.pluginName = product;
        info.pluginVersion = version;
        info.created = currentTimeText();

        // The file is rewritten in place; a failed write leaves it bare, and the marker below
        // still ends further attempts.
        if (auto state = parsed->state.createXml())
            writePresetFile (*buildPresetXml (info, std::move (state)), found.file);
    }

    replaceFileWithText (migrationMarkerFile(), currentTimeText());
}

} // namespace obrun
