// Files a user could receive, or find damaged, below the presets folder. Every one of them is
// read at construction, so none may stop or crash the plug-in: each is left out quickly and
// the good presets beside it are listed. A hang here shows as the test's ctest time-out.

#include "DrumvaneVoveAudioProcessor.h"
#include "PresetKitConfig.h"
#include "PresetOperationsSupport.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;

namespace
{
    juce::String nestedDocument (int levels)
    {
        std::string open, close;

        for (int i = 0; i < levels; ++i)
        {
            open += "<a>";
            close += "</a>";
        }

        return "<ObrunPreset>" + juce::String (open + close) + "<PARAMS/></ObrunPreset>";
    }

    juce::MemoryBlock utf8 (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** A good document cut off, or followed by bytes that are not UTF-8. */
    juce::MemoryBlock goodDocumentBytes()
    {
        return utf8 (userPresetText ("u-bad", "Bad", 0.5f));
    }

    struct HostileCase
    {
        const char* name;
        std::function<void (const juce::File&)> make;   // creates the thing at the given path
        bool isPlainFile;                               // its bytes must survive untouched
    };

    void PrintTo (const HostileCase& c, std::ostream* os)    { *os << c.name; }

    void writeBytes (const juce::File& f, const juce::MemoryBlock& bytes)
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    const HostileCase hostileCases[] = {
        { "ProcessingInstructionBeforeText",
          [] (const juce::File& f) { writeBytes (f, utf8 ("<ObrunPreset><?pi?>t<PARAMS/></ObrunPreset>")); }, true },
        { "SelfReferencingEntity",
          [] (const juce::File& f) { writeBytes (f, utf8 ("<!DOCTYPE ObrunPreset [<!ENTITY a \"x&a;\">]>"
                                                          "<ObrunPreset>&a;<PARAMS/></ObrunPreset>")); }, true },
        { "FiftyThousandNestedElements",
          [] (const juce::File& f) { writeBytes (f, utf8 (nestedDocument (50000))); }, true },
        { "HexReferenceCutOffByTheEnd",
          [] (const juce::File& f) { writeBytes (f, utf8 ("<ObrunPreset name=\"&#x4")); }, true },
        { "Truncated",
          [] (const juce::File& f)
          {
              auto bytes = goodDocumentBytes();
              bytes.setSize (bytes.getSize() / 2);
              writeBytes (f, bytes);
          }, true },
        { "InvalidUtf8",
          [] (const juce::File& f)
          {
              // A lead byte promising three more bytes, at the very end of the file.
              auto bytes = goodDocumentBytes();
              bytes.append ("\xf0", 1);
              writeBytes (f, bytes);
          }, true },
        { "LargerThanSixteenMebibytes",
          [] (const juce::File& f)
          {
              auto bytes = goodDocumentBytes();
              const auto size = bytes.getSize();
              bytes.setSize ((size_t) obrun::presetkit::maxReadableFileBytes + 1, false);
              std::memset (static_cast<char*> (bytes.getData()) + size, ' ', bytes.getSize() - size);
              writeBytes (f, bytes);
          }, true },
        { "FolderNamedLikeAPreset",
          [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, false },
        { "LinkToItself",
          [] (const juce::File& f)
          {
              f.getParentDirectory().createDirectory();
              ASSERT_EQ (::symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
          }, false },
        { "PipeWithoutWriter",
          [] (const juce::File& f)
          {
              f.getParentDirectory().createDirectory();
              ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
          }, false },
    };

    class HostileFolderFixture : public PresetFolderFixture
    {
    protected:
        static juce::StringArray userNames (const obrun::PresetManager& m)
        {
            juce::StringArray names;

            for (const auto& e : m.getEntries())
                if (e.isUser())
                    names.add (e.name);

            names.sort (false);
            return names;
        }

        static std::optional<juce::MemoryBlock> bytesOf (const juce::File& f)
        {
            juce::MemoryBlock bytes;
            return f.loadFileAsData (bytes) ? std::optional<juce::MemoryBlock> (bytes) : std::nullopt;
        }
    };

    class PresetHostileFiles : public HostileFolderFixture,
                               public ::testing::WithParamInterface<HostileCase> {};

    using PresetTurnedHostile = HostileFolderFixture;
}

TEST_P (PresetHostileFiles, AreLeftOutAtConstructionAndRescanWhileGoodPresetsAreListed)
{
    const auto& c = GetParam();

    // No migration marker: the one-time conversion reads every file too.
    writeFile ("Good.preset", userPresetText ("u-good", "Good", 0.3f));
    writeFile ("Bass/Deep.preset", bareStateText());

    const auto hostile = folder().getChildFile ("Hostile.preset");
    c.make (hostile);
    const auto before = c.isPlainFile ? bytesOf (hostile) : std::nullopt;

    DrumvaneVoveAudioProcessor processor;
    auto& manager = processor.getPresetManager();

    EXPECT_EQ (userNames (manager), (juce::StringArray { "Deep", "Good" }));
    EXPECT_TRUE (manager.migrationMarkerFile().existsAsFile());

    if (c.isPlainFile)
    {
        EXPECT_EQ (bytesOf (hostile), before) << "the conversion left the file as it was";
    }

    // Another one arrives later, as from a sync tool; the next refresh and a full rescan
    // leave it out as well.
    c.make (folder().getChildFile ("Later").getChildFile ("Hostile.preset"));
    manager.refreshIfFolderChanged();
    EXPECT_EQ (userNames (manager), (juce::StringArray { "Deep", "Good" }));
    manager.rescan();
    EXPECT_EQ (userNames (manager), (juce::StringArray { "Deep", "Good" }));
    EXPECT_TRUE (manager.loadPresetByUuid ("u-good"));
}

INSTANTIATE_TEST_SUITE_P (Table, PresetHostileFiles, ::testing::ValuesIn (hostileCases),
                          [] (const ::testing::TestParamInfo<HostileCase>& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (PresetTurnedHostile, ListedFileTurnedHostileFailsToLoadIsMovedByRenameAndReplacedBySave)
{
    markMigrated();
    writeFile ("Good.preset", userPresetText ("u-good", "Good", 0.3f));
    auto m = makeManager();
    ASSERT_EQ (userNames (*m), juce::StringArray { "Good" });

    // Damaged after the scan: every operation that reads it meets it.
    const juce::String loop = "<ObrunPreset><?pi?>t<PARAMS/></ObrunPreset>";
    writeFile ("Good.preset", loop);

    EXPECT_FALSE (m->loadPresetByUuid ("u-good"));

    ASSERT_TRUE (m->renameUserPreset ("u-good", "Moved"));
    const auto moved = folder().getChildFile ("Moved.preset");
    EXPECT_EQ (moved.loadFileAsString(), loop) << "an unreadable file is moved as it is";

    ASSERT_TRUE (m->saveUserPreset ("Moved", {}, {}, {}, {}).wasOk());
    const auto saved = readBack (moved);
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (saved->info.uuid.length(), 36) << "nothing could be read from it, so it gets a new uuid";
    EXPECT_EQ (userNames (*m), juce::StringArray { "Moved" });
}
