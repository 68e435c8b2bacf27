/*
 * Locates the per-user presets folder and walks it for preset files. findPresetFiles checks that
 * the start folder exists, then searchFolder recurses depth first. In each folder it lists the
 * entries, sorts them by name, descends into subfolders and collects wildcard-matching files
 * together with their relative paths. A set of folder identities, shared across the whole walk,
 * keeps any folder from being searched twice. categoryFromFolder takes a category from a file's
 * immediate parent folder.
 */
#include "PresetFolder.h"

#include "PresetKitConfig.h"

#include <climits>
#include <cstdlib>
#include <set>

namespace obrun
{

juce::File presetsFolder (const juce::String& maker, const juce::String& product)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (maker)
               .getChildFile (product)
               .getChildFile (presetkit::presetsFolderName);
}

namespace
{
    /** A key that is equal for every path leading to the same folder. */
    juce::String folderIdentity (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        // On Windows the key is the lower-cased path, so paths that differ only in letter case
        // count as one folder.
        return folder.getFullPathName().toLowerCase();
       #else
        // realpath resolves links and dot parts into a buffer the caller must free, so two routes
        // to one folder give the same key. If it fails, the key is empty.
        if (auto* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr))
        {
            const auto key = juce::String::fromUTF8 (resolved);
            ::free (resolved);
            return key;
        }

        return {};
       #endif
    }

    void searchFolder (const juce::File& folder, const juce::String& relativeFolder,
                       std::set<juce::String>& searched, std::vector<FoundPresetFile>& found)
    {
        const auto identity = folderIdentity (folder);

        // An empty identity skips the folder. A second visit is caught because insert reports that
        // the key was already there.
        if (identity.isEmpty() || ! searched.insert (identity).second)
            return;

        struct Item
        {
            juce::String name;
            juce::File file;
            bool isFolder;
        };

        std::vector<Item> items;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                                 juce::File::findFilesAndDirectories,
                                                                 juce::File::FollowSymlinks::no))
        {
            const auto& f = entry.getFile();
            items.push_back ({ f.getFileName(), f, entry.isDirectory() });
        }

        // Entries are gathered and sorted before any recursion, so the result order does not
        // depend on the iterator. The comparison is case-sensitive, so "Zed" sorts before "alpha".
        std::sort (items.begin(), items.end(),
                   [] (const Item& a, const Item& b) { return a.name.compare (b.name) < 0; });

        const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();

        for (const auto& item : items)
        {
            // For example, relativeFolder "Bass" and name "Sub.preset" give "Bass/Sub.preset". At
            // the top level the result is just "Sub.preset".
            const auto relative = relativeFolder.isEmpty()
                                      ? item.name
                                      : relativeFolder + presetkit::relativePathSeparator + item.name;

            if (item.isFolder)
                searchFolder (item.file, relative, searched, found);
            else if (item.name.matchesWildcard (presetkit::presetWildcard, ignoreCase))
                found.push_back ({ item.file, relative });
        }
    }
}

std::vector<FoundPresetFile> findPresetFiles (const juce::File& folder)
{
    std::vector<FoundPresetFile> found;

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return found;

    std::set<juce::String> searched;
    searchFolder (folder, {}, searched, found);
    return found;
}

juce::String categoryFromFolder (const juce::File& file, const juce::File& presetsFolder)
{
    const auto parent = file.getParentDirectory();

    // A file directly in the presets folder gets no category. "Presets/Leads/Soft/x.preset" gets
    // "Soft", the immediate folder only, not "Leads".
    if (parent.getFullPathName().equalsIgnoreCase (presetsFolder.getFullPathName()))
        return {};

    return parent.getFileName();
}

} // namespace obrun
