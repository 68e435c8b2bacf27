#include "FileAccess.h"
#include "PresetOperationsSupport.h"
#include "UiSettings.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;

namespace
{
    /** Every rename fails, as on a network or user-space mount that cannot rename over a file. */
    struct RenameFails
    {
        RenameFails()    { obrun::fileAccessTesting::rename = [] (const char*, const char*) { errno = EXDEV; return -1; }; }
        ~RenameFails()   { obrun::fileAccessTesting::rename = ::rename; }
    };

    /** No folder can be synced (an I/O error), so a rename is never known to be durable. */
    struct FolderSyncFails
    {
        FolderSyncFails()    { obrun::fileAccessTesting::syncFolder = [] (int) { errno = EIO; return -1; }; }
        ~FolderSyncFails()   { obrun::fileAccessTesting::syncFolder = ::fsync; }
    };

    /** The process's file mode creation mask while it lives. */
    struct UmaskSet
    {
        explicit UmaskSet (mode_t mask) : saved (::umask (mask)) {}
        ~UmaskSet()   { ::umask (saved); }
        const mode_t saved;
    };

    mode_t permissionBitsOf (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : (mode_t) 0;
    }

    /** The presets folder beside the settings file, both starting empty. */
    class FileReplace : public PresetFolderFixture
    {
    protected:
        void SetUp() override      { clearProductFolder(); }
        void TearDown() override   { clearProductFolder(); }

        /** Removes the presets and the settings with whatever was kept beside them. */
        static void clearProductFolder()
        {
            uiSettingsFile().getParentDirectory().deleteRecursively (false);
            ASSERT_FALSE (uiSettingsFile().getParentDirectory().exists());
        }

        /** A fresh product folder with a preset that is still read ("Mine", u-mine) and one
            ("Odd", u-odd, a favourite) that a manager made afterwards lists but can no longer
            read: a rename rewrites the first under its new name and moves the second as it is.
            `arrange` runs before the manager is made. */
        std::unique_ptr<obrun::PresetManager> managerOverTwoPresets (const std::function<void()>& arrange = {})
        {
            clearProductFolder();
            markMigrated();
            writeFile ("Mine.preset", userPresetText ("u-mine", "Mine", 0.3f));
            writeFile ("Odd.preset", userPresetText ("u-odd", "Odd", 0.3f));
            writeFile (".favourites", "u-odd");

            if (arrange != nullptr)
                arrange();

            auto m = makeManager();
            writeFile ("Odd.preset", "garbage");
            return m;
        }

        /** Every file below the product folder (presets, favourites, settings, hidden
            temporaries) with its bytes. */
        static std::map<juce::String, juce::MemoryBlock> everyFile()
        {
            const auto product = uiSettingsFile().getParentDirectory();
            std::map<juce::String, juce::MemoryBlock> files;

            for (const auto& f : product.findChildFiles (juce::File::findFiles, true, "*"))
                f.loadFileAsData (files[f.getRelativePathFrom (product)]);

            return files;
        }

        static std::string namesOf (const std::map<juce::String, juce::MemoryBlock>& files)
        {
            juce::StringArray names;

            for (const auto& f : files)
                names.add (f.first);

            return names.joinIntoString (", ").toStdString();
        }
    };
}

TEST_F (FileReplace, ARenameThatFailsLeavesEveryFileAsItWasAndReportsFailure)
{
    const auto settings = uiSettingsFile();
    const auto writeSettings = [&settings] (const juce::String& text) { ASSERT_TRUE (settings.replaceWithText (text)); };

    struct Row
    {
        const char* what;
        std::function<void()> arrange;   // beyond the presets and favourites every row has
        std::function<bool (obrun::PresetManager&)> act;
    };

    const Row rows[] {
        { "saving over a preset",          [] {},
                                           [] (auto& m) { return m.saveUserPreset ("Mine", {}, { "new" }, "Longer than it was.", "Me").wasOk(); } },
        { "marking a favourite",           [] {},
                                           [] (auto& m) { return m.setFavourite ("u-mine", true); } },
        { "storing a setting",             [&] { writeSettings (R"({"theme": "white", "accent": "ocean"})"); },
                                           [] (auto&) { return writeUiSetting ("theme", "dark") == UiSettingWrite::stored; } },
        { "storing the editor size",       [&] { writeSettings (R"({"editorW": 1200, "editorH": 700})"); },
                                           [] (auto&) { return storeEditorSize (1300, 800); } },
        { "storing over damaged settings", [&] { writeSettings ("{ broken"); },
                                           [] (auto&) { return writeUiSetting ("theme", "dark") == UiSettingWrite::stored; } },
        { "renaming a preset",             [] {},
                                           [] (auto& m) { return m.renameUserPreset ("u-mine", "Yours"); } },
        { "renaming an unreadable one",    [] {},
                                           [] (auto& m) { return m.renameUserPreset ("u-odd", "Even"); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto m = managerOverTwoPresets (row.arrange);

        const auto before = everyFile();
        bool reported = true;

        {
            const RenameFails renameFails;
            reported = row.act (*m);
        }

        EXPECT_FALSE (reported);

        // Byte for byte, nothing added (no temporary, no second name) and nothing removed.
        const auto after = everyFile();
        EXPECT_EQ (namesOf (after), namesOf (before));
        EXPECT_TRUE (after == before) << "a file's content changed";

        // With renames working again, the same call goes through.
        EXPECT_TRUE (row.act (*m));
    }
}

TEST_F (FileReplace, AFolderThatCannotBeSyncedOnceTheNewFileIsInPlaceLeavesTheWriteDone)
{
    const auto product = uiSettingsFile().getParentDirectory();
    const auto preset = [] (const char* fileName) { return folder().getChildFile (fileName); };
    const auto favourites = folder().getChildFile (".favourites");
    const juce::String description = "Saved while no folder could be synced.";

    struct Row
    {
        const char* what;
        std::function<bool (obrun::PresetManager&)> act;
        juce::File written;         // holds the new content afterwards
        juce::String newContent;    // a part of it
        juce::File gone;            // the name a rename leaves, if any
    };

    const Row rows[] {
        { "saving over a preset",       [&] (auto& m) { return m.saveUserPreset ("Mine", {}, {}, description, "Me").wasOk(); },
                                        preset ("Mine.preset"), description, {} },
        { "saving as a new preset",     [&] (auto& m) { return m.saveUserPreset ("Other", {}, {}, description, "Me").wasOk(); },
                                        preset ("Other.preset"), description, {} },
        { "marking a favourite",        [] (auto& m) { return m.setFavourite ("u-mine", true); },
                                        favourites, "u-mine", {} },
        { "storing a setting",          [] (auto&) { return writeUiSetting ("theme", "dark") == UiSettingWrite::stored; },
                                        uiSettingsFile(), "\"dark\"", {} },
        { "storing the editor size",    [] (auto&) { return storeEditorSize (1300, 800); },
                                        uiSettingsFile(), "1300", {} },
        { "renaming a preset",          [] (auto& m) { return m.renameUserPreset ("u-mine", "Yours"); },
                                        preset ("Yours.preset"), "name=\"Yours\"", preset ("Mine.preset") },
        { "renaming an unreadable one", [] (auto& m) { return m.renameUserPreset ("u-odd", "Even"); },
                                        preset ("Even.preset"), "garbage", preset ("Odd.preset") },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto m = managerOverTwoPresets ([]
        {
            ASSERT_TRUE (uiSettingsFile().replaceWithText (R"({"theme": "white", "editorW": 1200, "editorH": 700})"));
        });

        auto expected = everyFile();
        bool reported = false;

        {
            const FolderSyncFails syncFails;
            reported = row.act (*m);
        }

        EXPECT_TRUE (reported) << "the new file is in place";
        EXPECT_TRUE (row.written.loadFileAsString().contains (row.newContent)) << row.written.loadFileAsString();

        // The one file written, under its name; a rename's old name gone; no temporary left.
        expected.erase (row.gone.getRelativePathFrom (product));
        expected[row.written.getRelativePathFrom (product)];
        EXPECT_EQ (namesOf (everyFile()), namesOf (expected));
    }
}

TEST_F (FileReplace, AReplacedFileKeepsItsPermissionBitsAndANewOneGetsTheUsualMode)
{
    const auto favourites = folder().getChildFile (".favourites");
    const auto elsewhere = folder().getChildFile ("elsewhere");

    struct Row
    {
        const char* what;
        juce::File file;
        std::function<void()> arrange;   // makes the file that is replaced
        std::function<bool (obrun::PresetManager&)> act;
        bool throughLink = false;
        juce::File renamedFrom {};       // the file whose bits the new one must keep
    };

    const Row rows[] {
        { "a preset",                 folder().getChildFile ("Mine.preset"),
                                      [] { writeFile ("Mine.preset", userPresetText ("u-mine", "Mine", 0.3f)); },
                                      [] (auto& m) { return m.saveUserPreset ("Mine", {}, {}, "Saved again.", "Me").wasOk(); } },
        { "the favourites",           favourites,
                                      [] { writeFile (".favourites", "u-odd"); },
                                      [] (auto& m) { return m.setFavourite ("u-mine", true); } },
        { "the settings",             uiSettingsFile(),
                                      [] { ASSERT_TRUE (uiSettingsFile().replaceWithText (R"({"theme": "white"})")); },
                                      [] (auto&) { return writeUiSetting ("theme", "dark") == UiSettingWrite::stored; } },

        // The link is replaced by the file, which takes the mode of the file the link led to.
        { "favourites through a link", favourites,
                                      [&] { writeFile ("elsewhere", "u-odd");
                                            ASSERT_EQ (::symlink ("elsewhere", favourites.getFullPathName().toRawUTF8()), 0); },
                                      [] (auto& m) { return m.setFavourite ("u-mine", true); }, true },

        // Written anew under its new name, from the old file's content and with its bits.
        { "a renamed preset",         folder().getChildFile ("Yours.preset"),
                                      [] { writeFile ("Mine.preset", userPresetText ("u-mine", "Mine", 0.3f)); },
                                      [] (auto& m) { return m.renameUserPreset ("u-mine", "Yours"); }, false,
                                      folder().getChildFile ("Mine.preset") },
    };

    // Each old mode has bits the mask takes off the new file as it is made, so only setting the
    // bits on the open file gives them back. A new file (mode 0) gets "0666 less the mask",
    // which this mask tells from a fixed mode.
    const struct { mode_t mode, mask, expected; } modes[] {
        { 0640, 077, 0640 },   // made 0600
        { 0664, 022, 0664 },   // made 0644
        { 0,    002, 0664 },
    };

    for (const auto& row : rows)
    {
        for (const auto [mode, maskBits, expectedMode] : modes)
        {
            if (mode == 0 && (row.throughLink || row.renamedFrom != juce::File()))
                continue;

            SCOPED_TRACE (row.what);
            SCOPED_TRACE (mode == 0 ? juce::String ("a new file") : juce::String::formatted ("mode %04o", (unsigned) mode));
            SCOPED_TRACE (juce::String::formatted ("umask %03o", (unsigned) maskBits));
            const UmaskSet mask (maskBits);
            clearProductFolder();
            markMigrated();

            if (mode != 0)
            {
                row.arrange();
                ASSERT_FALSE (testing::Test::HasFatalFailure());
                const auto modeHolder = row.throughLink ? elsewhere
                                      : row.renamedFrom != juce::File() ? row.renamedFrom : row.file;
                ASSERT_EQ (::chmod (modeHolder.getFullPathName().toRawUTF8(), mode), 0);
            }

            const auto m = makeManager();
            ASSERT_TRUE (row.act (*m));

            EXPECT_FALSE (row.file.isSymbolicLink());
            EXPECT_EQ (permissionBitsOf (row.file), expectedMode);
        }
    }
}
