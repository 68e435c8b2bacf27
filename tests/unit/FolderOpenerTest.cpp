/*
 * Checks that openFolderInFileBrowser hands a directory to an outside opener as one argument with
 * no shell in between. It also checks that the function returns false without starting anything
 * for paths that are not existing directories, and that it leaves no finished child unreaped.
 * FakeFolderOpener takes the opener's place and records the arguments it got, and zombieChildren
 * inspects /proc after each test.
 */
#include "FakeFolderOpener.h"
#include "FolderOpener.h"
#include "TestEnvironment.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
    /** Children of this process that have finished but were never reaped. */
    int zombieChildren()
    {
        // Counts /proc entries whose state is Z and whose parent pid is this process; only
        // directories with all-digit names are process entries.
        int count = 0;
        const auto self = juce::String ((int) getpid());

        for (const auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            if (! dir.getFileName().containsOnly ("0123456789"))
                continue;

            // /proc files report a size of 0, so they are read to their end.
            std::ifstream in (dir.getChildFile ("stat").getFullPathName().toStdString());
            const juce::String stat (std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>()));
            // The process name in stat sits in parentheses and may hold spaces or ')', so
            // splitting starts after the last ')'; for "42 (a b) Z 1000 ..." the fields are "Z",
            // "1000", and so on.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            // After the name in parentheses: state, then the parent's pid.
            if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self)
                ++count;
        }

        return count;
    }
}

TEST (FolderOpener, HandsThePathOverAsOneArgumentWithoutAShell)
{
    // Every character a shell would act on, inside double quotes or not.
    const auto folder = TestEnvironment::getHome().getChildFile ("it's $(touch PWNED1) `touch PWNED2` \"q\" \\ ; touch PWNED3 & x");
    // If any part of this name reached a shell, one of the touch commands would leave a marker
    // file in the home or working directory, which the loop below looks for.
    ASSERT_TRUE (folder.createDirectory());

    FakeFolderOpener opener;
    EXPECT_TRUE (openFolderInFileBrowser (folder));

    // Exactly two arguments, the second matching the full path byte for byte, show that the
    // quotes, backslash and semicolon arrived neither split nor escaped.
    const auto arguments = opener.waitForArguments();
    ASSERT_EQ (arguments.size(), 2);
    EXPECT_EQ (arguments[0], "1");
    EXPECT_EQ (arguments[1], folder.getFullPathName());

    for (const auto* name : { "PWNED1", "PWNED2", "PWNED3" })
    {
        EXPECT_FALSE (TestEnvironment::getHome().getChildFile (name).exists()) << name;
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (name).exists()) << name;
    }

    EXPECT_EQ (zombieChildren(), 0) << "the opener must not stay behind as a zombie of the host";
}

TEST (FolderOpener, ReportsWhenNothingCouldBeOpened)
{
    const auto folder = TestEnvironment::getHome().getChildFile ("plain");
    ASSERT_TRUE (folder.createDirectory());

    {
        FakeFolderOpener opener;
        // A missing path, an empty File and a regular file must all be refused before any opener
        // runs, which the absent record confirms.
        EXPECT_FALSE (openFolderInFileBrowser (folder.getChildFile ("missing")));
        EXPECT_FALSE (openFolderInFileBrowser (juce::File()));

        const auto file = folder.getChildFile ("a file");
        ASSERT_TRUE (file.replaceWithText ("x"));
        EXPECT_FALSE (openFolderInFileBrowser (file));
        EXPECT_FALSE (opener.record().exists());
    }

    {
        FakeFolderOpener notExecutable (false);
        EXPECT_FALSE (openFolderInFileBrowser (folder));
    }

    {
        FakeFolderOpener restoresPath;
        FakeFolderOpener::hideAllOpeners();
        // With every opener hidden, nothing can be launched, and the call must report failure.
        EXPECT_FALSE (openFolderInFileBrowser (folder));
    }

    // Counting zombies after the failing calls as well catches a child that was started and then
    // left behind on an error path.
    EXPECT_EQ (zombieChildren(), 0);
}
