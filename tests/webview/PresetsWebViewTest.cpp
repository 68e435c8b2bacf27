// The preset browser end to end: a factory preset picked in the page's browser reaches the
// processor's parameters, and the page shows what the preset manager then reports.
#include "WebViewFixture.h"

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
