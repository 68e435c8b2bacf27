/*
 * Serves the editor's web page from the compiled-in resources. lookupWebAsset and getWebAssetTable
 * wrap the generated resource list as a ResourceTable. loadWebResource scans that table for an
 * exact file name and copies the file's bytes, with a MIME type chosen from its extension.
 * serveWebResource turns a request path into such a file name.
 */
#include "WebResources.h"

#include "WebBinaryData.h"

#include <map>

const char* lookupWebAsset (const char* identifier, int& sizeInBytes)
{
    return lookupNamedResource (identifier, sizeInBytes,
                                &WebBinaryData::getNamedResourceOriginalFilename,
                                &WebBinaryData::getNamedResource);
}

const ResourceTable& getWebAssetTable()
{
    // Built once, on the first call, and shared by every later call.
    static const ResourceTable table { WebBinaryData::namedResourceListSize,
                                       WebBinaryData::namedResourceList,
                                       WebBinaryData::originalFilenames,
                                       &lookupWebAsset };
    return table;
}

juce::String mimeTypeForExtension (const juce::String& extension)
{
    static const std::map<juce::String, juce::String> types {
        { "html",  "text/html" },
        { "css",   "text/css" },
        { "js",    "text/javascript" },
        { "svg",   "image/svg+xml" },
        { "json",  "application/json" },
        { "png",   "image/png" },
        { "woff2", "font/woff2" }
    };

    const auto found = types.find (extension.toLowerCase());
    return found != types.end() ? found->second : juce::String ("application/octet-stream");
}

std::optional<juce::WebBrowserComponent::Resource> loadWebResource (const juce::String& fileName)
{
    const auto& table = getWebAssetTable();

    for (int i = 0; i < table.count; ++i)
    {
        // A linear scan that compares each entry's original file name exactly, letter case
        // included.
        if (fileName != juce::String::fromUTF8 (table.fileNames[i]))
            continue;

        const auto entry = table.getEntry (i);

        // An entry without bytes is passed over, so the scan goes on to any later entry of the
        // same name.
        if (entry.bytes == nullptr)
            continue;

        const auto* bytes = reinterpret_cast<const std::byte*> (entry.bytes);
        const auto dot = fileName.lastIndexOfChar ('.');
        // A name with no dot is used whole as its extension, so it gets "application/octet-stream"
        // unless it matches a known extension.
        const auto extension = dot >= 0 ? fileName.substring (dot + 1) : fileName;

        return juce::WebBrowserComponent::Resource { std::vector<std::byte> (bytes, bytes + entry.size),
                                                     mimeTypeForExtension (extension) };
    }

    return std::nullopt;
}

std::optional<juce::WebBrowserComponent::Resource> serveWebResource (const juce::String& path)
{
    if (path.isEmpty() || path == "/")
        return loadWebResource ("index.html");

    // Drops everything up to and including the first slash, so "/logo.svg" looks up "logo.svg"; a
    // path with no slash looks up an empty name.
    const auto slash = path.indexOfChar ('/');
    return loadWebResource (slash >= 0 ? path.substring (slash + 1) : juce::String());
}
