#pragma once

#include "FactoryPresetResources.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

/** Returns the web file with this identifier (the file name with spaces and dots turned into
    underscores and hyphens dropped, e.g. "obrunlogo_svg") and stores its size; for a null, empty
    or unknown identifier returns nullptr and stores 0.
*/
const char* lookupWebAsset (const char* identifier, int& sizeInBytes);

/** The table of the page's files, the framework's bridge module included. */
const ResourceTable& getWebAssetTable();

/** The MIME type served for a file extension (letter case ignored); "application/octet-stream"
    for anything the page does not use.
*/
juce::String mimeTypeForExtension (const juce::String& extension);

/** The web file with exactly this name (case-sensitive, no folder), as a resource with its MIME
    type; empty when there is no such file.
*/
std::optional<juce::WebBrowserComponent::Resource> loadWebResource (const juce::String& fileName);

/** The resource provider of the editor's web view: "" and "/" serve "index.html", "/name" serves
    the file "name"; everything else (no leading slash, sub-folders, wrong case) serves nothing.
*/
std::optional<juce::WebBrowserComponent::Resource> serveWebResource (const juce::String& path);
