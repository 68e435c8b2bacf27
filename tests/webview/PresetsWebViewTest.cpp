// The preset browser end to end: a factory preset picked in the page's browser reaches the
// processor's parameters, and the page shows what the preset manager then reports.
#include "UiSettings.h"
#include "UserPresetsWebViewTest.h"

#include <vector>

TEST_F (WebViewFixture, PresetPickedInTheBrowserLoadsIntoTheProcessor)
{
    auto& manager = processor->getPresetManager();
    auto& state = processor->getValueTreeState();

    const obrun::PresetEntry* pick = nullptr;

    for (const auto& entry : manager.getEntries())
        if (entry.name == "Kick Rumble Classic")
            pick = &entry;

    ASSERT_NE (pick, nullptr);
    const auto uuid = pick->uuid;

    const auto cutoffBefore = state.getRawParameterValue ("flt_cutoff")->load();
    ASSERT_NE (cutoffBefore, 28.0f);
    ASSERT_FALSE (processor->canUndo());

    // Open the browser from the bar and wait for the row.
    ASSERT_TRUE (waitForScript ("document.getElementById ('pbNameText') !== null"));
    ASSERT_EQ (evaluate ("document.getElementById ('pbName').click(); true"), juce::var (true));
    const auto row = "document.querySelector ('#poResults .po-row[data-uuid=\"' + " + juce::JSON::toString (uuid) + " + '\"]')";
    ASSERT_TRUE (waitForScript (row + " !== null"));
    saveScreenshot ("preset-browser-open");

    // A press as the user makes it: pointer down (the undo mark), then the click.
    ASSERT_EQ (evaluate ("{ const r = " + row + ";"
                         "  r.dispatchEvent (new PointerEvent ('pointerdown', { bubbles: true }));"
                         "  r.click(); true }"), juce::var (true));

    ASSERT_TRUE (waitFor ([&] { return manager.getCurrentUuid() == uuid; }));
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("flt_cutoff")->load(), 28.0f);
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("flt_locut")->load(), 50.0f);
    EXPECT_TRUE (processor->canUndo());

    // The bar names it, the browser has closed, and the page's own controls show the new values.
    EXPECT_TRUE (waitForScript ("document.getElementById ('pbNameText').textContent === 'Kick Rumble Classic'"
                                " && ! document.getElementById ('poBackdrop').classList.contains ('open')"
                                " && document.getElementById ('pbDirty').textContent === ''"));
    EXPECT_TRUE (waitForScript ("document.querySelector ('.valknob[data-param=\"flt_locut\"]').textContent === '50 Hz'"));
    saveScreenshot ("preset-loaded");
}

namespace
{
    /** Preset names as users type them. */
    juce::StringArray namesInAnyScript()
    {
        return { juce::String::fromUTF8 ("Café Rumble"), juce::String::fromUTF8 ("Überbass"), juce::String::fromUTF8 ("低音"),
                 juce::String::fromUTF8 ("Kick 🎵"), juce::String::fromUTF8 ("بَاس") };
    }

    constexpr const char* barName = "document.getElementById ('pbNameText').textContent";
}

// A user's preset whose name, category, tags, author or description holds any character beyond
// ASCII is listed with all the others, and loads with its name in the bar.
TEST_F (UserPresetsWebViewTest, PresetsWithTextInAnyScriptAreListedAndLoad)
{
    const auto names = namesInAnyScript();
    const auto category = juce::String::fromUTF8 ("Überraschung");
    const juce::StringArray tags { juce::String::fromUTF8 ("wärme"), juce::String::fromUTF8 ("低音"), juce::String::fromUTF8 ("🎵") };
    const auto author = juce::String::fromUTF8 ("José");
    const auto description = juce::String::fromUTF8 ("a\"b'c\\d\ne\r\nf\tg بَاس");

    for (const auto& name : names)
        ASSERT_TRUE (processor->getPresetManager().saveUserPreset (name, "Subtle", {}, {}, {}).wasOk()) << name;

    ASSERT_TRUE (processor->getPresetManager().saveUserPreset ("Notes", category, tags, description, author).wasOk());

    restart();
    auto& manager = processor->getPresetManager();
    const auto total = (int) manager.getEntries().size();
    ASSERT_EQ (total, (int) manager.getFactoryPresets().size() + names.size() + 1);

    // The browser lists the factory set and every user preset under its own name.
    ASSERT_EQ (evaluate ("document.getElementById ('pbName').click(); true"), juce::var (true));
    const auto counted = juce::String (total) + " / " + juce::String (total) + " PRESETS";
    EXPECT_EQ (waitForPageText ("document.getElementById ('poCount').textContent", counted), counted);

    for (const auto& entry : manager.getEntries())
    {
        if (! entry.isUser())
            continue;

        EXPECT_EQ (waitForPageText (rowPart (entry.uuid, ".po-rname") + "?.textContent", entry.name, 3000), entry.name)
            << codePoints (entry.name);
    }

    if (const auto* notes = entryNamed ("Notes"); notes != nullptr)
    {
        const auto meta = category + juce::String::fromUTF8 (" · ") + author;
        EXPECT_EQ (waitForPageText (rowPart (notes->uuid, ".po-rmeta") + "?.textContent", meta, 3000), meta);
        EXPECT_EQ (waitForPageText (rowPart (notes->uuid, ".po-rbody") + "?.title", description, 3000), description);

        const auto chips = pageText ("[...document.querySelectorAll ('#fTags .po-chip')].map (c => c.textContent).join ('|')")
                               .value_or (juce::String());

        for (const auto& tag : tags)
            EXPECT_TRUE (juce::StringArray::fromTokens (chips, "|", {}).contains (tag)) << codePoints (tag);
    }
    else
    {
        ADD_FAILURE() << "the preset with the texts is not in the catalogue";
    }

    // Each loads from the page, and the bar names it.
    for (const auto& entry : std::vector<obrun::PresetEntry> (manager.getEntries()))
    {
        if (! entry.isUser())
            continue;

        SCOPED_TRACE (codePoints (entry.name));
        EXPECT_EQ (callNative ("loadPreset", asciiLiteral (entry.uuid), 3000), juce::var (true));
        EXPECT_EQ (manager.getCurrentUuid(), entry.uuid);
        EXPECT_EQ (waitForPageText (barName, entry.name, 3000), entry.name);
    }
}

// SAVE AS takes such a name and its details, and the browser's rename takes such a name: each
// finishes, the preset manager gets the texts as typed, and the bar shows the name.
TEST_F (UserPresetsWebViewTest, SaveAsAndRenameTakeTextInAnyScript)
{
    auto& manager = processor->getPresetManager();
    const auto category = juce::String::fromUTF8 ("Überraschung");
    const auto author = juce::String::fromUTF8 ("José");
    const auto description = juce::String::fromUTF8 ("Kick 🎵 \"laut\" \\ leise");

    for (const auto& name : namesInAnyScript())
    {
        SCOPED_TRACE (codePoints (name));

        ASSERT_EQ (evaluate ("document.getElementById ('pbSaveAs').click(); true"), juce::var (true));
        ASSERT_TRUE (dialogOpen (true));
        ASSERT_EQ (evaluate ("{ const set = (id, v) => { document.getElementById (id).value = v; };"
                             "  set ('dlgName', " + asciiLiteral (name) + ");"
                             "  set ('dlgCat', " + asciiLiteral (category) + ");"
                             "  set ('dlgTags', " + asciiLiteral (juce::String::fromUTF8 ("wärme, 低音")) + ");"
                             "  set ('dlgDesc', " + asciiLiteral (description) + ");"
                             "  set ('dlgAuthor', " + asciiLiteral (author) + ");"
                             "  document.getElementById ('dlgOk').click(); true }"),
                   juce::var (true));
        ASSERT_TRUE (dialogOpen (false)) << "the save never finished";

        const auto* saved = entryNamed (name);
        ASSERT_NE (saved, nullptr);
        const auto uuid = saved->uuid;
        EXPECT_EQ (saved->file.getFileNameWithoutExtension(), name);
        EXPECT_EQ (saved->category, category);
        EXPECT_EQ (saved->tags, juce::StringArray (juce::String::fromUTF8 ("wärme"), juce::String::fromUTF8 ("低音")));
        EXPECT_EQ (saved->description, description);
        EXPECT_EQ (saved->author, author);
        EXPECT_EQ (manager.getCurrentUuid(), uuid);
        EXPECT_EQ (waitForPageText (barName, name), name);
        EXPECT_EQ (loadUiSettings().getProperty ("presetAuthor", {}).toString(), author);

        // Renamed from its row in the browser.
        const auto renamed = name + juce::String::fromUTF8 (" · zwei");
        ASSERT_EQ (evaluate ("document.getElementById ('pbName').click(); true"), juce::var (true));
        ASSERT_TRUE (waitForScript (rowPart (uuid, ".po-ren") + " !== null"));
        ASSERT_EQ (evaluate (rowPart (uuid, ".po-ren") + ".click(); true"), juce::var (true));
        ASSERT_TRUE (dialogOpen (true));
        ASSERT_EQ (evaluate ("document.getElementById ('dlgName').value = " + asciiLiteral (renamed) + ";"
                             "document.getElementById ('dlgOk').click(); true"),
                   juce::var (true));
        ASSERT_TRUE (dialogOpen (false)) << "the rename never finished";

        const auto* entry = entryWithUuid (uuid);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->name, renamed);
        EXPECT_EQ (entry->file.getFileNameWithoutExtension(), renamed);
        EXPECT_EQ (waitForPageText (rowPart (uuid, ".po-rname") + "?.textContent", renamed), renamed);
        EXPECT_EQ (waitForPageText (barName, renamed), renamed);

        ASSERT_EQ (evaluate ("document.getElementById ('poClose').click(); true"), juce::var (true));
    }
}

// A name typed or pasted with half of a surrogate pair (an emoji cut in two) or a NUL: the save
// finishes, and the preset takes the name with U+FFFD where each stood.
TEST_F (UserPresetsWebViewTest, SaveAsFinishesWithANameNoStringCanHold)
{
    const auto replaced = juce::String::charToString (0xfffd);

    struct Case
    {
        const char* label;
        juce::String literal;   // as the page's script writes it
        juce::String saved;
    };

    const std::vector<Case> cases {
        { "a lone high surrogate", "'Kick \\uD83C Rumble'", "Kick " + replaced + " Rumble" },
        { "a NUL",                 "'Kick\\u0000Rumble'",   "Kick" + replaced + "Rumble" }
    };

    for (const auto& [label, literal, saved] : cases)
    {
        SCOPED_TRACE (label);

        ASSERT_EQ (evaluate ("document.getElementById ('pbSaveAs').click(); true"), juce::var (true));
        ASSERT_TRUE (dialogOpen (true));
        ASSERT_EQ (evaluate ("document.getElementById ('dlgName').value = " + literal + ";"
                             "document.getElementById ('dlgOk').click(); true"),
                   juce::var (true));
        ASSERT_TRUE (dialogOpen (false)) << "the save never finished";

        const auto* entry = entryNamed (saved);
        ASSERT_NE (entry, nullptr) << codePoints (saved);
        EXPECT_EQ (processor->getPresetManager().getCurrentUuid(), entry->uuid);
        EXPECT_EQ (waitForPageText (barName, saved), saved);
    }
}
