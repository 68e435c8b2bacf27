/*
 * Tests the favourites file in the presets folder and the one-time migration of bare preset files
 * into documents. Favourites are read line by line into a set of uuids. Legacy category-tab-name
 * lines that match an entry are replaced by its uuid, and the file is rewritten only then. A save
 * writes the sorted uuids joined by CRLF, and a failed save keeps the old file and leaves no .tmp
 * behind. Migration runs when a folder has no .migrated marker, rewrites the bare files present
 * then, and writes the marker with a time in it.
 */
#include "PresetFile.h"
#include "PresetTestSupport.h"

#include <sys/resource.h>
#include <csignal>

using namespace presettest;

namespace
{
    using PresetFavourites = PresetFolderFixture;
    using PresetMigration = PresetFolderFixture;

    juce::String fileText (const juce::File& f)    { return f.loadFileAsString(); }

    // Builds a std::set from C strings so it can be compared directly with getFavourites.
    std::set<juce::String> set (std::initializer_list<const char*> items)
    {
        std::set<juce::String> s;
        for (auto* i : items)
            s.insert (i);
        return s;
    }
}

// "Essentials\tInit" is a legacy category-tab-name key. It matches the factory record and is
// replaced by that record's uuid. The blank line is dropped, the unknown "abc" is kept, and the
// rewrite uses CRLF.
TEST_F (PresetFavourites, LegacyLineIsConvertedAndTheFileRewritten)
{
    markMigrated();
    const auto fav = writeFile (".favourites", "abc\r\n\r\nEssentials\tInit");

    auto m = makeManager ({ factoryRecord ("factory-init-0001", "Init", "Essentials") });

    EXPECT_EQ (m->getFavourites(), set ({ "abc", "factory-init-0001" }));
    EXPECT_TRUE (m->getEntries()[0].favorite);
    EXPECT_EQ (fileText (fav), "abc\r\nfactory-init-0001");
}

// For user presets, a legacy key matches both the folder and the name, so only Bass/Deep fits, not
// Keys/Deep. It is replaced by that file's "user:" path uuid, and the trailing LF does not survive
// the rewrite.
TEST_F (PresetFavourites, LegacyKeyFindsUserPresetsByFolderAndName)
{
    markMigrated();
    writeFile ("Bass/Deep.preset", bareStateText());
    writeFile ("Keys/Deep.preset", bareStateText());
    const auto fav = writeFile (".favourites", "Bass\tDeep\n");

    auto m = makeManager();

    EXPECT_EQ (m->getFavourites(), set ({ "user:Bass/Deep.preset" }));
    EXPECT_EQ (fileText (fav), "user:Bass/Deep.preset");
}

// Lines split on CRLF, LF or a lone CR. Duplicates collapse, and spaces are not trimmed, so "abc "
// and " abc" do not mark the entry "abc". A legacy line that fits nothing is left out of the set
// but kept in the file, since no rewrite happens.
TEST_F (PresetFavourites, ReadingCases)
{
    markMigrated();

    struct Case
    {
        const char* what;
        const char* text;
        std::set<juce::String> expected;
        bool rewritten;
    };

    const Case cases[] = {
        { "CRLF ending",          "a\r\nb\r\n",               set ({ "a", "b" }),   false },
        { "LF and CR",            "a\nb\rc",                  set ({ "a", "b", "c" }), false },
        { "duplicates",           "a\r\na",                   set ({ "a" }),        false },
        { "blanks kept",          "abc \r\n abc",             set ({ "abc ", " abc" }), false },
        { "legacy fits nothing",  "a\r\nNowhere\tNobody",     set ({ "a" }),        false },
        { "empty",                "",                         set ({}),             false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto fav = writeFile (".favourites", c.text);
        auto m = makeManager ({ factoryRecord ("abc", "Abc", "Essentials") });

        EXPECT_EQ (m->getFavourites(), c.expected);
        EXPECT_EQ (fileText (fav), c.text) << "the file is only rewritten when a legacy line fitted";
        EXPECT_EQ (m->getEntries()[0].favorite, c.expected.count ("abc") > 0);
    }
}

// Invalid UTF-8 bytes are replaced within their own line only, including a lead byte cut off at
// the end of the file, so the good lines survive.
TEST_F (PresetFavourites, BytesThatAreNotUtf8CostOnlyTheirOwnLine)
{
    markMigrated();
    const auto fav = folder().getChildFile (".favourites");
    const char bytes[] = "keep-1\r\nbad\xc3\r\nkeep-2\r\ncut\xf0";
    // sizeof counts the array's terminating NUL, which the minus one leaves out of the file.
    ASSERT_TRUE (fav.replaceWithData (bytes, sizeof (bytes) - 1));

    auto m = makeManager();
    const auto replaced = juce::String::fromUTF8 ("\xef\xbf\xbd");

    EXPECT_EQ (m->getFavourites(), (std::set<juce::String> { "keep-1", "keep-2", "bad" + replaced, "cut" + replaced }));

    // Marking another preset keeps the good lines in the file.
    m->setFavourite ("new", true);
    // The rewrite keeps the sorted order, so the two replaced lines come before keep-1.
    EXPECT_TRUE (fileText (fav).contains ("keep-1\r\nkeep-2\r\nnew"));
}

// Uuids are written in sorted order: "factory:A", "factory:B", then "user:Z.preset". An empty set
// still writes an existing file of size zero instead of deleting it.
TEST_F (PresetFavourites, SaveWritesSortedUuidsWithCrlfAndNoFinalLineBreak)
{
    markMigrated();
    writeFile (".favourites", "user:Z.preset\nfactory:B\nfactory:A");
    auto m = makeManager();

    m->saveFavourites();
    EXPECT_EQ (fileText (m->favouritesFile()), "factory:A\r\nfactory:B\r\nuser:Z.preset");

    writeFile (".favourites", "");
    m->loadFavourites();
    EXPECT_TRUE (m->getFavourites().empty());
    m->saveFavourites();
    EXPECT_TRUE (m->favouritesFile().existsAsFile());
    EXPECT_EQ (m->favouritesFile().getSize(), 0);
}

// A folder sitting at the favourites path cannot be read as a file; the manager starts with no
// favourites instead of failing.
TEST_F (PresetFavourites, MissingOrUnreadableFileGivesNoFavourites)
{
    markMigrated();
    folder().getChildFile (".favourites").createDirectory();
    auto m = makeManager();
    EXPECT_TRUE (m->getFavourites().empty());
}

// The loaded set holds a 200-character uuid, so saving needs far more than the 32-byte limit,
// while the good file is only 20 bytes. The file is reset to the short text after loading, so the
// check below sees whether the failed save disturbed it.
TEST_F (PresetFavourites, FailedSaveKeepsTheGoodFile)
{
    markMigrated();
    const juce::String good = "keep-me-1\r\nkeep-me-2";
    const auto fav = writeFile (".favourites", good);
    auto m = makeManager ({ factoryRecord (juce::String::repeatedString ("long-uuid-", 20), "L", "C") });

    // The set in memory now differs from the file; a write that runs out of room must not
    // leave a cut-off list behind.
    writeFile (".favourites", good + "\r\n" + juce::String::repeatedString ("long-uuid-", 20));
    m->loadFavourites();
    writeFile (".favourites", good);

    {
        struct rlimit old {}, limited {};
        // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the test
        // process.
        auto* oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &old);
        limited = old;
        // Only the soft limit is lowered, so the old limit can be restored without privileges.
        limited.rlim_cur = 32;
        setrlimit (RLIMIT_FSIZE, &limited);

        m->saveFavourites();

        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
    }

    EXPECT_EQ (fileText (fav), good);
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);

    // With the limit restored, the same save succeeds and writes the long uuid.
    m->saveFavourites();
    EXPECT_TRUE (fileText (fav).contains ("long-uuid-long-uuid-"));
}

//==============================================================================
TEST_F (PresetMigration, FirstStartCreatesTheFolderAndTheMarkerOnly)
{
    ASSERT_FALSE (folder().exists());
    auto m = makeManager();

    EXPECT_TRUE (folder().isDirectory());
    const auto marker = folder().getChildFile (".migrated");
    ASSERT_TRUE (marker.existsAsFile());
    EXPECT_TRUE (juce::Time::fromISO8601 (marker.loadFileAsString()).toMilliseconds() > 0);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Each bare file is rewritten as a document. It gets a fresh lowercase 36-character uuid with four
// hyphens, its name from the file and its category from its folder. The plugin fields and a
// created stamp are filled in, and the parameter values are kept. The file is written with an XML
// declaration and CRLF. Existing documents keep their bytes, and unparsable files are left alone.
TEST_F (PresetMigration, BareFilesAreRewrittenOnceAsDocuments)
{
    const auto deep = writeFile ("Bass/Deep.preset", bareStateText (0.125f));
    const auto top = writeFile ("Top.preset", bareStateText());
    const juce::String documentText = presetDocumentText ("uuid=\"kept\" name=\"Doc\"");
    const auto doc = writeFile ("Doc.preset", documentText);
    const auto other = writeFile ("Broken.preset", "PARAMS, but not XML");

    auto m = makeManager();

    const auto parsed = obrun::loadPresetFile (deep, "PARAMS");
    ASSERT_TRUE (parsed.has_value());
    EXPECT_FALSE (parsed->bare);
    EXPECT_EQ (parsed->info.uuid.length(), 36);
    EXPECT_EQ (parsed->info.uuid, parsed->info.uuid.toLowerCase());
    EXPECT_EQ (parsed->info.uuid.retainCharacters ("-").length(), 4);
    EXPECT_EQ (parsed->info.name, "Deep");
    EXPECT_EQ (parsed->info.category, "Bass");
    EXPECT_EQ (parsed->info.plugin, "DrvL");
    EXPECT_EQ (parsed->info.pluginName, "Drumvane Vove");
    EXPECT_EQ (parsed->info.pluginVersion, "1.0.3");
    EXPECT_TRUE (parsed->info.created.isNotEmpty());
    EXPECT_TRUE (parsed->info.tags.isEmpty() && parsed->info.author.isEmpty() && parsed->info.description.isEmpty());
    EXPECT_EQ ((float) parsed->state.getChildWithProperty ("id", "mix_lvl")["value"], 0.125f);
    EXPECT_TRUE (deep.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto topParsed = obrun::loadPresetFile (top, "PARAMS");
    ASSERT_TRUE (topParsed.has_value());
    EXPECT_TRUE (topParsed->info.category.isEmpty());
    // Each bare file gets its own uuid, not one shared by the whole run.
    EXPECT_NE (topParsed->info.uuid, parsed->info.uuid);

    EXPECT_EQ (doc.loadFileAsString(), documentText) << "documents keep their bytes";
    EXPECT_EQ (other.loadFileAsString(), "PARAMS, but not XML") << "unreadable files are left alone";
    EXPECT_TRUE (folder().getChildFile (".migrated").existsAsFile());

    // The catalogue lists the rewritten file under its new uuid.
    EXPECT_GE (m->indexOfUuid (parsed->info.uuid), 0);
}

// While the marker exists, later managers skip migration, so a bare file added afterwards is
// listed under its "user:" path uuid. Deleting the marker makes the next manager migrate again and
// write a new marker.
TEST_F (PresetMigration, RunsExactlyOncePerFolder)
{
    writeFile ("First.preset", bareStateText());
    makeManager();

    const auto late = writeFile ("Late.preset", bareStateText());
    const auto lateText = late.loadFileAsString();
    const auto marker = folder().getChildFile (".migrated");
    const auto markerText = marker.loadFileAsString();

    auto m = makeManager();

    EXPECT_EQ (late.loadFileAsString(), lateText) << "a bare file added after the migration stays bare";
    EXPECT_EQ (marker.loadFileAsString(), markerText);
    const auto index = m->indexOfUuid ("user:Late.preset");
    ASSERT_GE (index, 0);
    EXPECT_EQ (m->getEntries()[(size_t) index].name, "Late");

    // Removing the marker asks for another run over the bare files present then.
    marker.deleteFile();
    makeManager();
    EXPECT_FALSE (obrun::loadPresetFile (late, "PARAMS")->bare);
    EXPECT_TRUE (marker.existsAsFile());
}
