/*
 * Tests the catalogue a preset manager builds from a user presets folder plus factory records. It
 * checks which files a scan lists and with what uuid, name and category, the list and browse
 * (cycle) orders, filtering, tracking of the current preset by uuid, and the folder signature that
 * decides whether a refresh rescans. Most tests call markMigrated first, so bare files are listed
 * as they are on disk instead of being rewritten. Each test then writes files through the fixture,
 * builds a manager with makeManager and inspects its entries. The fixture's helpers look entries
 * up by uuid, turn index lists into names, set exact modification times and create symbolic links.
 */
#include "FileAccess.h"
#include "PresetFile.h"
#include "PresetKitConfig.h"
#include "PresetTestSupport.h"
#include "TestEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;

namespace
{
    class PresetCatalogue : public PresetFolderFixture
    {
    protected:
        // Looks the uuid up through indexOfUuid and returns a pointer into getEntries, or nullptr
        // when the index is negative. A duplicate uuid therefore yields the first matching entry
        // in list order.
        const obrun::PresetEntry* find (const obrun::PresetManager& m, const juce::String& uuid)
        {
            const auto index = m.indexOfUuid (uuid);
            return index < 0 ? nullptr : &m.getEntries()[(size_t) index];
        }

        // Turns an index list, such as the one from getCycleOrder, into names, so an order can be
        // compared as a plain string array.
        static juce::StringArray names (const obrun::PresetManager& m, const std::vector<int>& indices)
        {
            juce::StringArray result;
            for (auto i : indices)
                result.add (m.getEntries()[(size_t) i].name);
            return result;
        }

        // Names of every entry in list order, used both for comparisons and as the failure message
        // when a count is wrong.
        static juce::StringArray listNames (const obrun::PresetManager& m)
        {
            juce::StringArray result;
            for (const auto& e : m.getEntries())
                result.add (e.name);
            return result;
        }

        // Sets access and modification time to the same instant with millisecond precision. For
        // example, 1700000000123 ms becomes tv_sec 1700000000 and tv_nsec 123 * 1000000 =
        // 123000000. The folder signature records milliseconds, so whole seconds alone would not
        // be enough.
        static void setModificationTimeMs (const juce::File& f, juce::int64 ms)
        {
            timespec times[2];
            times[0].tv_sec = times[1].tv_sec = (time_t) (ms / 1000);
            times[0].tv_nsec = times[1].tv_nsec = (long) (ms % 1000) * 1000000L;
            // A flags value of 0 makes utimensat follow a symbolic link at this path instead of
            // changing the link itself.
            ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
        }

        // Creates a symbolic link below the presets folder, making its parent folder first. The
        // target is stored exactly as given, so a relative target such as "../.." is resolved from
        // the folder that holds the link.
        static void link (const juce::String& relativeLink, const juce::String& target)
        {
            const auto l = folder().getChildFile (relativeLink);
            l.getParentDirectory().createDirectory();
            ASSERT_EQ (::symlink (target.toRawUTF8(), l.getFullPathName().toRawUTF8()), 0);
        }
    };
}

// The path is the home folder plus a fixed .config path for vendor and product. presetsFolder only
// computes it, and the test checks that nothing is created on disk.
TEST_F (PresetCatalogue, FolderIsBelowTheUserApplicationDataFolder)
{
    const auto expected = TestEnvironment::getHome().getChildFile (".config/OBRUN/Drumvane Vove/Presets");
    EXPECT_EQ (obrun::presetsFolder ("OBRUN", "Drumvane Vove"), expected);
    EXPECT_FALSE (expected.exists()) << "asking for the folder creates nothing";
}

// A file is listed when it ends in .preset and its plugin attribute is missing, empty or exactly
// "DrvL". The case variant "drvl", another code, unparsable text and other extensions are left
// out. A folder named Folder.preset is walked into instead of being read as a file.
TEST_F (PresetCatalogue, ScanTakesNameCategoryAndUuidFromDocumentOrPlace)
{
    markMigrated();
    writeFile ("Deep Sub.preset", bareStateText());
    writeFile ("Bass/Bare.preset", bareStateText());
    writeFile ("Bass/Sub/Low.preset", presetDocumentText ("uuid=\"low-1\" name=\"Low\""));
    writeFile ("Bass/Named.preset", presetDocumentText ("uuid=\"n-1\" name=\"Shown Name\" category=\"Heavy\" "
                                                        "tags=\"a, b\" author=\"Me\" description=\"D\" plugin=\"DrvL\""));
    writeFile ("Mine.preset", presetDocumentText ("plugin=\"\""));
    writeFile ("OtherCase.preset", presetDocumentText ("uuid=\"o-1\" plugin=\"drvl\""));
    writeFile ("OtherPlugin.preset", presetDocumentText ("uuid=\"o-2\" plugin=\"XyZw\""));
    writeFile ("Broken.preset", "<ObrunPreset");
    writeFile ("notes.txt", bareStateText());
    writeFile ("Folder.preset/Inner.preset", bareStateText());

    struct Expected
    {
        const char* uuid;
        const char* name;
        const char* category;
    };

    // A file without a uuid gets "user:" plus its path relative to the folder. The name falls back
    // to the file name without its extension, and the category to the nearest parent folder only:
    // Bass/Sub/Low.preset gives "Sub", not "Bass/Sub". A category attribute overrides this, as
    // "Heavy" shows, and files at the top level get an empty category.
    const Expected expected[] = {
        { "user:Deep Sub.preset",         "Deep Sub",   "" },
        { "user:Bass/Bare.preset",        "Bare",       "Bass" },
        { "low-1",                        "Low",        "Sub" },
        { "n-1",                          "Shown Name", "Heavy" },
        { "user:Mine.preset",             "Mine",       "" },
        { "user:Folder.preset/Inner.preset", "Inner",   "Folder.preset" },
    };

    auto m = makeManager();
    // The joined names in the message show which files were listed or missed when the count is
    // wrong.
    ASSERT_EQ (m->getEntries().size(), std::size (expected)) << listNames (*m).joinIntoString (", ");

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.uuid);
        const auto* entry = find (*m, e.uuid);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->name, e.name);
        EXPECT_EQ (entry->category, e.category);
        EXPECT_EQ (entry->source, obrun::PresetEntry::userSource);
        EXPECT_FALSE (entry->readonly);
        EXPECT_TRUE (entry->file.existsAsFile());
        EXPECT_TRUE (entry->factoryXml.isEmpty());
    }

    const auto* named = find (*m, "n-1");
    // The tags attribute "a, b" is split on the comma and trimmed, as parseTagList does.
    EXPECT_EQ (named->tags, (juce::StringArray { "a", "b" }));
    EXPECT_EQ (named->author, "Me");
    EXPECT_EQ (named->description, "D");

    // Bare files found after the migration stay as they are on disk.
    EXPECT_TRUE (folder().getChildFile ("Deep Sub.preset").loadFileAsString().contains ("<PARAMS"));
    EXPECT_FALSE (folder().getChildFile ("Deep Sub.preset").loadFileAsString().contains ("ObrunPreset"));
}

// A factory record becomes a read-only entry with no file. Its state is kept as text in
// factoryXml, which is why the test looks for a parameter id in it.
TEST_F (PresetCatalogue, FactoryRecordsBecomeReadOnlyEntries)
{
    markMigrated();
    auto m = makeManager ({ factoryRecord ("factory-init-0001", "Init", "Essentials", { "kick" }) });

    ASSERT_EQ (m->getEntries().size(), 1u);
    const auto& e = m->getEntries()[0];
    EXPECT_EQ (e.uuid, "factory-init-0001");
    EXPECT_EQ (e.source, obrun::PresetEntry::factorySource);
    EXPECT_TRUE (e.readonly);
    EXPECT_EQ (e.file, juce::File());
    EXPECT_TRUE (e.factoryXml.contains ("mix_lvl"));
    EXPECT_EQ (e.tags, juce::StringArray { "kick" });
}

// Factory entries come before user entries. Within a source, the empty category sorts first, so
// "Mid" leads the factory group and "Top" the user group. Names then compare ignoring case, so
// "alpha" comes before "Zulu". The folders "bass" and "Bass" compare as the same category, which
// gives apple, Banana, zed.
TEST_F (PresetCatalogue, ListOrderIsSourceThenCategoryThenNameIgnoringCase)
{
    markMigrated();
    writeFile ("bass/zed.preset", bareStateText());
    writeFile ("Bass/Banana.preset", bareStateText());
    writeFile ("Bass/apple.preset", bareStateText());
    writeFile ("Top.preset", bareStateText());

    auto m = makeManager ({ factoryRecord ("f:2", "Zulu", "Essentials"),
                            factoryRecord ("f:1", "alpha", "Essentials"),
                            factoryRecord ("f:3", "Mid", "") });

    EXPECT_EQ (listNames (*m), (juce::StringArray { "Mid", "alpha", "Zulu", "Top", "apple", "Banana", "zed" }));
}

// The list sort is stable: two entries whose keys match ignoring case keep the order of the
// records passed in.
TEST_F (PresetCatalogue, EqualKeysKeepTheOrderTheyWereFoundIn)
{
    markMigrated();
    auto m = makeManager ({ factoryRecord ("f:first", "Same", "C"), factoryRecord ("f:second", "same", "C") });

    ASSERT_EQ (m->getEntries().size(), 2u);
    EXPECT_EQ (m->getEntries()[0].uuid, "f:first");
    EXPECT_EQ (m->getEntries()[1].uuid, "f:second");

    // The browse order breaks the case-insensitive tie case-sensitively: "Same" before "same".
    EXPECT_EQ (names (*m, m->getCycleOrder()), (juce::StringArray { "Same", "same" }));
}

// The list order ignores favourites: C in "Aaa" comes before B in "Zzz". The browse order moves
// favourites to the front of each source group without mixing the sources, so factory B comes
// before C and user Z before A.
TEST_F (PresetCatalogue, BrowseOrderPutsFavouritesFirstWithinEachSource)
{
    markMigrated();
    writeFile ("A.preset", presetDocumentText ("uuid=\"user-a\" name=\"A\""));
    writeFile ("Z.preset", presetDocumentText ("uuid=\"user-z\" name=\"Z\""));
    // One uuid per line, separated by CRLF; "factory-b" and "user-z" are marked.
    writeFile (".favourites", "user-z\r\nfactory-b");

    auto m = makeManager ({ factoryRecord ("factory-c", "C", "Aaa"), factoryRecord ("factory-b", "B", "Zzz") });

    EXPECT_EQ (listNames (*m), (juce::StringArray { "C", "B", "A", "Z" }));
    EXPECT_EQ (names (*m, m->getCycleOrder()), (juce::StringArray { "B", "C", "Z", "A" }));
    // getCycleUuids follows the same order as getCycleOrder, given as uuids instead of indices.
    EXPECT_EQ (m->getCycleUuids(), (juce::StringArray { "factory-b", "factory-c", "user-z", "user-a" }));
}

// As the cases show, category and tags are matched case-sensitively, every tag in the filter must
// be present, and source must be exactly "factory" or "user". An unknown source matches nothing
// instead of being ignored.
TEST (PresetFilterTest, PassesFilterCases)
{
    // No source is set here; the "factory" case passing shows that a default PresetEntry counts as
    // a factory entry.
    obrun::PresetEntry factoryFav;
    factoryFav.category = "Bass";
    factoryFav.tags = { "kick", "deep" };
    factoryFav.favorite = true;

    obrun::PresetEntry user;
    user.source = obrun::PresetEntry::userSource;
    user.category = "bass";

    struct Case
    {
        const char* what;
        obrun::PresetFilter filter;
        bool factoryPasses, userPasses;
    };

    // Builds a filter from its four fields. The all-default filter ("default" case) lets every
    // entry through.
    auto make = [] (bool fav, const char* cat, const char* source, juce::StringArray tags)
    {
        obrun::PresetFilter f;
        f.fav = fav;
        f.cat = cat;
        f.source = source;
        f.tags = tags;
        return f;
    };

    const Case cases[] = {
        { "default",             make (false, "", "", {}),                 true,  true },
        { "favourites",          make (true, "", "", {}),                  true,  false },
        { "category exact",      make (false, "Bass", "", {}),             true,  false },
        { "category other case", make (false, "bass", "", {}),             false, true },
        { "one tag",             make (false, "", "", { "kick" }),         true,  false },
        { "all tags",            make (false, "", "", { "kick", "deep" }), true,  false },
        { "tag other case",      make (false, "", "", { "Kick" }),         false, false },
        { "missing tag",         make (false, "", "", { "kick", "x" }),    false, false },
        { "factory",             make (false, "", "factory", {}),          true,  false },
        { "user",                make (false, "", "user", {}),             false, true },
        { "unknown source",      make (false, "", "Factory", {}),          false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (obrun::passesFilter (factoryFav, c.filter), c.factoryPasses) << c.what;
        EXPECT_EQ (obrun::passesFilter (user, c.filter), c.userPasses) << c.what;
    }
}

// The cycle is the browse order restricted by the filter, while getCycleOrder always keeps all
// five entries. Favourites f-b and f-d pass the factory filter; user-u is a favourite but has the
// wrong source.
TEST_F (PresetCatalogue, CycleFollowsFilterAndCurrentPreset)
{
    markMigrated();
    writeFile ("U.preset", presetDocumentText ("uuid=\"user-u\" name=\"U\""));
    writeFile (".favourites", "f-b\r\nf-d\r\nuser-u");

    auto m = makeManager ({ factoryRecord ("f-a", "A", "X"), factoryRecord ("f-b", "B", "X"),
                            factoryRecord ("f-c", "C", "Y"), factoryRecord ("f-d", "D", "Y") });

    obrun::PresetFilter filter;
    filter.fav = true;
    filter.source = "factory";
    m->setFilter (filter);   // on the message thread: applied before it returns

    EXPECT_EQ (m->getFilter(), filter);
    EXPECT_EQ (m->getCycleUuids(), (juce::StringArray { "f-b", "f-d" }));
    EXPECT_EQ (m->getCycleOrder().size(), 5u) << "the browse order still holds every entry";

    // cycleIndexOfCurrent is a position within the filtered cycle, so f-d gives 1. A current
    // preset outside the filter gives -1, even though getCurrentIndex still finds it in the full
    // list.
    EXPECT_EQ (m->cycleIndexOfCurrent(), -1) << "no current preset";
    m->setCurrentPreset ("f-d");
    EXPECT_EQ (m->cycleIndexOfCurrent(), 1);
    m->setCurrentPreset ("f-a");
    EXPECT_GE (m->getCurrentIndex(), 0);
    EXPECT_EQ (m->cycleIndexOfCurrent(), -1) << "current preset filtered out";

    filter = {};
    // Source is compared exactly, so "Factory" matches no entry and the cycle becomes empty.
    filter.source = "Factory";
    m->setFilter (filter);
    EXPECT_TRUE (m->getCycle().empty());
    EXPECT_EQ (m->getCycleOrder().size(), 5u);
}

// The current preset is held by uuid, and its index is looked up again after each rescan. The new
// user file A.preset sorts before M.preset, so M moves from index 1 to 2. After its file is
// deleted, the uuid stays and the index becomes -1.
TEST_F (PresetCatalogue, CurrentPresetIsFoundAgainByUuidAfterRescan)
{
    markMigrated();
    writeFile ("M.preset", presetDocumentText ("uuid=\"user-m\" name=\"M\""));
    auto m = makeManager ({ factoryRecord ("f-a", "A", "X") });

    m->setCurrentPreset ("user-m");
    EXPECT_EQ (m->getCurrentIndex(), 1);
    EXPECT_EQ (m->getCurrentName(), "M");

    writeFile ("A.preset", presetDocumentText ("uuid=\"user-a\" name=\"A\""));
    m->rescan();
    EXPECT_EQ (m->getCurrentUuid(), "user-m");
    EXPECT_EQ (m->getCurrentIndex(), 2);

    folder().getChildFile ("M.preset").deleteFile();
    m->rescan();
    EXPECT_EQ (m->getCurrentUuid(), "user-m");
    EXPECT_EQ (m->getCurrentIndex(), -1);

    // An unknown uuid is accepted as current; it has no index and an empty name.
    m->setCurrentPreset ("nowhere");
    EXPECT_EQ (m->getCurrentUuid(), "nowhere");
    EXPECT_TRUE (m->getCurrentName().isEmpty());
}

// Both files are listed, and indexOfUuid returns the first in list order. A/One sorts before B/Two
// even though it was written second. Uuids are compared case-sensitively, and an empty uuid
// matches nothing.
TEST_F (PresetCatalogue, DuplicateUuidsGiveTwoEntriesAndLookupsFindTheFirst)
{
    markMigrated();
    writeFile ("B/Two.preset", presetDocumentText ("uuid=\"dup\" name=\"Two\""));
    writeFile ("A/One.preset", presetDocumentText ("uuid=\"dup\" name=\"One\""));

    auto m = makeManager();
    ASSERT_EQ (m->getEntries().size(), 2u);
    EXPECT_EQ (m->getEntries()[(size_t) m->indexOfUuid ("dup")].name, "One");
    EXPECT_EQ (m->indexOfUuid (""), -1);
    EXPECT_EQ (m->indexOfUuid ("DUP"), -1);
}

// Each signature line is a relative path, the modification time in milliseconds and the size,
// separated by "|", with lines joined by "\n". .favourites is listed even when it does not exist,
// as "|0|0".
TEST_F (PresetCatalogue, SignatureListsFilesAndFavouritesWithMillisecondTimes)
{
    markMigrated();
    auto m = makeManager();
    EXPECT_EQ (m->computeFolderSignature(), ".favourites|0|0");

    const auto f = writeFile ("Bass/Deep.preset", bareStateText());
    setModificationTimeMs (f, 1700000000123);
    const auto first = m->computeFolderSignature();
    EXPECT_EQ (first, ".favourites|0|0\nBass/Deep.preset|1700000000123|" + juce::String (f.getSize()));

    // A second save within the same second must still be seen.
    setModificationTimeMs (f, 1700000000456);
    EXPECT_NE (m->computeFolderSignature(), first);
}

// refreshIfFolderChanged compares the stored signature with a freshly computed one and rescans
// only when they differ. Right after construction both are equal, so nothing happens.
TEST_F (PresetCatalogue, RefreshRescansOnlyWhenTheFolderChanged)
{
    markMigrated();
    auto m = makeManager();
    EXPECT_TRUE (m->getEntries().empty());
    EXPECT_EQ (m->getFolderSignature(), m->computeFolderSignature());

    m->refreshIfFolderChanged();
    EXPECT_TRUE (m->getEntries().empty());

    const auto f = writeFile ("New.preset", presetDocumentText ("uuid=\"new\" name=\"Old\""));
    // A fixed time so the same time can be set again below after the content changes.
    setModificationTimeMs (f, 1700000000000);
    m->refreshIfFolderChanged();
    ASSERT_EQ (m->getEntries().size(), 1u);
    EXPECT_EQ (m->getEntries()[0].name, "Old");
    EXPECT_FALSE (m->getEntries()[0].favorite);

    // Only names, times and sizes are compared: a change that keeps all three goes unseen
    // until the next rescan.
    writeFile ("New.preset", presetDocumentText ("uuid=\"new\" name=\"Odd\""));
    // The same time and the same size ("Old" and "Odd" have equal length) leave the signature as
    // it was.
    setModificationTimeMs (f, 1700000000000);
    m->refreshIfFolderChanged();
    EXPECT_EQ (m->getEntries()[0].name, "Old");
    m->rescan();
    EXPECT_EQ (m->getEntries()[0].name, "Odd");

    // Another instance marks it as favourite: the touched file changes the signature, and the
    // favourites are read again.
    writeFile (".favourites", "new");
    m->refreshIfFolderChanged();
    EXPECT_TRUE (m->getEntries()[0].favorite);
    // After the refresh, the stored signature is brought up to date as well.
    EXPECT_EQ (m->getFolderSignature(), m->computeFolderSignature());
}

// Links are followed, but each real folder is walked only once. Absolute, relative and self links
// back into the tree therefore end, and x.preset is listed a single time. A link leading out of
// the folder is followed, and its files take the link's name as their category. The looping link
// never shows up in the signature.
TEST_F (PresetCatalogue, LinkCyclesDoNotHangTheScanAndFilesAreListedOnce)
{
    markMigrated();
    writeFile ("A/x.preset", presetDocumentText ("name=\"X\""));
    link ("A/loop", folder().getFullPathName());      // absolute link back to the top
    link ("A/B/up", "../..");                           // relative link back to the top
    link ("A/B/self", ".");                             // link to its own folder

    const auto elsewhere = TestEnvironment::getHome().getChildFile ("shared-presets");
    // Starts from an empty folder outside the fixture, in case an earlier run left it behind.
    elsewhere.deleteRecursively();
    elsewhere.createDirectory();
    elsewhere.getChildFile ("Y.preset").replaceWithText (presetDocumentText ("name=\"Y\""));
    link ("Linked", elsewhere.getFullPathName());       // a link out of the folder is followed

    auto m = makeManager();

    EXPECT_EQ (listNames (*m), (juce::StringArray { "X", "Y" }));
    const auto* y = find (*m, "user:Linked/Y.preset");
    ASSERT_NE (y, nullptr);
    EXPECT_EQ (y->category, "Linked");
    EXPECT_EQ (m->computeFolderSignature().indexOf ("loop"), -1);

    // This folder lies outside the fixture's folder, so the fixture would not remove it.
    elsewhere.deleteRecursively();
}

// A dot-prefixed .tmp file with the same uuid is not listed. After a later successful save to the
// target, exactly one entry remains, and it points at the target.
TEST_F (PresetCatalogue, TemporaryFilesFromAnInterruptedSaveAreNotListed)
{
    markMigrated();
    const auto target = writeFile ("Kick.preset", presetDocumentText ("uuid=\"k\" name=\"Kick\""));

    // What a save that died after writing its temporary file leaves behind.
    writeFile (".Kick.preset.1a2b3c4d.tmp", presetDocumentText ("uuid=\"k\" name=\"Kick\""));

    obrun::PresetInfo info;
    info.name = "Kick";
    ASSERT_TRUE (obrun::writePresetFile (*obrun::buildPresetXml (info, std::make_unique<juce::XmlElement> ("PARAMS")),
                                         target));

    auto m = makeManager();
    ASSERT_EQ (m->getEntries().size(), 1u);
    EXPECT_EQ (m->getEntries()[0].file, target);
}
