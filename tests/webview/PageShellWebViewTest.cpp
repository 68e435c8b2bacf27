// The page shell in the real web view: it opens its boot gate, lays the panel out at its design
// width, and its controls drive the processor's parameters in both directions.
#include "WebViewFixture.h"

TEST_F (WebViewFixture, PageBootsAndItsControlsDriveTheParameters)
{
    auto& state = processor->getValueTreeState();
    const auto value = [&state] (const char* id) { return state.getRawParameterValue (id)->load(); };
    const auto boxText = [] (const juce::String& id)
    {
        return "document.querySelector ('.valknob[data-param=\"" + id + "\"] .vknum').textContent";
    };

    ASSERT_TRUE (waitForScript ("! document.documentElement.classList.contains ('boot')"));
    EXPECT_EQ (evaluate ("getComputedStyle (document.querySelector ('.stage')).opacity").value_or (juce::var()).toString(), "1");
    EXPECT_EQ ((int) evaluate ("Math.round (document.querySelector ('.plugin').getBoundingClientRect().width)").value_or (0), 984);
    EXPECT_EQ (evaluate ("document.getElementById ('diagbox') === null").value_or (false), juce::var (true));

    // The processor's values arrive through the relays and are shown in the panel's formats.
    EXPECT_TRUE (waitForScript (boxText ("env_thresh") + " === '-28 dB'"));
    EXPECT_TRUE (waitForScript (boxText ("vb_focus") + " === '80 Hz'"));

    // Host to page.
    state.getParameter ("flt_res")->setValueNotifyingHost (0.42f);
    EXPECT_TRUE (waitForScript (boxText ("flt_res") + " === '42 %'"));

    // Page to host: a segment cell, then a neutral reset by double-click.
    ASSERT_EQ (evaluate ("document.querySelectorAll ('[data-param=\"src_type\"] .cell')[1].click(); true"), juce::var (true));
    EXPECT_TRUE (waitFor ([&] { return value ("src_type") == 1.0f; }));
    EXPECT_TRUE (waitForScript ("document.querySelector ('.eng-panel[data-src=\"1\"]').classList.contains ('on')"));

    auto* lowCut = state.getParameter ("flt_locut");
    lowCut->setValueNotifyingHost (lowCut->convertTo0to1 (500.0f));
    ASSERT_TRUE (waitForScript (boxText ("flt_locut") + " === '500 Hz'"));
    ASSERT_EQ (evaluate ("document.querySelector ('.valknob[data-param=\"flt_locut\"]')"
                         ".dispatchEvent (new MouseEvent ('dblclick', { bubbles: true })); true"), juce::var (true));
    EXPECT_TRUE (waitFor ([&] { return value ("flt_locut") == 20.0f; }));
    EXPECT_TRUE (waitForScript (boxText ("flt_locut") + " === '20 Hz'"));

    ASSERT_EQ (evaluate ("document.querySelectorAll ('[data-param=\"src_type\"] .cell')[0].click(); true"), juce::var (true));
    EXPECT_TRUE (waitFor ([&] { return value ("src_type") == 0.0f; }));
    pump (300);
    saveScreenshot ("page-shell");
}
