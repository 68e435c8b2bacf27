/*
 * Checks the web asset table and the functions that read it. serveWebResource maps a request path
 * to an optional Resource, and loadWebResource fetches one by file name. mimeTypeForExtension
 * picks the content type, and lookupWebAsset returns raw bytes for a folded identifier. The tests
 * compare served bytes with the source files on disk, found through the two build-defined folders.
 * They also require every visible file in the page folder to have a table entry.
 */
#include "WebResources.h"

#include <gtest/gtest.h>

namespace
{
    // Copies a resource's bytes into a MemoryBlock, so that two resources, or a resource and a
    // file loaded from disk, can be compared with ==.
    juce::MemoryBlock bytesOf (const juce::WebBrowserComponent::Resource& r)
    {
        return { r.data.data(), r.data.size() };
    }

    /** The file a table entry was built from. */
    juce::File sourceOf (const juce::String& fileName)
    {
        // juce.js and check_native_interop.js are the only names taken from the frontend folder,
        // and juce.js is read from its index.js there. Every other name is looked up in the page
        // folder.
        if (fileName == "juce.js")
            return juce::File (DRUMVANE_JUCE_FRONTEND_DIR).getChildFile ("index.js");

        if (fileName == "check_native_interop.js")
            return juce::File (DRUMVANE_JUCE_FRONTEND_DIR).getChildFile ("check_native_interop.js");

        return juce::File (DRUMVANE_WEBUI_DIR).getChildFile (fileName);
    }

    // Builds the identifier an entry should carry: spaces and dots become underscores and hyphens
    // are dropped, so "my-kit.css" gives "mykit_css".
    juce::String foldToIdentifier (const juce::String& fileName)
    {
        return fileName.replaceCharacters (" .", "__").removeCharacters ("-");
    }
}

TEST (WebResources, PathsMapToFileNamesExactly)
{
    struct Row { const char* path; const char* servedFile; };   // nullptr: nothing served

    // Only the empty path, "/" and exact top-level names with matching case are served. A query
    // string, a subfolder, a doubled slash or a missing leading slash gives nothing.
    const Row rows[] {
        { "",                          "index.html" },
        { "/",                         "index.html" },
        { "/index.html",               "index.html" },
        { "/juce.js",                  "juce.js" },
        { "/check_native_interop.js",  "check_native_interop.js" },
        { "/Index.html",               nullptr },
        { "/JUCE.JS",                  nullptr },
        { "/sub/index.html",           nullptr },
        { "//index.html",              nullptr },
        { "index.html",                nullptr },
        { "/index.html?x=1",           nullptr },
        { "/missing.css",              nullptr },
        { "/index",                    nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        const auto served = serveWebResource (row.path);

        if (row.servedFile == nullptr)
        {
            EXPECT_FALSE (served.has_value());
            continue;
        }

        ASSERT_TRUE (served.has_value());
        const auto expected = loadWebResource (row.servedFile);
        ASSERT_TRUE (expected.has_value());
        EXPECT_TRUE (bytesOf (*served) == bytesOf (*expected));
        EXPECT_EQ (served->mimeType, expected->mimeType);
    }
}

TEST (WebResources, MimeTypesByExtension)
{
    // Extensions match without regard to case and without a dot. Anything unlisted, including
    // "woff", an empty string or a whole file name, falls back to application/octet-stream.
    const std::pair<const char*, const char*> rows[] {
        { "html", "text/html" }, { "css", "text/css" }, { "js", "text/javascript" },
        { "svg", "image/svg+xml" }, { "json", "application/json" }, { "png", "image/png" },
        { "woff2", "font/woff2" }, { "HTML", "text/html" }, { "Js", "text/javascript" },
        { "woff", "application/octet-stream" }, { "txt", "application/octet-stream" },
        { "", "application/octet-stream" }, { "index.html", "application/octet-stream" },
    };

    for (const auto& [extension, type] : rows)
        EXPECT_EQ (mimeTypeForExtension (extension), type) << extension;

    EXPECT_EQ (serveWebResource ("/")->mimeType, "text/html");
    EXPECT_EQ (serveWebResource ("/juce.js")->mimeType, "text/javascript");
}

TEST (WebResources, EveryEntryServesItsSourceBytesUnderItsFoldedIdentifier)
{
    const auto& table = getWebAssetTable();
    juce::StringArray names;

    for (int i = 0; i < table.count; ++i)
    {
        const auto entry = table.getEntry (i);
        const juce::String name (entry.fileName);
        SCOPED_TRACE (name.toStdString());

        // File names must be unique in the table, and names collects them for the folder check
        // after the loop.
        EXPECT_FALSE (names.contains (name));
        names.add (name);
        EXPECT_EQ (juce::String (entry.identifier), foldToIdentifier (name));

        ASSERT_NE (entry.bytes, nullptr);
        // Reads one byte past size: the table must end each entry's content with a NUL that size
        // does not count.
        EXPECT_EQ (entry.bytes[entry.size], 0) << "content is followed by one uncounted NUL";

        juce::MemoryBlock source;
        ASSERT_TRUE (sourceOf (name).loadFileAsData (source));

        const auto served = serveWebResource ("/" + name);
        ASSERT_TRUE (served.has_value());
        EXPECT_EQ ((int) served->data.size(), entry.size);
        EXPECT_TRUE (bytesOf (*served) == source) << "served bytes differ from the source file";

        // Takes the text after the last dot, so "index.html" gives "html".
        const auto extension = name.fromLastOccurrenceOf (".", false, false);
        EXPECT_EQ (served->mimeType, mimeTypeForExtension (extension));
    }

    // The table is built from whatever the page folder holds, plus the framework's two files.
    for (const auto& file : juce::File (DRUMVANE_WEBUI_DIR).findChildFiles (juce::File::findFiles, false))
    {
        // Files whose names start with a dot need no table entry.
        if (! file.getFileName().startsWithChar ('.'))
        {
            EXPECT_TRUE (names.contains (file.getFileName())) << file.getFileName();
        }
    }

    EXPECT_TRUE (names.contains ("juce.js"));
    EXPECT_TRUE (names.contains ("check_native_interop.js"));
    EXPECT_TRUE (names.contains ("index.html"));
}

TEST (WebResources, LookupByIdentifier)
{
    // size starts at -1 so that a failed lookup is seen to write 0 rather than leave it unchanged.
    int size = -1;
    EXPECT_EQ (lookupWebAsset (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    size = -1;
    EXPECT_EQ (lookupWebAsset ("", size), nullptr);
    EXPECT_EQ (size, 0);

    // Lookup is exact: a raw file name, the wrong case, a shortened name or extra trailing
    // characters all miss.
    for (const auto* unknown : { "index.html", "INDEX_HTML", "index_htm", "juce_js_", "kit_cssx" })
    {
        size = -1;
        EXPECT_EQ (lookupWebAsset (unknown, size), nullptr) << unknown;
        EXPECT_EQ (size, 0) << unknown;
    }

    // "juce_js" is juce.js folded, so its size must equal that of the frontend folder's index.js
    // on disk.
    const auto* data = lookupWebAsset ("juce_js", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, (int) sourceOf ("juce.js").getSize());
    EXPECT_TRUE (juce::String::fromUTF8 (data, size).contains ("getNativeFunction"));

    EXPECT_NE (lookupWebAsset ("check_native_interop_js", size), nullptr);
    EXPECT_NE (lookupWebAsset ("index_html", size), nullptr);
}
