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
    // The gate fades the stage in over 90 ms once it opens.
    EXPECT_TRUE (waitForScript ("getComputedStyle (document.querySelector ('.stage')).opacity === '1'"));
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
    EXPECT_TRUE (waitFor ([&] { return juce::exactlyEqual (value ("src_type"), 1.0f); }));
    EXPECT_TRUE (waitForScript ("document.querySelector ('.eng-panel[data-src=\"1\"]').classList.contains ('on')"));

    auto* lowCut = state.getParameter ("flt_locut");
    lowCut->setValueNotifyingHost (lowCut->convertTo0to1 (500.0f));
    ASSERT_TRUE (waitForScript (boxText ("flt_locut") + " === '500 Hz'"));
    ASSERT_EQ (evaluate ("document.querySelector ('.valknob[data-param=\"flt_locut\"]')"
                         ".dispatchEvent (new MouseEvent ('dblclick', { bubbles: true })); true"), juce::var (true));
    EXPECT_TRUE (waitFor ([&] { return juce::exactlyEqual (value ("flt_locut"), 20.0f); }));
    EXPECT_TRUE (waitForScript (boxText ("flt_locut") + " === '20 Hz'"));

    ASSERT_EQ (evaluate ("document.querySelectorAll ('[data-param=\"src_type\"] .cell')[0].click(); true"), juce::var (true));
    EXPECT_TRUE (waitFor ([&] { return juce::exactlyEqual (value ("src_type"), 0.0f); }));
    pump (300);
    saveScreenshot ("page-shell");
}

TEST_F (WebViewFixture, HabitatStepsOnItsOwnClockInTheRealWebView)
{
    // The creature walks once the page has been idle for a while; the web engine here must let
    // the page hold the habitat's animations and set their time (a page that could not would
    // leave the creature standing still, or free-running).
    ASSERT_TRUE (waitForScript ("! document.documentElement.classList.contains ('boot')"));
    ASSERT_TRUE (waitForScript ("document.getElementById ('grumo').classList.contains ('walk')"));

    const juce::String habitat = "document.getAnimations().filter (a => document.getElementById ('habitat').contains (a.effect.target))";
    const juce::String bobTime = "Number (document.getElementById ('ginner').getAnimations().find (a => a.animationName === 'gbob').currentTime)";

    EXPECT_EQ (evaluate (habitat + ".filter (a => a.playState === 'running').map (a => a.animationName).join()").value_or (juce::var()).toString(), "");
    EXPECT_EQ (evaluate (habitat + ".some (a => a.animationName === 'gwalk' && a.playState === 'paused')").value_or (false), juce::var (true));

    const auto before = (double) evaluate (bobTime).value_or (-1.0);
    pump (600);
    const auto after = (double) evaluate (bobTime).value_or (-1.0);

    EXPECT_GE (before, 0.0);
    EXPECT_GT (after - before, 400.0) << "the bob keeps stepping";
    EXPECT_NE (evaluateAsync ("(await import ('./mascot.js')).mascotProbe.state()").value_or (juce::var()), juce::var()) << "the mascot started";
}
