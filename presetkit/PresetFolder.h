#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace obrun
{

/** The user's presets folder: "Presets" in the product folder in the maker folder of the per-user
    application data folder. Nothing is created here. */
juce::File presetsFolder (const juce::String& maker, const juce::String& product);

/** One preset file found below the presets folder. */
struct FoundPresetFile
{
    juce::File file;              /**< The file as reached from the folder (links not resolved). */
    juce::String relativePath;    /**< Path below the presets folder, '/' between the parts. */
};

/** Every file (not folder) matching *.preset at any depth below the folder, depth first, each
    folder's entries in name order. Symbolic links are followed, but a folder that was already
    searched (a link cycle, or a second link to the same place) is not searched again. */
std::vector<FoundPresetFile> findPresetFiles (const juce::File& folder);

/** The category a file's place gives it: the name of its immediate folder, or empty for a file
    directly in the presets folder. */
juce::String categoryFromFolder (const juce::File& file, const juce::File& presetsFolder);

} // namespace obrun
