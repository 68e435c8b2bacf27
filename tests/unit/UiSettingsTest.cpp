/*
 * Tests the settings store that keeps the editor's UI settings in one JSON file. Each case starts
 * with no settings file, because the fixture removes the maker folder before and after it. The
 * helpers read the file straight from disk rather than through loadUiSettings, so the tests see
 * exactly what was written. Small RAII obstacle classes set up a failure in their constructor and
 * undo it in their destructor. A case holds one of them only around the calls under test, and
 * checks the file once the obstacle is gone.
 */
#include "FileAccess.h"
#include "GuardedJsonReader.h"
#include "PresetKitConfig.h"
#include "UiSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
    // The helpers are static and take their path from uiSettingsFile() on each call, so they
    // always look at the current location of the file.
    class UiSettingsTest : public ::testing::Test
    {
    protected:
        // Both calls are needed because the maker path may hold a folder or, after
        // FailedWritesKeepTheOldFile, a plain file that stands in its way.
        void SetUp() override      { makerFolder().deleteRecursively(); makerFolder().deleteFile(); }
        void TearDown() override   { makerFolder().deleteRecursively(); makerFolder().deleteFile(); }

        // Two levels up from the settings file: past the product folder to the maker folder.
        // Deleting it also removes the product folder and anything else under it.
        static juce::File makerFolder()    { return uiSettingsFile().getParentDirectory().getParentDirectory(); }

        static juce::String fileText()     { return uiSettingsFile().loadFileAsString(); }

        static juce::StringArray keysInFileOrder()
        {
            juce::StringArray keys;

            // A file that does not parse, or whose top level is not an object, gives an empty
            // list.
            const auto parsed = juce::JSON::parse (fileText());

            // Properties come back in the order the object stored them, which is the order the
            // parser met them in the file, so the list shows the key order on disk.
            if (auto* object = parsed.getDynamicObject())
                for (const auto& p : object->getProperties())
                    keys.add (p.name.toString());

            return keys;
        }

        // Every LF must follow a CR, and an LF at index 0 fails at once.
        static bool hasOnlyCrLfLineEnds (const juce::String& text)
        {
            for (int i = 0; i < text.length(); ++i)
                if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                    return false;

            // Requiring at least one CRLF rejects text with no line ends at all, such as "{}" on
            // one line, which would otherwise pass the loop.
            return text.contains ("\r\n");
        }

        /** Files in the settings folder, hidden temporary ones included. */
        static int filesInFolder()
        {
            // Files only, so a folder in the settings folder is not counted.
            return uiSettingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles);
        }

        /** Hidden files in the settings folder: temporary files a write left behind. */
        static int temporariesLeft()
        {
            // The wildcard ".*" matches names that begin with a dot.
            return uiSettingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size();
        }

        /** Device and inode tell the very entry that was moved from a copy of it; the mode tells a
            link moved as a link from one followed. */
        static std::tuple<dev_t, ino_t, mode_t> identityOf (const juce::File& f)
        {
            // lstat does not follow links, so a link is identified as itself and not as its
            // target.
            struct stat info {};
            // A failed lstat gives all zeros, so two missing entries compare equal.
            return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? std::make_tuple (info.st_dev, info.st_ino, info.st_mode)
                                                                         : std::make_tuple ((dev_t) 0, (ino_t) 0, (mode_t) 0);
        }
    };

    /** Something that stands in the way of a settings write while it lives. */
    struct Obstacle
    {
        // The destructor is virtual so that a unique_ptr<Obstacle> runs the derived class's undo.
        virtual ~Obstacle() = default;
        // Tests assert this before they rely on the obstacle.
        bool inPlace = false;   // false when it could not be set up here
    };

    /** Every descriptor the process may open is taken, under a lowered limit (too many open
        files: a busy host, or one that leaks them). */
    class DescriptorsUsedUp : public Obstacle
    {
    public:
        // The soft limit is lowered to at most 256 so that the loop below ends after a few hundred
        // opens, and not after however many the host allows.
        DescriptorsUsedUp()
        {
            getrlimit (RLIMIT_NOFILE, &saved);
            auto lowered = saved;
            lowered.rlim_cur = std::min<rlim_t> (saved.rlim_cur, 256);
            setrlimit (RLIMIT_NOFILE, &lowered);
            // Reserving here means the vector need not grow while the last descriptors are being
            // taken. No more than 256 can be held under the lowered limit.
            held.reserve (256);

            // Opens /dev/null until the open fails.
            for (;;)
            {
                const auto fd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

                if (fd < 0)
                {
                    // Only EMFILE proves that the process limit was reached. Any other error
                    // leaves inPlace false.
                    inPlace = errno == EMFILE;
                    break;
                }

                held.push_back (fd);
            }
        }

        // Closes every descriptor before the old limit comes back.
        ~DescriptorsUsedUp() override
        {
            for (auto fd : held)
                ::close (fd);

            setrlimit (RLIMIT_NOFILE, &saved);
        }

    private:
        rlimit saved {};
        std::vector<int> held;
    };

    /** The file may not be read. Root reads it anyway, so then this thread looks at files as
        nobody, which also drops its right to override permissions. */
    class ReadPermissionTaken : public Obstacle
    {
    public:
        // Keeps the permission and special bits (07777 drops the file type) so that the destructor
        // can restore them, then removes every permission.
        explicit ReadPermissionTaken (const juce::File& f) : path (f.getFullPathName())
        {
            struct stat info {};
            ::stat (path.toRawUTF8(), &info);
            mode = info.st_mode & 07777;
            ::chmod (path.toRawUTF8(), 0);

            // setfsuid changes only the identity used for file checks, and only for the calling
            // thread, so the rest of the process keeps root.
            if (asRoot)
                setfsuid (65534);

            // A trial open shows whether reading is really refused. inPlace is set only when the
            // open fails with EACCES, and a descriptor that did open is closed.
            const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
            inPlace = fd < 0 && errno == EACCES;

            if (fd >= 0)
                ::close (fd);
        }

        // The file identity goes back to root first. As nobody, this thread could not chmod a file
        // that root owns.
        ~ReadPermissionTaken() override
        {
            if (asRoot)
                setfsuid (0);

            ::chmod (path.toRawUTF8(), mode);
        }

    private:
        juce::String path;
        mode_t mode = 0600;
        // Read once, at construction, so the destructor undoes exactly what the constructor did.
        const bool asRoot = ::geteuid() == 0;
    };

    /** Writes are cut short at 64 bytes (a file size limit, as a full disk or quota would). */
    class FileSizeLimited : public Obstacle
    {
    public:
        // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of
        // ending the process with the signal's default action.
        FileSizeLimited()
        {
            getrlimit (RLIMIT_FSIZE, &saved);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            auto small = saved;
            small.rlim_cur = 64;
            // Only the soft limit is lowered, to 64 bytes, and inPlace holds whether setrlimit
            // succeeded.
            inPlace = setrlimit (RLIMIT_FSIZE, &small) == 0;
        }

        // The limit is raised before the old handler returns, so no write can cross 64 bytes while
        // the default action is back.
        ~FileSizeLimited() override
        {
            setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit saved {};
        void (*previousHandler) (int) = nullptr;
    };

    /** The settings folder cannot be synced (an I/O error, or no descriptor left to open it). */
    class FolderSyncFails : public Obstacle
    {
    public:
        // Swaps the store's folder-sync hook for one that fails with EIO. The destructor puts
        // ::fsync back. Setting a hook cannot fail, so inPlace is always true.
        FolderSyncFails()             { obrun::fileAccessTesting::syncFolder = [] (int) { errno = EIO; return -1; }; inPlace = true; }
        ~FolderSyncFails() override   { obrun::fileAccessTesting::syncFolder = ::fsync; }
    };
}

// Checks the full path under the user application data folder, maker folder then product folder
// then file name.
TEST_F (UiSettingsTest, LivesInTheMakerAndProductFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("OBRUN/Drumvane Vove/ui-settings.json");
    EXPECT_EQ (uiSettingsFile(), expected);
}

TEST_F (UiSettingsTest, RoundTripWithCrLfAndKeyOrderKept)
{
    // Loading with no file present gives an empty object, not an undefined var, and creates
    // nothing.
    EXPECT_TRUE (loadUiSettings().getDynamicObject() != nullptr);
    EXPECT_FALSE (uiSettingsFile().exists()) << "reading never creates the file";

    // The later "theme" write must replace the value where it stands, so the key order stays
    // theme, uiScale, presetAuthor.
    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("theme", "white"));
    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("uiScale", 1.3));
    // The value holds quotes and a two-byte UTF-8 character, which the writer must escape or
    // encode so that they read back unchanged.
    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("presetAuthor", juce::String::fromUTF8 ("Ana \"B\" \xc3\xa9")));
    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("theme", "dark"));   // replaced in place

    const auto settings = loadUiSettings();
    EXPECT_EQ (settings["theme"].toString(), "dark");
    EXPECT_DOUBLE_EQ ((double) settings["uiScale"], 1.3);
    EXPECT_EQ (settings["presetAuthor"].toString(), juce::String::fromUTF8 ("Ana \"B\" \xc3\xa9"));

    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme", "uiScale", "presetAuthor" }));
    EXPECT_TRUE (hasOnlyCrLfLineEnds (fileText())) << fileText();
    // One file only: the write left no temporary file beside it.
    EXPECT_EQ (filesInFolder(), 1) << "only the settings file itself";
}

// A hand-written file with LF line ends and keys the store does not know. A single write must turn
// it into CRLF text with the unknown array still present and the new key added last.
TEST_F (UiSettingsTest, HandWrittenLfFileIsRewrittenWithCrLfKeepingUnknownKeys)
{
    uiSettingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (uiSettingsFile().replaceWithText ("{\n  \"myOwnKey\": [1, 2],\n  \"accent\": \"sunset\"\n}\n", false, false, "\n"));
    ASSERT_FALSE (fileText().contains ("\r"));

    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("contrast", "high"));

    EXPECT_TRUE (hasOnlyCrLfLineEnds (fileText())) << fileText();
    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "myOwnKey", "accent", "contrast" }));
    EXPECT_EQ (loadUiSettings()["myOwnKey"].size(), 2);
}

TEST_F (UiSettingsTest, AFileThatCannotBeReadIsKeptAsBadBeforeTheNextWrite)
{
    // nested(n) gives n opening brackets then n closing ones. Placed as a member value, it sits
    // one level deeper than n, because the enclosing object adds a level.
    const auto nested = [] (int levels)
    {
        return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
    };

    // members(n) gives "k0": 0 up to "k(n-1)": n-1. With "theme" also present, the object has
    // maxObjectMembers + 1 members.
    const auto members = [] (int count)
    {
        juce::StringArray list;

        for (int i = 0; i < count; ++i)
            list.add ("\"k" + juce::String (i) + "\": " + juce::String (i));

        return list.joinIntoString (", ");
    };

    struct Row
    {
        const char* what;
        juce::MemoryBlock content;
        bool keptAsBad;
        juce::StringArray keysAfterWrite;   // in file order
    };

    // The string's UTF-8 bytes, without a terminator.
    const auto bytes = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    // strlen keeps each byte as written, so \xfc stays a lone byte that is not valid UTF-8.
    const auto latin1 = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    // sizeof minus one keeps the embedded NULs and drops only the literal's own terminator.
    const auto raw = [] (const auto& literal) { return juce::MemoryBlock (literal, sizeof (literal) - 1); };
    // The padding alone is maxReadableFileBytes long, so the whole file is surely over the limit.
    const auto oversize = "{\"theme\": \"white\", \"pad\": \"" + juce::String::repeatedString ("x", (int) obrun::presetkit::maxReadableFileBytes) + "\"}";

    // The first four rows read whole, so the older copy stays untouched. Every other row must
    // leave the file's exact bytes in ui-settings.json.bad and keep only the keys it lists.
    const Row rows[] {
        // Read whole: the write keeps every setting and needs no copy.
        { "a 19-digit value",         bytes (R"({"theme": "white", "accent": "ocean", "presetAuthor": "Ana", "uiScale": 1000000000000000000})"),
                                      false, { "theme", "accent", "presetAuthor", "uiScale", "contrast" } },
        { "a 24-digit value",         bytes (R"({"theme": "white", "editorW": -123456789012345678901234.5})"),
                                      false, { "theme", "editorW", "contrast" } },
        { "white space after it",     bytes ("{\"theme\": \"white\"}\r\n\r\n \t"), false, { "theme", "contrast" } },
        { "UTF-16 with its mark",     raw ("\xff\xfe{\0\"\0t\0h\0e\0m\0e\0\"\0:\0 \0\"\0w\0h\0i\0t\0e\0\"\0}\0"),
                                      false, { "theme", "contrast" } },

        // Not read as it is: kept beside the new file.
        { "deep nesting",             bytes ("{\"theme\": \"white\", \"a\": " + nested (GuardedJsonReader::maxNesting) + "}"), true, { "contrast" } },
        { "too many members",         bytes ("{\"theme\": \"white\", " + members (GuardedJsonReader::maxObjectMembers) + "}"), true, { "contrast" } },
        { "oversize",                 bytes (oversize), true, { "contrast" } },
        { "a number beyond a double", bytes (R"({"theme": "white", "uiScale": 1e400})"), true, { "contrast" } },
        { "not JSON",                 bytes ("{ \"theme\": \"white\","), true, { "contrast" } },
        { "an array",                 bytes ("[1, 2, 3]"), true, { "contrast" } },
        { "empty",                    {}, true, { "contrast" } },
        { "a single-quoted value",    bytes ("{\"theme\": \"white\", \"a\": '\"', \"b\": " + nested (GuardedJsonReader::maxNesting + 1) + "}"),
                                      true, { "contrast" } },
        { "text after the object",    bytes (R"({"theme": "white"}{"editorW": 1500, "editorH": 800})"), true, { "contrast" } },
        // Read up to the NUL, where the text ends; what follows it is kept in the copy.
        { "text after a NUL",         raw ("{\"theme\": \"white\"}\0{\"editorW\": 1500}"), true, { "theme", "contrast" } },
        // Read with the one bad byte replaced, so the settings stay; the original is kept too.
        { "invalid UTF-8",            latin1 ("{\"theme\": \"white\", \"presetAuthor\": \"M\xfc" "ller\"}"),
                                      true, { "theme", "presetAuthor", "contrast" } },
    };

    const auto folder = uiSettingsFile().getParentDirectory();
    const auto bad = folder.getChildFile ("ui-settings.json.bad");
    const auto notes = folder.getChildFile ("notes.txt");

    // Each row starts from a fresh folder that holds a user file, which must survive, and an older
    // .bad copy, which must be replaced only when the file could not be read as it is.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (notes.replaceWithText ("the user's own"));
        ASSERT_TRUE (bad.replaceWithText ("an older copy"));
        // An empty row is made with create(), which gives a zero-length file.
        ASSERT_TRUE (row.content.isEmpty() ? uiSettingsFile().create().wasOk()
                                           : uiSettingsFile().replaceWithData (row.content.getData(), row.content.getSize()));

        // Every row must be written, whether or not the old file was readable.
        ASSERT_EQ (writeUiSetting ("contrast", "high"), UiSettingWrite::stored);

        EXPECT_EQ (keysInFileOrder(), row.keysAfterWrite);
        EXPECT_EQ (loadUiSettings()["contrast"].toString(), "high");

        juce::MemoryBlock kept;
        ASSERT_TRUE (bad.loadFileAsData (kept));

        // For rows kept as bad, the copy must be the earlier file byte for byte, with the same
        // size and the same contents.
        if (row.keptAsBad)
        {
            // Contents compared only when there are any: two empty blocks hold no data to compare.
            EXPECT_EQ (kept.getSize(), row.content.getSize()) << "the file as it was, replacing the older copy";
            EXPECT_TRUE (kept.getSize() != row.content.getSize() || kept.isEmpty() || kept == row.content)
                << "the file as it was, replacing the older copy";
        }
        else
            EXPECT_EQ (kept.toString(), "an older copy");

        EXPECT_EQ (notes.loadFileAsString(), "the user's own");
        // Three files: the settings, .bad and notes.txt. Nothing temporary is left.
        EXPECT_EQ (filesInFolder(), 3) << "the settings, the kept copy and the user's file; nothing left over";
    }

    // The 19-digit value reads back as the number it is, beside the settings it came with.
    uiSettingsFile().replaceWithText (R"({"theme": "white", "uiScale": 1000000000000000000})");
    // 10^18 reads back as the double 1.0e18, and the theme read beside it is still there.
    EXPECT_DOUBLE_EQ ((double) loadUiSettings()["uiScale"], 1.0e18);
    EXPECT_EQ (loadUiSettings()["theme"].toString(), "white");

}

TEST_F (UiSettingsTest, WhatCannotBeReadIsMovedAsideWholeOrNotAtAll)
{
    const auto folder = uiSettingsFile().getParentDirectory();
    const auto file = uiSettingsFile();
    const auto bad = folder.getChildFile ("ui-settings.json.bad");
    const auto elsewhere = folder.getChildFile ("elsewhere.json");
    // An ASSERT inside this lambda returns only from the lambda, so the loop must check for fatal
    // failures itself.
    const auto link = [&file] (const char* target) { ASSERT_EQ (::symlink (target, file.getFullPathName().toRawUTF8()), 0); };

    struct Row
    {
        const char* what;
        std::function<void()> arrange;   // puts something in the file's place; an older copy is already there
        UiSettingWrite result;
    };

    // The stored rows all put a non-regular entry where the file belongs. That entry itself, not
    // what it points to, must be renamed to .bad. The failed rows leave nothing that can be moved.
    const Row rows[] {
        { "a link to a damaged file",       [&] { ASSERT_TRUE (elsewhere.replaceWithText ("{ broken")); link ("elsewhere.json"); },
                                            UiSettingWrite::stored },
        { "a link that leads nowhere",      [&] { link ("missing.json"); },                   UiSettingWrite::stored },
        { "a link to a folder",             [&] { ASSERT_TRUE (elsewhere.getChildFile ("mine").create().wasOk()); link ("elsewhere.json"); },
                                            UiSettingWrite::stored },
        { "a pipe",                         [&] { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); },
                                            UiSettingWrite::stored },

        // Nothing can be moved: the file, the older copy and everything in them stay as they are.
        { "a folder",                       [&] { ASSERT_TRUE (file.getChildFile ("mine").create().wasOk()); },
                                            UiSettingWrite::failed },
        { "an older copy that is a folder", [&] { ASSERT_TRUE (file.replaceWithText ("{ broken"));
                                                   ASSERT_TRUE (bad.deleteFile());
                                                   ASSERT_TRUE (bad.getChildFile ("mine").create().wasOk()); },
                                            UiSettingWrite::failed },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (bad.replaceWithText ("an older copy"));
        row.arrange();
        // Stops the row here if arrange hit a failed ASSERT, which returned only from the lambda.
        ASSERT_FALSE (testing::Test::HasFatalFailure());

        // Both identities are taken before the write, to tell a rename from a copy or a rewrite.
        const auto fileBefore = identityOf (file);
        const auto badBefore = identityOf (bad);
        // Each arranged entry must load as no settings.
        EXPECT_EQ (loadUiSettings().getDynamicObject()->getProperties().size(), 0);

        EXPECT_EQ (writeUiSetting ("contrast", "high"), row.result);

        if (row.result == UiSettingWrite::stored)
        {
            // The rename keeps the device and inode, and for a link its mode too, so .bad now has
            // the identity the file had.
            EXPECT_EQ (identityOf (bad), fileBefore) << "moved as it was, in place of the older copy";
            // The new file must be a regular file, not a link that was written through.
            EXPECT_TRUE (obrun::isRegularFile (file) && ! file.isSymbolicLink());
            EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "contrast" }));
        }
        else
        {
            // On failure both entries keep their identity and their contents.
            EXPECT_EQ (identityOf (file), fileBefore);
            EXPECT_EQ (identityOf (bad), badBefore);
            EXPECT_TRUE (file.isDirectory() ? file.getChildFile ("mine").exists() : fileText() == "{ broken");
            EXPECT_TRUE (bad.isDirectory() ? bad.getChildFile ("mine").exists() : bad.loadFileAsString() == "an older copy");
        }

        // Whatever a link led to is left alone.
        EXPECT_TRUE (! elsewhere.exists() || elsewhere.isDirectory() || elsewhere.loadFileAsString() == "{ broken");
        EXPECT_TRUE (! elsewhere.isDirectory() || elsewhere.getChildFile ("mine").exists());
    }
}

TEST_F (UiSettingsTest, AFileThatCannotBeOpenedJustNowIsLeftAsItIsAndNothingIsWritten)
{
    const auto file = uiSettingsFile();

    struct Row
    {
        const char* what;
        // A factory, so each pass builds a fresh obstacle and destroys it at the end of its own
        // scope.
        std::function<std::unique_ptr<Obstacle>()> obstacle;
    };

    const Row rows[] {
       #ifndef DRUMVANE_SANITIZED
        // Not under the sanitizers: UBSan tests the memory behind an object's dynamic type through
        // a pipe of its own, which cannot be made while every descriptor is taken, and would
        // report every sound object it checks then.
        { "every descriptor in use", [] { return std::make_unique<DescriptorsUsedUp>(); } },
       #endif
        { "no read permission",      [&file] { return std::make_unique<ReadPermissionTaken> (file); } },
    };

    // What the file holds is unknown while it cannot be read, so good settings and damaged ones
    // are both left alone.
    const juce::String good = R"({"theme": "white", "accent": "ocean", "editorW": 1500, "editorH": 800})";
    const juce::String damaged = "{ broken";

    for (const auto& row : rows)
    {
        // Both a good file and a damaged one must be left alone while the file cannot be read,
        // because its contents cannot be judged.
        for (const auto& content : { good, damaged })
        {
            SCOPED_TRACE (row.what);
            SCOPED_TRACE (content);
            makerFolder().deleteRecursively();
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (content));
            // Identity before the obstacle, to compare once the obstacle is gone.
            const auto before = identityOf (file);

            juce::var loaded;
            // These start as the opposite of the expected results, so a call that did not run
            // shows up as a failure.
            auto written = UiSettingWrite::stored;
            auto sizeStored = true;

            {
                // The obstacle lives only inside this block. Its destructor restores the limits or
                // permissions before the checks below read the file.
                const auto obstacle = row.obstacle();
                ASSERT_TRUE (obstacle->inPlace);
                loaded = loadUiSettings();
                written = writeUiSetting ("contrast", "high");
                sizeStored = storeEditorSize (1000, 600);
            }

            EXPECT_TRUE (loaded.getDynamicObject() != nullptr && loaded.getDynamicObject()->getProperties().isEmpty())
                << "read as no settings, so everybody uses the defaults";
            EXPECT_EQ (written, UiSettingWrite::failed);
            EXPECT_FALSE (sizeStored);
            EXPECT_EQ (identityOf (file), before) << "not moved, not replaced";
            EXPECT_EQ (fileText(), content);
            // One file: no .bad copy and no temporary were made.
            EXPECT_EQ (filesInFolder(), 1) << "no kept copy, nothing left over";

            // Readable again, the next write takes what the file holds.
            EXPECT_EQ (writeUiSetting ("contrast", "high"), UiSettingWrite::stored);

            // Once readable, a good file keeps its four keys with contrast added last, while a
            // damaged one is moved to .bad.
            if (content == good)
            {
                EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme", "accent", "editorW", "editorH", "contrast" }));
                EXPECT_EQ (filesInFolder(), 1);
            }
            else
            {
                EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "contrast" }));
                EXPECT_EQ (file.getSiblingFile ("ui-settings.json.bad").loadFileAsString(), damaged);
            }
        }
    }
}

// The damaged entry is renamed aside before the new file is written. If a later step fails, the
// same entry must be renamed back, and for a link that means the link itself.
TEST_F (UiSettingsTest, AFailureAfterTheDamagedFileWasMovedAsidePutsItBack)
{
    const auto folder = uiSettingsFile().getParentDirectory();
    const auto file = uiSettingsFile();
    const auto bad = folder.getChildFile ("ui-settings.json.bad");
    const auto elsewhere = folder.getChildFile ("elsewhere.json");

    struct Row
    {
        const char* what;
        std::function<std::unique_ptr<Obstacle>()> obstacle;
    };

    const Row rows[] {
        { "the folder cannot be synced after the move", [] { return std::make_unique<FolderSyncFails>(); } },
        { "the new file is cut short",                  [] { return std::make_unique<FileSizeLimited>(); } },
    };

    for (const auto& row : rows)
    {
        // Each obstacle is tried with a damaged plain file and with a link to one.
        for (const auto asLink : { false, true })
        {
            SCOPED_TRACE (row.what);
            SCOPED_TRACE (asLink ? "a link to a damaged file" : "a damaged file");
            folder.deleteRecursively();
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (bad.replaceWithText ("an older copy"));

            if (asLink)
            {
                ASSERT_TRUE (elsewhere.replaceWithText ("{ broken"));
                ASSERT_EQ (::symlink ("elsewhere.json", file.getFullPathName().toRawUTF8()), 0);
            }
            else
            {
                ASSERT_TRUE (file.replaceWithText ("{ broken"));
            }

            const auto before = identityOf (file);
            auto written = UiSettingWrite::stored;

            {
                const auto obstacle = row.obstacle();
                ASSERT_TRUE (obstacle->inPlace);
                // A 4000-character value can never fit under the 64-byte size limit, so with
                // FileSizeLimited the new file is cut short.
                written = writeUiSetting ("presetAuthor", juce::String::repeatedString ("x", 4000));
            }

            EXPECT_EQ (written, UiSettingWrite::failed);
            // Identity by lstat shows that the very entry is back under its name and was not
            // recreated.
            EXPECT_EQ (identityOf (file), before) << "the very file that was there, back under its name";
            EXPECT_EQ (fileText(), "{ broken");
            // No hidden temporary file is left behind.
            EXPECT_EQ (temporariesLeft(), 0);

            // Once writing works again, the damaged file is kept and the setting stored.
            EXPECT_EQ (writeUiSetting ("contrast", "high"), UiSettingWrite::stored);
            // After the obstacle is gone, the next write moves the damaged entry to .bad with its
            // identity unchanged.
            EXPECT_EQ (identityOf (bad), before);
            EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "contrast" }));
        }
    }
}

TEST_F (UiSettingsTest, WhatTheWriterAcceptsReadsBackAndTheRestIsRefused)
{
    constexpr auto largestDouble = std::numeric_limits<double>::max();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // nested(n) gives n levels of arrays, and n = 1 gives []. Under the settings object that makes
    // n + 1 levels, so maxNesting - 1 reaches the limit exactly and maxNesting goes one level past
    // it.
    const auto nested = [] (int levels)
    {
        juce::var value (juce::Array<juce::var>{});

        for (int i = 1; i < levels; ++i)
            value = juce::var (juce::Array<juce::var> { value });

        return value;
    };

    // The var takes the new object under its reference count, so nothing here deletes it.
    const auto objectWith = [] (int members)
    {
        auto* object = new juce::DynamicObject();

        for (int i = 0; i < members; ++i)
            object->setProperty ("k" + juce::String (i), i);

        return juce::var (object);
    };

    // The file holds the string in a frame of fixed length: the theme, the key, the braces.
    auto frame = objectWith (0);
    frame.getDynamicObject()->setProperty ("theme", "white");
    frame.getDynamicObject()->setProperty ("big", "");
    // The frame is rendered over several lines with 15 decimal places and converted to CRLF, as
    // the file stores it. Its UTF-8 size is subtracted from the byte limit, so a string of
    // longestString bytes fills the file exactly and one byte more goes over.
    const auto frameBytes = (int) juce::JSON::toString (frame, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n").getNumBytesAsUTF8();
    const auto longestString = (int) obrun::presetkit::maxReadableFileBytes - frameBytes;

    struct Row
    {
        const char* what;
        juce::var value;
        bool stored;
    };

    // The stored rows sit at each limit and the refused rows go just past it.
    const Row rows[] {
        { "the largest 64-bit integer",   std::numeric_limits<juce::int64>::max(), true },
        { "the smallest 64-bit integer",  std::numeric_limits<juce::int64>::min(), true },
        { "1e18 as an integer",           (juce::int64) 1000000000000000000LL, true },
        { "the largest double written",   1.797693134862315e308, true },
        { "the smallest double written",  -1.797693134862315e308, true },
        { "the smallest normal double",   std::numeric_limits<double>::min(), true },
        { "the deepest nesting",          nested (GuardedJsonReader::maxNesting - 1), true },
        { "the most members",             objectWith (GuardedJsonReader::maxObjectMembers), true },
        { "the longest string",           juce::String::repeatedString ("x", longestString), true },

        { "the largest double",           largestDouble, false },   // written rounded up, beyond a double
        { "minus the largest double",     -largestDouble, false },
        { "infinity",                     infinity, false },
        { "minus infinity",               -infinity, false },
        { "NaN",                          std::numeric_limits<double>::quiet_NaN(), false },
        { "infinity in an array",         juce::Array<juce::var> { 1, infinity }, false },
        { "one level deeper",             nested (GuardedJsonReader::maxNesting), false },
        { "one member more",              objectWith (GuardedJsonReader::maxObjectMembers + 1), false },
        { "one byte more",                juce::String::repeatedString ("x", longestString + 1), false },
        { "undefined",                    juce::var::undefined(), false },
    };

    // Each row starts from a file holding only "theme". A refused value must leave the file's text
    // exactly as it was.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        makerFolder().deleteRecursively();
        ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("theme", "white"));
        const auto before = fileText();

        const auto result = writeUiSetting ("big", row.value);
        ASSERT_EQ (result, row.stored ? UiSettingWrite::stored : UiSettingWrite::refused);

        const auto settings = loadUiSettings();
        EXPECT_EQ (settings["theme"].toString(), "white");

        if (! row.stored)
        {
            EXPECT_EQ (fileText(), before) << "a refused value writes nothing";
            continue;
        }

        const auto back = settings["big"];

        // Strings are compared as text, arrays and objects by their JSON rendering, and numbers as
        // doubles.
        if (row.value.isString())
            EXPECT_EQ (back.toString(), row.value.toString());
        else if (row.value.isArray() || row.value.isObject())
            EXPECT_EQ (juce::JSON::toString (back, true), juce::JSON::toString (row.value, true));
        else
            EXPECT_DOUBLE_EQ ((double) back, (double) row.value);
    }

    // Every key is a member of the settings object too: a file one member short takes one more
    // setting and then no other. (Written whole rather than a setting at a time: a thousand
    // synced writes took seconds on a busy disk.)
    makerFolder().deleteRecursively();
    ASSERT_TRUE (uiSettingsFile().getParentDirectory().createDirectory());
    // The file is written directly with one member fewer than the limit, instead of that many
    // single writes.
    ASSERT_TRUE (uiSettingsFile().replaceWithText (juce::JSON::toString (objectWith (GuardedJsonReader::maxObjectMembers - 1))));
    // The added key brings the object to exactly maxObjectMembers, the largest count the reader
    // accepts.
    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("k" + juce::String (GuardedJsonReader::maxObjectMembers - 1), 0));
    EXPECT_EQ (keysInFileOrder().size(), GuardedJsonReader::maxObjectMembers);

    // At the limit, a new key and an empty key are both refused, and the member count stays the
    // same.
    EXPECT_EQ (writeUiSetting ("oneMore", 1), UiSettingWrite::refused);
    EXPECT_EQ (writeUiSetting ("", 1), UiSettingWrite::refused);
    EXPECT_EQ (loadUiSettings().getDynamicObject()->getProperties().size(), GuardedJsonReader::maxObjectMembers);
}

// storeEditorSize writes editorW and editorH as integers after the keys already there. It returns
// true without touching the file when both values are unchanged.
TEST_F (UiSettingsTest, EditorSizeIsWrittenOnlyWhenItChanged)
{
    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("theme", "white"));
    ASSERT_TRUE (storeEditorSize (1200, 700));
    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme", "editorW", "editorH" }));
    EXPECT_TRUE (loadUiSettings()["editorW"].isInt());

    // A fixed old modification time. The time stays at that value only if the file is not
    // rewritten.
    const auto old = juce::Time (2001, 0, 1, 0, 0);
    ASSERT_TRUE (uiSettingsFile().setLastModificationTime (old));

    EXPECT_TRUE (storeEditorSize (1200, 700));
    EXPECT_EQ (uiSettingsFile().getLastModificationTime(), old) << "the same size must not rewrite the file";

    // A change of one pixel in height rewrites the file and keeps the key order.
    EXPECT_TRUE (storeEditorSize (1200, 701));
    EXPECT_NE (uiSettingsFile().getLastModificationTime(), old);
    EXPECT_EQ ((int) loadUiSettings()["editorH"], 701);
    EXPECT_EQ (keysInFileOrder(), juce::StringArray ({ "theme", "editorW", "editorH" }));
}

TEST_F (UiSettingsTest, FailedWritesKeepTheOldFile)
{
    ASSERT_EQ (UiSettingWrite::stored, writeUiSetting ("theme", "white"));
    const auto before = fileText();

    // A file size limit cuts the write short; the old file must survive it whole.
    auto written = UiSettingWrite::stored;

    {
        // The limit holds only inside this block, so the checks below run with writes allowed
        // again.
        const FileSizeLimited limit;
        ASSERT_TRUE (limit.inPlace);
        written = writeUiSetting ("presetAuthor", juce::String::repeatedString ("x", 4000));
    }

    EXPECT_EQ (written, UiSettingWrite::failed);
    EXPECT_EQ (fileText(), before);
    // The temporary file that was cut short is removed, and only the old file remains.
    EXPECT_EQ (filesInFolder(), 1) << "the cut temporary file is removed";

    // A file standing where the maker folder belongs: nothing can be created, nothing breaks.
    makerFolder().deleteRecursively();
    // A plain file stands where the maker folder belongs. No folder can be made, so writes fail
    // and loads give no settings, while the file itself is left untouched. TearDown's deleteFile
    // removes it.
    ASSERT_TRUE (makerFolder().replaceWithText ("in the way"));
    EXPECT_EQ (writeUiSetting ("theme", "dark"), UiSettingWrite::failed);
    EXPECT_FALSE (storeEditorSize (500, 500));
    EXPECT_EQ (loadUiSettings().getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ (makerFolder().loadFileAsString(), "in the way");
}

// Six threads each write five keys, 30 in all. Key t_k holds t*10+k, so key2_3 holds 23, and every
// key must be present after all threads join.
TEST_F (UiSettingsTest, WritersFromManyInstancesLoseNoKey)
{
    std::vector<std::thread> writers;

    for (int t = 0; t < 6; ++t)
        writers.emplace_back ([t]
        {
            // Return values are not checked here. Only the final contents of the file count.
            for (int k = 0; k < 5; ++k)
                writeUiSetting ("key" + juce::String (t) + "_" + juce::String (k), t * 10 + k);
        });

    for (auto& w : writers)
        w.join();

    // Loaded once after every thread has joined.
    const auto settings = loadUiSettings();

    for (int t = 0; t < 6; ++t)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ ((int) settings.getProperty ("key" + juce::String (t) + "_" + juce::String (k), {}), t * 10 + k);
}
