// The page on a HiDPI desktop: GTK draws every window of the web view's helper at the desktop's
// window scale (GDK_SCALE), while a host that does not scale plug-in windows keeps the editor at
// its size in device pixels. The page must then look as it does at scale 1, text included.
#include "ScopedVariable.h"
#include "WebViewFixture.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
    /** Sets GDK_SCALE for the web views opened while it lives (the helper inherits it). */
    struct WindowScale : ScopedVariable
    {
        explicit WindowScale (int scale) : ScopedVariable ("GDK_SCALE", juce::String (scale)) {}
    };

    // Every piece of text in the panel: its text (beyond ASCII as '?', enough to pair the texts of
    // two layouts) and its box, in the page's coordinates. The boxes are those of the text itself
    // (a range), so a font drawn larger than laid out shows.
    const char* const textBoxes = R"js(
        (() => {
            const plugin = document.querySelector ('.plugin'), strip = document.querySelector ('.strip');
            const box = (r) => ({ x: r.left, y: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height });
            const texts = [];
            const walk = document.createTreeWalker (plugin, NodeFilter.SHOW_TEXT);
            for (let n = walk.nextNode(); n; n = walk.nextNode())
            {
                const el = n.parentElement;
                if (n.textContent.trim() === '' || el.closest ('.hidden, [hidden]') || getComputedStyle (el).visibility !== 'visible')
                    continue;
                const range = document.createRange();
                range.selectNodeContents (n);
                const b = box (range.getBoundingClientRect());
                if (b.w > 0 && b.h > 0)
                    texts.push ({ text: n.textContent.trim().replace (/[^\x20-\x7e]/g, '?'), inMix: strip.contains (el), ...b });
            }
            return JSON.stringify ({ dpr: window.devicePixelRatio, plugin: box (plugin.getBoundingClientRect()),
                                     strip: box (strip.getBoundingClientRect()), texts });
        })()
    )js";

    struct Layout
    {
        double dpr = 0;
        juce::var plugin, strip, texts;
    };

    bool overlaps (const juce::var& a, const juce::var& b)
    {
        constexpr double slack = 0.5;
        return (double) a["x"] < (double) b["r"] - slack && (double) b["x"] < (double) a["r"] - slack
            && (double) a["y"] < (double) b["b"] - slack && (double) b["y"] < (double) a["b"] - slack;
    }

    bool inside (const juce::var& inner, const juce::var& outer)
    {
        constexpr double slack = 0.5;
        return (double) inner["x"] >= (double) outer["x"] - slack && (double) inner["r"] <= (double) outer["r"] + slack
            && (double) inner["y"] >= (double) outer["y"] - slack && (double) inner["b"] <= (double) outer["b"] + slack;
    }
}

TEST_F (WebViewFixture, PageAtWindowScaleTwoLooksAsAtOneWithNoTextOverlapping)
{
    std::map<int, Layout> layouts;

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE ("GDK_SCALE " + std::to_string (scale));
        const WindowScale windowScale (scale);
        reopenEditor();

        ASSERT_EQ (editor->getWidth(), 984);
        ASSERT_TRUE (waitForFittedPage());

        // Both layouts with the live values in place (the Level's placeholder is narrower).
        ASSERT_TRUE (waitForScript ("document.getElementById ('inDbVal').textContent !== '--'"));

        const auto json = evaluate (textBoxes, 15000).value_or (juce::var ("no answer")).toString();
        auto& layout = layouts[scale];
        const auto parsed = juce::JSON::parse (json);
        layout.dpr = (double) parsed["dpr"];
        layout.plugin = parsed["plugin"];
        layout.strip = parsed["strip"];
        layout.texts = parsed["texts"];
        ASSERT_TRUE (layout.texts.isArray()) << json.substring (0, 400);
        EXPECT_EQ (layout.dpr, (double) scale) << "the web engine draws at the desktop's scale";

        // The Mix column: no label runs into a value, and all of it stays in the column.
        int mixTexts = 0;

        for (int i = 0; i < layout.texts.size(); ++i)
        {
            const auto& a = layout.texts[i];

            if (! (bool) a["inMix"])
                continue;

            ++mixTexts;
            EXPECT_TRUE (inside (a, layout.strip)) << a["text"].toString() << " reaches out of the Mix column";

            for (int j = i + 1; j < layout.texts.size(); ++j)
                if ((bool) layout.texts[j]["inMix"] && overlaps (a, layout.texts[j]))
                    ADD_FAILURE() << a["text"].toString() << " overlaps " << layout.texts[j]["text"].toString();
        }

        EXPECT_GE (mixTexts, 8) << json;
        saveScreenshot ("gdk-scale-" + juce::String (scale));
    }

    // Every text of the panel has the same size relative to the panel at both scales (a text size
    // the engine held above a minimum would make it half as large again, or more).
    const auto& one = layouts[1];
    const auto& two = layouts[2];
    ASSERT_EQ (one.texts.size(), two.texts.size());
    int differing = 0;
    juce::String worst;

    for (int i = 0; i < one.texts.size(); ++i)
    {
        const auto relative = [] (const Layout& l, int index)
        {
            return (double) l.texts[index]["w"] / (double) l.plugin["w"];
        };

        const auto a = relative (one, i), b = relative (two, i);

        if (std::abs (b - a) > 0.1 * a + 1.0 / 984.0)
        {
            ++differing;
            worst = one.texts[i]["text"].toString() + " (" + juce::String (a * 984.0, 1) + " against " + two.texts[i]["text"].toString() + " " + juce::String (b * 984.0, 1) + " of 984)";
        }
    }

    EXPECT_EQ (differing, 0) << "texts drawn at another size at scale 2, e.g. " << worst;
}

namespace
{
    // The box of what the selector finds, in device pixels of the editor's window, and the
    // window's own size in device pixels.
    juce::String deviceBoxOf (const juce::String& selector)
    {
        return "(() => { const el = document.querySelector (" + selector.quoted ('\'') + ");"
               "  if (! el) return null;"
               "  const r = el.getBoundingClientRect(), d = devicePixelRatio;"
               "  return { x: r.left * d, y: r.top * d, r: r.right * d, b: r.bottom * d,"
               "           w: innerWidth * d, h: innerHeight * d }; })()";
    }

    juce::Point<int> centreOf (const juce::var& box)
    {
        return { juce::roundToInt (((double) box["x"] + (double) box["r"]) / 2.0),
                 juce::roundToInt (((double) box["y"] + (double) box["b"]) / 2.0) };
    }
}

// What a user does on a HiDPI desktop: the page's picture at half size must sit where the page
// at scale 1 sits (a wrong origin for the fit shifts it and cuts it off), so a control is dragged
// where it is seen and the preset browser opens wholly inside the window.
TEST_F (WebViewFixture, AtWindowScaleTwoControlsAnswerWhereTheyAreSeenAndThePresetBrowserFits)
{
    struct Control
    {
        const char* id;
        const char* selector;
    };

    // One on each side of the panel.
    const Control controls[] { { "env_thresh", ".valknob[data-param=env_thresh]" },
                               { "mix_lvl",    ".vfader[data-param=mix_lvl]" } };
    const juce::String browser ("#poBackdrop .po-panel");

    std::map<juce::String, juce::var> atScaleOne;   // device boxes at scale 1, by selector

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE ("GDK_SCALE " + std::to_string (scale));
        const WindowScale windowScale (scale);
        reopenEditor();

        ASSERT_TRUE (waitForFittedPage());
        ASSERT_EQ (evaluate ("devicePixelRatio").value_or (juce::var()), juce::var ((double) scale));

        const auto view = editorWindowId();
        ASSERT_NE (view, 0u);

        const auto seenAt = [&] (const juce::String& selector) -> std::optional<juce::Point<int>>
        {
            const auto box = evaluate (deviceBoxOf (selector)).value_or (juce::var());

            if (! box.isObject())
            {
                ADD_FAILURE() << selector << " is not on the page";
                return {};
            }

            if (scale == 1)
            {
                atScaleOne[selector] = box;
                return centreOf (box);
            }

            const auto& one = atScaleOne[selector];
            constexpr double slack = 6.0;

            for (const auto* edge : { "x", "y", "r", "b" })
                EXPECT_NEAR ((double) box[edge], (double) one[edge], slack)
                    << selector << ": its " << edge << " edge is elsewhere on screen than at scale 1";

            // Where the user sees it: the picture at half size looks as at scale 1.
            return centreOf (one);
        };

        for (const auto& control : controls)
        {
            SCOPED_TRACE (control.id);
            auto* parameter = processor->getValueTreeState().getParameter (control.id);
            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost (0.3f);
            const auto pageValue = "Juce.getSliderState (" + juce::String (control.id).quoted ('\'') + ").getNormalisedValue()";
            ASSERT_TRUE (waitFor ([&] { const auto v = evaluateAsync (pageValue);
                                        return v.has_value() && std::abs ((double) *v - 0.3) < 0.01; }))
                << "the page did not hear of the value";

            const auto at = seenAt (control.selector);
            ASSERT_TRUE (at.has_value());

            // Pressed at its centre and moved up in steps: the value follows every step.
            movePointerTo (view, *at);
            setLeftButton (true);
            auto last = parameter->getValue();

            for (int step = 1; step <= 4; ++step)
            {
                movePointerTo (view, at->translated (0, -12 * step));
                const auto moved = waitFor ([&] { return parameter->getValue() > last + 0.005f; }, 3000);
                EXPECT_TRUE (moved) << "step " << step << ": the value stayed at " << parameter->getValue();

                if (! moved)
                    break;

                last = parameter->getValue();
            }

            setLeftButton (false);
            pump (100);
        }

        // The preset browser opens from the preset name, and all of it is inside the window.
        const auto name = seenAt ("#pbName");
        ASSERT_TRUE (name.has_value());
        const juce::String browserOpen ("document.getElementById ('poBackdrop').classList.contains ('open')");
        clickAt (view, *name);

        if (! waitForScript (browserOpen))
        {
            // Opened by the page itself, to show where the browser would be drawn.
            ADD_FAILURE() << "a click where the preset name is seen does not open the browser";
            ASSERT_TRUE (evaluate ("document.getElementById ('pbName').click(); true").has_value());
            ASSERT_TRUE (waitForScript (browserOpen));
        }

        pump (200);

        const auto panel = evaluate (deviceBoxOf (browser)).value_or (juce::var());
        ASSERT_TRUE (panel.isObject());
        EXPECT_GE ((double) panel["x"], -0.5);
        EXPECT_GE ((double) panel["y"], -0.5);
        EXPECT_LE ((double) panel["r"], (double) panel["w"] + 0.5);
        EXPECT_LE ((double) panel["b"], (double) panel["h"] + 0.5);
        EXPECT_GT ((double) panel["r"] - (double) panel["x"], 0.4 * (double) panel["w"]) << "the browser is drawn too small to use";
        seenAt (browser);
        saveScreenshot ("gdk-scale-" + juce::String (scale) + "-preset-browser");
    }
}
