/*
 * Tests the preset file format: splitting and joining tag lists, building the ObrunPreset
 * document, writing it with CRLF line ends, and reading it back through loadPresetFile and
 * parsePresetData. The reader cases cover which roots and state children are accepted, what the
 * guarded XML reader refuses, which text encodings are read, and that pipes and folders are not
 * read. replaceFileWithText keeps the old file and leaves no other file behind when a write fails.
 * FileSizeLimit causes such failures by lowering RLIMIT_FSIZE for its own lifetime.
 */
#include "FileAccess.h"
#include "GuardedXmlReader.h"
#include "PresetFile.h"
#include "PresetTestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

using namespace presettest;

namespace
{
    // One input string and the tags it must split into.
    struct TagCase
    {
        const char* text;
        juce::StringArray expected;
    };

    /** A folder of its own below the temporary home for the format tests. */
    class PresetFileTest : public ::testing::Test
    {
    protected:
        // Each test starts from an empty folder, and the folder is removed again afterwards.
        void SetUp() override       { dir.deleteRecursively(); dir.createDirectory(); }
        void TearDown() override    { dir.deleteRecursively(); }

        // Writes text as given, with no byte-order mark and no line-end conversion, creating
        // parent folders first.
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
        // Ignoring SIGXFSZ turns a write past the limit into a failed call instead of a signal
        // that ends the process. Only the soft limit is changed, so the destructor can restore it.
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

        // Saved limit and handler, restored by the destructor.
        rlimit old {};
        void (*oldHandler) (int) = nullptr;
    };
}

// Splits on commas only and trims each piece, dropping empty ones. Quotes get no special handling,
// and order and duplicates are kept.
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

// Blank tags are dropped, the others trimmed, and the result joined with a comma and no space.
TEST (PresetTags, JoinTrimsAndDropsBlankTags)
{
    EXPECT_EQ (obrun::joinTagList ({ "a", "  ", "b " }), "a,b");
    EXPECT_EQ (obrun::joinTagList ({}), "");
}

// The attributes come in a fixed order, and category and tags are present even when empty.
// description is written only when non-empty, and it goes right after author, at index 6, before
// plugin. The state child is optional: building without one gives a root with no children.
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

// A full round trip: characters that need escaping in the name come back unchanged, every line
// ends with CRLF, and only the target file remains in the folder.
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
    // Removing every CRLF pair must leave no lone LF behind.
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
    // The parameter tree read back must be equivalent to the tree that was written.
    EXPECT_TRUE (parsed->state.isEquivalentTo (state));
}

// Any root tag is accepted, and its attributes are read. The state is the first direct child whose
// type matches "PARAMS" ignoring case; a nested state, no state, broken XML, empty or plain text
// gives no value. Without a name attribute, the name is the file name minus a trailing ".preset":
// "a.b.preset" gives "a.b", while ".preset" and "noext" stay whole. A bare file, whose root is the
// state itself, reports bare with an empty uuid, category and tags.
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

    // A missing file and a folder both give no value instead of an error.
    EXPECT_FALSE (obrun::loadPresetFile (dir.getChildFile ("Missing.preset"), "PARAMS").has_value());
    EXPECT_FALSE (obrun::loadPresetFile (dir, "PARAMS").has_value()) << "a folder is no preset";
}

// When an attribute repeats, the first value wins at every level and only one property is kept.
// Writing the parsed result again therefore keeps "A", "1" and "0.1".
TEST_F (PresetFileTest, RepeatedAttributesReadAsTheFirstAlsoOnceWrittenAgain)
{
    // Renaming and the one-time conversion write back what they read.
    const auto f = write ("Twice.preset", "<ObrunPreset name=\"A\" name=\"B\"><PARAMS v=\"1\" v=\"2\">"
                                          "<PARAM id=\"mix_lvl\" value=\"0.1\" value=\"0.9\"/></PARAMS></ObrunPreset>");
    const auto parsed = obrun::loadPresetFile (f, "PARAMS");
    ASSERT_TRUE (parsed.has_value());

    const auto rewritten = write ("Rewritten.preset", {});
    ASSERT_TRUE (obrun::writePresetFile (*obrun::buildPresetXml (parsed->info, parsed->state.createXml()), rewritten));
    const auto again = obrun::loadPresetFile (rewritten, "PARAMS");
    ASSERT_TRUE (again.has_value());

    for (const auto* p : { &*parsed, &*again })
    {
        EXPECT_EQ (p->info.name, "A");
        EXPECT_EQ (p->state["v"].toString(), "1");
        EXPECT_EQ (p->state.getNumProperties(), 1);
        EXPECT_EQ (p->state.getChild (0)["value"].toString(), "0.1");
    }
}

// With two matching state children, the first in document order is used.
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

    // Parsed from its own file, the document would name itself "xSECRET". Our writer never
    // writes a document type, so one is refused outright.
    EXPECT_FALSE (obrun::loadPresetFile (f, "PARAMS").has_value());
}

// The openings helper counts the root, PARAMS and its PARAM as three element openings. For
// example, openings (maxElementOpenings) adds maxElementOpenings - 3 empty elements to reach the
// limit exactly. The cases allow one leading declaration, with only white space before it, and
// refuse any other processing instruction and any document type in either case. A character
// reference must have digits, lie between 1 and 0x10FFFF, not be a surrogate, and end before the
// document does.
TEST (PresetGuardedReader, RefusesWhatTheParserCannotTakeAndKeepsTheRest)
{
    const juce::String decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    const juce::String state = "<PARAMS stateVersion=\"1\"><PARAM id=\"mix_lvl\" value=\"0.5\"/></PARAMS>";

    const auto openings = [&] (int count)
    {
        // The root, the state and its one child, then empty elements up to the count.
        return "<ObrunPreset>" + state + juce::String::repeatedString ("<e/>", count - 3) + "</ObrunPreset>";
    };

    // Builds count distinct empty attributes named a0, a1 and so on, so the count is not reduced
    // by repeated names.
    const auto attributes = [] (int count)
    {
        juce::String text;

        for (int i = 0; i < count; ++i)
            text << " a" << i << "=\"\"";

        return text;
    };

    struct Case
    {
        const char* what;
        juce::String text;
        bool read;
    };

    const Case cases[] = {
        { "declaration, comments and text",        decl + "<!-- c --><ObrunPreset>t<!-- d -->" + state + "</ObrunPreset>", true },
        { "leading white space",                   "\r\n  " + decl + "<ObrunPreset>" + state + "</ObrunPreset>", true },
        { "character references",                  "<ObrunPreset name=\"&#x4B;&#105;&amp;\">" + state + "</ObrunPreset>", true },
        { "exactly the limit of openings",         openings (GuardedXmlReader::maxElementOpenings), true },
        { "exactly the limit of attributes",       "<ObrunPreset" + attributes (GuardedXmlReader::maxAttributesPerElement) + ">" + state + "</ObrunPreset>", true },
        { "one attribute beyond the limit",        "<ObrunPreset>" + state.replace ("<PARAMS", "<PARAMS" + attributes (GuardedXmlReader::maxAttributesPerElement + 1)) + "</ObrunPreset>", false },
        { "one opening beyond the limit",          openings (GuardedXmlReader::maxElementOpenings + 1), false },
        { "a second processing instruction",       decl + "<?xml-stylesheet href=\"a\"?><ObrunPreset>" + state + "</ObrunPreset>", false },
        { "an instruction inside an element",      "<ObrunPreset><?pi?>t" + state + "</ObrunPreset>", false },
        { "text before the declaration",           "x" + decl + "<ObrunPreset>" + state + "</ObrunPreset>", false },
        { "a document type in lower case",         "<!doctype ObrunPreset><ObrunPreset>" + state + "</ObrunPreset>", false },
        { "the largest character reference",       "<ObrunPreset name=\"&#x10FFFF;&#1114111;\">" + state + "</ObrunPreset>", true },
        { "a hex reference cut off by the end",    "<ObrunPreset>" + state + "&#x", false },
        { "the same with digits",                  "<ObrunPreset>" + state + "&#X1f", false },
        { "a reference to a surrogate",            "<ObrunPreset name=\"&#xD800;\">" + state + "</ObrunPreset>", false },
        { "a reference beyond Unicode",            "<ObrunPreset name=\"&#1114112;\">" + state + "</ObrunPreset>", false },
        { "a reference to NUL",                    "<ObrunPreset name=\"a&#0;\">" + state + "</ObrunPreset>", false },
        { "an entity name that is markup",         "<ObrunPreset>&<PARAMS a=\"&#x41;\"/>;" + state + "</ObrunPreset>", false },
        { "a reference without digits",            "<ObrunPreset name=\"&#;\">" + state + "</ObrunPreset>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.text.toStdString();
        // parsePresetData takes raw bytes and a length, so the text is passed as a std::string's
        // buffer without its terminating NUL.
        const auto parsed = obrun::parsePresetData (bytes.data(), bytes.size(), "PARAMS");
        EXPECT_EQ (parsed.has_value(), c.read);
    }

    // No data and a zero length give no value.
    EXPECT_EQ (obrun::parsePresetData (nullptr, 0, "PARAMS"), std::nullopt);
}

// UTF-8 with or without a byte-order mark, and UTF-16 in either byte order with a mark, are read;
// a NUL ends the text, so bytes after it go unchecked. Malformed UTF-8, Latin-1 bytes, UTF-16 of
// odd length and an unpaired surrogate are refused instead of being replaced.
TEST_F (PresetFileTest, EncodingCases)
{
    const auto name = juce::String::fromUTF8 ("B\xc3\xa4ss \xe2\x82\xac \xf0\x9f\xa5\x81");
    const auto doc = "<ObrunPreset name=\"" + name + "\"><PARAMS><PARAM id=\"mix_lvl\" value=\"0.1\"/></PARAMS></ObrunPreset>";

    const auto utf16 = [&] (bool bigEndian)
    {
        juce::MemoryOutputStream out;
        // The first two bytes are the byte-order mark for the chosen endianness.
        out.writeByte (bigEndian ? (char) 0xfe : (char) 0xff);
        out.writeByte (bigEndian ? (char) 0xff : (char) 0xfe);

        // Writes every UTF-16 code unit of the document up to its terminating zero, in the chosen
        // byte order.
        for (auto* unit = doc.toUTF16().getAddress(); *unit != 0; ++unit)
        {
            if (bigEndian)
                out.writeShortBigEndian ((short) *unit);
            else
                out.writeShort ((short) *unit);
        }

        return out.getMemoryBlock();
    };

    const auto bytes = [] (const juce::MemoryBlock& head, const juce::String& text, const std::string& tail)
    {
        juce::MemoryBlock b (head);
        b.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        b.append (tail.data(), tail.size());
        return b;
    };

    const juce::MemoryBlock none;
    const juce::MemoryBlock bom ("\xef\xbb\xbf", 3);
    auto oddUtf16 = utf16 (false);
    // One extra byte leaves the UTF-16 data with an odd length.
    oddUtf16.append ("<", 1);
    auto loneSurrogate = utf16 (false);
    // Appends a single surrogate unit with no partner after it.
    loneSurrogate.append ("\x00\xd8", 2);

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool read;
    };

    const Case cases[] = {
        { "UTF-8",                             bytes (none, doc, ""),                     true },
        { "UTF-8 with byte-order mark",        bytes (bom, doc, ""),                      true },
        { "UTF-16 little-endian",              utf16 (false),                             true },
        { "UTF-16 big-endian",                 utf16 (true),                              true },
        { "a NUL ends the text",               bytes (none, doc, std::string ("\0\xff\xff", 3)), true },
        { "lead byte cut off by the end",      bytes (none, doc, "\xf0"),                 false },
        { "bad continuation byte",             bytes (none, doc, "\xc3\x28"),             false },
        { "overlong form",                     bytes (none, doc, "\xc0\xbc"),             false },
        { "encoded surrogate",                 bytes (none, doc, "\xed\xa0\x80"),         false },
        { "Latin-1 text",                      bytes (none, "<ObrunPreset name=\"", "\xe4\"><PARAMS/></ObrunPreset>"), false },
        { "UTF-16 cut in half a unit",         oddUtf16,                               false },
        { "UTF-16 unpaired surrogate",         loneSurrogate,                          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same file is overwritten for each case.
        const auto f = dir.getChildFile ("Encoded.preset");
        ASSERT_TRUE (f.replaceWithData (c.data.getData(), c.data.getSize()));
        const auto parsed = obrun::loadPresetFile (f, "PARAMS");

        ASSERT_EQ (parsed.has_value(), c.read);

        if (c.read)
        {
            EXPECT_EQ (parsed->info.name, name);
        }
    }
}

TEST_F (PresetFileTest, PipePosingAsPresetIsNotRead)
{
    // Reading a pipe with no writer would wait for ever.
    const auto fifo = dir.getChildFile ("Pipe.preset");
    // Creates a named pipe with the preset extension; the test only finishes if loadPresetFile
    // returns without waiting for a writer.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (obrun::loadPresetFile (fifo, "PARAMS").has_value());
}

// 4096 bytes cannot fit under a 64-byte limit, so the write fails. The old text must survive, and
// no second file may remain. A target whose parent folders are missing also fails, and none of
// those folders is created. Empty text gives an existing file of size zero.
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

// The date, time and milliseconds take 23 characters. They are followed by either a single "Z" (24
// characters in all) or an offset of sign, hours, colon and minutes (29 characters).
TEST (PresetTime, CreatedStampHasFixedWidths)
{
    const auto t = obrun::currentTimeText();
    // e.g. 2026-09-16T16:52:09.928+02:00 or ...09.928Z
    EXPECT_EQ (t[4], '-');
    EXPECT_EQ (t[10], 'T');
    EXPECT_EQ (t[19], '.');
    EXPECT_TRUE (t.length() == 23 + 1 || t.length() == 23 + 6) << t;
}
