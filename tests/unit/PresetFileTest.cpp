#include "FileAccess.h"
#include "PresetFile.h"
#include "PresetTestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

using namespace presettest;

namespace
{
    struct TagCase
    {
        const char* text;
        juce::StringArray expected;
    };

    /** A folder of its own below the temporary home for the format tests. */
    class PresetFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override       { dir.deleteRecursively(); dir.createDirectory(); }
        void TearDown() override    { dir.deleteRecursively(); }

        juce::File write (const juce::String& name, const juce::String& text)
        {
            auto f = dir.getChildFile (name);
            f.getParentDirectory().createDirectory();
            EXPECT_TRUE (f.replaceWithText (text, false, false, nullptr));
            return f;
        }

        juce::File dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("preset-file-test");
    };

    /** Lowers the process's file size limit for the life of the object, so writes past it fail
        as on a full disk. */
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            oldHandler = std::signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &old);
            auto limited = old;
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
        }

        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &old);
            std::signal (SIGXFSZ, oldHandler);
        }

        rlimit old {};
        void (*oldHandler) (int) = nullptr;
    };
}

TEST (PresetTags, ParseTagListSplitsTrimsAndDropsEmptyPieces)
{
    const TagCase cases[] = {
        { "",                      {} },
        { " , ,",                  {} },
        { "kick",                  { "kick" } },
        { "kick rumble, gritty",   { "kick rumble", "gritty" } },
        { " a , b ,, c,",          { "a", "b", "c" } },
        { "\"x,y\"",               { "\"x", "y\"" } },   // no quoting
        { "b,a,b",                 { "b", "a", "b" } },  // order and duplicates kept
    };

    for (const auto& c : cases)
        EXPECT_EQ (obrun::parseTagList (c.text), c.expected) << "text: " << c.text;
}

TEST (PresetTags, JoinTrimsAndDropsBlankTags)
{
    EXPECT_EQ (obrun::joinTagList ({ "a", "  ", "b " }), "a,b");
    EXPECT_EQ (obrun::joinTagList ({}), "");
}

TEST (PresetDocument, WriterSetsAttributesInOrderAndSkipsEmptyDescription)
{
    obrun::PresetInfo info;
    info.uuid = "u-1";
    info.name = "Deep";
    info.tags = { "a", " ", "b " };
    info.plugin = "DrvL";
    info.created = "2026-09-16T16:52:09.928+02:00";

    auto state = std::make_unique<juce::XmlElement> ("PARAMS");
    auto doc = obrun::buildPresetXml (info, std::move (state));

    ASSERT_EQ (doc->getTagName(), "ObrunPreset");
    const juce::StringArray expectedOrder { "format", "uuid", "name", "category", "tags", "author",
                                            "plugin", "pluginName", "pluginVersion", "created" };
    juce::StringArray order;
    for (int i = 0; i < doc->getNumAttributes(); ++i)
        order.add (doc->getAttributeName (i));

    EXPECT_EQ (order, expectedOrder);
    EXPECT_EQ (doc->getStringAttribute ("format"), "1");
    EXPECT_EQ (doc->getStringAttribute ("tags"), "a,b");
    EXPECT_EQ (doc->getNumChildElements(), 1);
    EXPECT_EQ (doc->getChildElement (0)->getTagName(), "PARAMS");

    info.description = "Kick -> Bassline";
    info.tags.clear();
    doc = obrun::buildPresetXml (info);
    EXPECT_EQ (doc->getAttributeName (6), "description");
    EXPECT_TRUE (doc->hasAttribute ("tags"));
    EXPECT_EQ (doc->getStringAttribute ("tags"), "");
    EXPECT_EQ (doc->getNumChildElements(), 0);
}

TEST_F (PresetFileTest, WrittenDocumentUsesCrlfAndReadsBack)
{
    obrun::PresetInfo info;
    info.uuid = "0f0e-1";
    info.name = "Name & <Quotes> \"x\"";
    info.category = "Bass";
    info.tags = { "kick rumble", "gritty" };
    info.author = "Me";
    info.description = "Kick -> Bassline";
    info.plugin = "DrvL";
    info.pluginName = "Drumvane Vove";
    info.pluginVersion = "1.0.3";
    info.created = obrun::currentTimeText();

    juce::ValueTree state ("PARAMS");
    state.setProperty ("stateVersion", 1, nullptr);
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "mix_lvl", nullptr).setProperty ("value", 0.3, nullptr);
    state.appendChild (param, nullptr);

    const auto target = dir.getChildFile ("Out.preset");
    ASSERT_TRUE (obrun::writePresetFile (*obrun::buildPresetXml (info, state.createXml()), target));

    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CRLF";
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file left";

    const auto parsed = obrun::loadPresetFile (target, "PARAMS");
    ASSERT_TRUE (parsed.has_value());
    EXPECT_FALSE (parsed->bare);
    EXPECT_EQ (parsed->info.uuid, info.uuid);
    EXPECT_EQ (parsed->info.name, info.name);
    EXPECT_EQ (parsed->info.category, info.category);
    EXPECT_EQ (parsed->info.tags, info.tags);
    EXPECT_EQ (parsed->info.author, info.author);
    EXPECT_EQ (parsed->info.description, info.description);
    EXPECT_EQ (parsed->info.plugin, info.plugin);
    EXPECT_EQ (parsed->info.pluginName, info.pluginName);
    EXPECT_EQ (parsed->info.pluginVersion, info.pluginVersion);
    EXPECT_EQ (parsed->info.created, info.created);
    EXPECT_TRUE (parsed->state.isEquivalentTo (state));
}

TEST_F (PresetFileTest, ReaderCases)
{
    struct Case
    {
        const char* fileName;
        juce::String text;
        bool present;
        bool bare;
        const char* name;
        const char* category;
        juce::StringArray tags;
        const char* stateType;
        const char* plugin;
    };

    const auto params = juce::String ("<PARAMS stateVersion=\"1\"><PARAM id=\"mix_lvl\" value=\"0.1\"/></PARAMS>");

    const Case cases[] = {
        { "Full.preset",
          presetDocumentText ("format=\"1\" uuid=\"u\" name=\"Shown\" category=\"Bass\" tags=\" a ,, b,\" plugin=\"DrvL\""),
          true, false, "Shown", "Bass", { "a", "b" }, "PARAMS", "DrvL" },
        { "Deep Sub.preset", presetDocumentText ("uuid=\"u\""),
          true, false, "Deep Sub", "", {}, "PARAMS", "" },
        { "Bare.preset", bareStateText(),
          true, true, "Bare", "", {}, "PARAMS", "" },
        { "Lower.preset", "<ObrunPreset name=\"L\"><params stateVersion=\"1\"/></ObrunPreset>",
          true, false, "L", "", {}, "params", "" },
        { "OtherRoot.preset", "<Something name=\"S\" category=\"C\" plugin=\"XXXX\">" + params + "</Something>",
          true, false, "S", "C", {}, "PARAMS", "XXXX" },
        { "Nested.preset", "<ObrunPreset name=\"N\"><Wrap>" + params + "</Wrap></ObrunPreset>", false, false, "", "", {}, "", "" },
        { "NoState.preset", "<ObrunPreset name=\"N\"/>", false, false, "", "", {}, "", "" },
        { "Broken.preset", "<ObrunPreset name=\"N\"><PARAMS></ObrunPreset>", false, false, "", "", {}, "", "" },
        { "Empty.preset", "", false, false, "", "", {}, "", "" },
        { "Text.preset", "just words", false, false, "", "", {}, "", "" },
        { ".preset", bareStateText(), true, true, ".preset", "", {}, "PARAMS", "" },
        { "noext", bareStateText(), true, true, "noext", "", {}, "PARAMS", "" },
        { "a.b.preset", bareStateText(), true, true, "a.b", "", {}, "PARAMS", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto parsed = obrun::loadPresetFile (write (c.fileName, c.text), "PARAMS");

        ASSERT_EQ (parsed.has_value(), c.present);
        if (! c.present)
            continue;

        EXPECT_EQ (parsed->bare, c.bare);
        EXPECT_EQ (parsed->info.name, c.name);
        EXPECT_EQ (parsed->info.category, c.category);
        EXPECT_EQ (parsed->info.tags, c.tags);
        EXPECT_EQ (parsed->info.plugin, c.plugin);
        EXPECT_EQ (parsed->state.getType().toString(), c.stateType);

        if (c.bare)
        {
            EXPECT_TRUE (parsed->info.uuid.isEmpty() && parsed->info.category.isEmpty() && parsed->info.tags.isEmpty());
        }
    }

    EXPECT_FALSE (obrun::loadPresetFile (dir.getChildFile ("Missing.preset"), "PARAMS").has_value());
    EXPECT_FALSE (obrun::loadPresetFile (dir, "PARAMS").has_value()) << "a folder is no preset";
}

TEST_F (PresetFileTest, FirstStateChildWins)
{
    const auto f = write ("Two.preset", "<ObrunPreset><PARAMS which=\"first\"/><PARAMS which=\"second\"/></ObrunPreset>");
    const auto parsed = obrun::loadPresetFile (f, "PARAMS");
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (parsed->state["which"].toString(), "first");
}

TEST_F (PresetFileTest, ReaderDoesNotPullInFilesNamedByTheDocument)
{
    write ("outside.dtd", "<!ENTITY leak \"SECRET\">");
    const auto f = write ("Leak.preset",
                          "<?xml version=\"1.0\"?>\n<!DOCTYPE ObrunPreset SYSTEM \"outside.dtd\">\n"
                          "<ObrunPreset name=\"x&leak;\"><PARAMS/></ObrunPreset>");

    const auto parsed = obrun::loadPresetFile (f, "PARAMS");

    // Parsed from its own file, the document would name itself "xSECRET".
    ASSERT_TRUE (parsed.has_value());
    EXPECT_FALSE (parsed->info.name.contains ("SECRET")) << parsed->info.name;
}

TEST_F (PresetFileTest, PipePosingAsPresetIsNotRead)
{
    // Reading a pipe with no writer would wait for ever.
    const auto fifo = dir.getChildFile ("Pipe.preset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (obrun::loadPresetFile (fifo, "PARAMS").has_value());
}

TEST_F (PresetFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    const auto target = write ("Keep.preset", "old content that must survive");
    const juce::String longText = juce::String::repeatedString ("x", 4096);

    {
        FileSizeLimit limit (64);
        EXPECT_FALSE (obrun::replaceFileWithText (target, longText));
    }

    EXPECT_EQ (target.loadFileAsString(), "old content that must survive");
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    EXPECT_FALSE (obrun::replaceFileWithText (dir.getChildFile ("no/such/folder/x.txt"), "x"));
    EXPECT_FALSE (dir.getChildFile ("no").exists());

    EXPECT_TRUE (obrun::replaceFileWithText (target, longText));
    EXPECT_EQ (target.loadFileAsString(), longText);
    EXPECT_TRUE (obrun::replaceFileWithText (target, {}));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.getSize(), 0);
}

TEST (PresetTime, CreatedStampHasFixedWidths)
{
    const auto t = obrun::currentTimeText();
    // e.g. 2026-09-16T16:52:09.928+02:00 or ...09.928Z
    EXPECT_EQ (t[4], '-');
    EXPECT_EQ (t[10], 'T');
    EXPECT_EQ (t[19], '.');
    EXPECT_TRUE (t.length() == 23 + 1 || t.length() == 23 + 6) << t;
}
