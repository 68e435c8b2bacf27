#include "FileAccess.h"
#include "PresetOperationsSupport.h"
#include "UiSettings.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>

using namespace presettest;

namespace
{
    /** Every rename fails, as on a network or user-space mount that cannot rename over a file. */
    struct RenameFails
    {
        RenameFails()    { obrun::fileAccessTesting::rename = [] (const char*, const char*) { errno = EXDEV; return -1; }; }
        ~RenameFails()   { obrun::fileAccessTesting::rename = ::rename; }
    };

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
        clearProductFolder();
        markMigrated();

        // A preset that is still read, and one that was listed and then became unreadable: a
        // rename rewrites the first under its new name and moves the second as it is.
        writeFile ("Mine.preset", userPresetText ("u-mine", "Mine", 0.3f));
        writeFile ("Odd.preset", userPresetText ("u-odd", "Odd", 0.3f));
        writeFile (".favourites", "u-odd");
        row.arrange();
        const auto m = makeManager();
        writeFile ("Odd.preset", "garbage");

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
