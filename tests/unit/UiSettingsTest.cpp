#include "UiSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
    class UiSettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override      { makerFolder().deleteRecursively(); makerFolder().deleteFile(); }
        void TearDown() override   { makerFolder().deleteRecursively(); makerFolder().deleteFile(); }

        static juce::File makerFolder()    { return uiSettingsFile().getParentDirectory().getParentDirectory(); }

        static juce::String fileText()     { return uiSettingsFile().loadFileAsString(); }

        static juce::StringArray keysInFileOrder()
        {
            juce::StringArray keys;

            const auto parsed = juce::JSON::parse (fileText());

            if (auto* object = parsed.getDynamicObject())
                for (const auto& p : object->getProperties())
                    keys.add (p.name.toString());

            return keys;
        }

        static bool hasOnlyCrLfLineEnds (const juce::String& text)
        {
            for (int i = 0; i < text.length(); ++i)
                if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                    return false;

            return text.contains ("\r\n");
        }

        /** Files in the settings folder, hidden temporary ones included. */
        static int filesInFolder()
        {
            return uiSettingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles);
        }
    };
}

TEST_F (UiSettingsTest, LivesInTheMakerAndProductFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("OBRUN/Drumvane Vove/ui-settings.json");
    EXPECT_EQ (uiSettingsFile(), expected);
}

TEST_F (UiSettingsTest, RoundTripWithCrLfAndKeyOrderKept)
{
    EXPECT_TRUE (loadUiSettings().getDynamicObject() != nullptr);
    EXPECT_FALSE (uiSettingsFile().exists()) << "reading never creates the file";

    ASSERT_TRUE (writeUiSetting ("theme", "white"));
    ASSERT_TRUE (writeUiSetting ("uiScale", 1.3));
    ASSERT_TRUE (writeUiSetting ("presetAuthor", juce::String::fromUTF8 ("Ana \"B\" \xc3\xa9")));
    ASSERT_TRUE (writeUiSetting ("theme", "dark"));   // replaced in place

    const auto settings = loadUiSettings();
    EXPECT_EQ (settings["theme"].toString(), "dark");
    EXPECT_DOUBLE_EQ ((double) settings["uiScale"], 1.3);
    EXPECT_EQ (settings["presetAuthor"].toString(), juce::String::fromUTF8 ("Ana \"B\" \xc3\xa9"));

    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme", "uiScale", "presetAuthor" }));
    EXPECT_TRUE (hasOnlyCrLfLineEnds (fileText())) << fileText();
    EXPECT_EQ (filesInFolder(), 1) << "only the settings file itself";
}

TEST_F (UiSettingsTest, HandWrittenLfFileIsRewrittenWithCrLfKeepingUnknownKeys)
{
    uiSettingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (uiSettingsFile().replaceWithText ("{\n  \"myOwnKey\": [1, 2],\n  \"accent\": \"sunset\"\n}\n", false, false, "\n"));
    ASSERT_FALSE (fileText().contains ("\r"));

    ASSERT_TRUE (writeUiSetting ("contrast", "high"));

    EXPECT_TRUE (hasOnlyCrLfLineEnds (fileText())) << fileText();
    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "myOwnKey", "accent", "contrast" }));
    EXPECT_EQ (loadUiSettings()["myOwnKey"].size(), 2);
}

TEST_F (UiSettingsTest, UnusableContentLoadsAsAnEmptyObjectAndIsReplacedOnWrite)
{
    // The last two would overflow the parser's stack or its integer: refused before parsing.
    const juce::String contents[] { "[1, 2, 3]", "\"text\"", "42", "{ broken", "", "null",
                                    "{\"a\":" + juce::String::repeatedString ("[", 16000),
                                    "{\"editorW\": 123456789012345678901234}" };

    for (const auto& content : contents)
    {
        SCOPED_TRACE (content.substring (0, 40));
        uiSettingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (uiSettingsFile().replaceWithText (content));

        const auto loaded = loadUiSettings();
        ASSERT_NE (loaded.getDynamicObject(), nullptr);
        EXPECT_EQ (loaded.getDynamicObject()->getProperties().size(), 0);

        ASSERT_TRUE (writeUiSetting ("theme", "white"));
        EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme" }));
    }

    // A folder where the file belongs reads as empty settings, and cannot be written over.
    uiSettingsFile().deleteFile();
    ASSERT_TRUE (uiSettingsFile().createDirectory());
    EXPECT_EQ (loadUiSettings().getDynamicObject()->getProperties().size(), 0);
    EXPECT_FALSE (writeUiSetting ("theme", "white"));
    EXPECT_TRUE (uiSettingsFile().isDirectory());
}

TEST_F (UiSettingsTest, EditorSizeIsWrittenOnlyWhenItChanged)
{
    ASSERT_TRUE (writeUiSetting ("theme", "white"));
    ASSERT_TRUE (storeEditorSize (1200, 700));
    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme", "editorW", "editorH" }));
    EXPECT_TRUE (loadUiSettings()["editorW"].isInt());

    const auto old = juce::Time (2001, 0, 1, 0, 0);
    ASSERT_TRUE (uiSettingsFile().setLastModificationTime (old));

    EXPECT_TRUE (storeEditorSize (1200, 700));
    EXPECT_EQ (uiSettingsFile().getLastModificationTime(), old) << "the same size must not rewrite the file";

    EXPECT_TRUE (storeEditorSize (1200, 701));
    EXPECT_NE (uiSettingsFile().getLastModificationTime(), old);
    EXPECT_EQ ((int) loadUiSettings()["editorH"], 701);
    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme", "editorW", "editorH" }));
}

TEST_F (UiSettingsTest, FailedWritesKeepTheOldFile)
{
    ASSERT_TRUE (writeUiSetting ("theme", "white"));
    const auto before = fileText();

    // A file size limit cuts the write short; the old file must survive it whole.
    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    const bool written = writeUiSetting ("presetAuthor", juce::String::repeatedString ("x", 4000));

    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (written);
    EXPECT_EQ (fileText(), before);
    EXPECT_EQ (filesInFolder(), 1) << "the cut temporary file is removed";

    // A file standing where the maker folder belongs: nothing can be created, nothing breaks.
    makerFolder().deleteRecursively();
    ASSERT_TRUE (makerFolder().replaceWithText ("in the way"));
    EXPECT_FALSE (writeUiSetting ("theme", "dark"));
    EXPECT_FALSE (storeEditorSize (500, 500));
    EXPECT_EQ (loadUiSettings().getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ (makerFolder().loadFileAsString(), "in the way");
}

TEST_F (UiSettingsTest, WritersFromManyInstancesLoseNoKey)
{
    std::vector<std::thread> writers;

    for (int t = 0; t < 6; ++t)
        writers.emplace_back ([t]
        {
            for (int k = 0; k < 5; ++k)
                writeUiSetting ("key" + juce::String (t) + "_" + juce::String (k), t * 10 + k);
        });

    for (auto& w : writers)
        w.join();

    const auto settings = loadUiSettings();

    for (int t = 0; t < 6; ++t)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ ((int) settings.getProperty ("key" + juce::String (t) + "_" + juce::String (k), {}), t * 10 + k);
}
