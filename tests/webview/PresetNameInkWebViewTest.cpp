// The user's names drawn whole: a mark above a capital or a descender below the line must not be
// cut off by the box that shows the name, whether the page is zoomed (GTK scale 1) or drawn as a
// scaled picture (GTK scale 2). Read from the screen, since a cut glyph keeps its text.
#include "ScopedVariable.h"
#include "UserPresetsWebViewTest.h"

#include <cmath>
#include <cstdlib>

namespace
{
    /** Sets GDK_SCALE for the web views opened while it lives (the helper inherits it). */
    struct WindowScale : ScopedVariable
    {
        explicit WindowScale (int scale) : ScopedVariable ("GDK_SCALE", juce::String (scale)) {}
    };

    /** Names whose marks reach above the capitals or below the line. */
    juce::StringArray namesWithMarks()
    {
        return { juce::String::fromUTF8 ("Über"), juce::String::fromUTF8 ("Éclat"), juce::String::fromUTF8 ("Åsa"),
                 juce::String::fromUTF8 ("İstanbul"), juce::String::fromUTF8 ("Ёлка"), "gjpqy", juce::String::fromUTF8 ("Çay") };
    }

    // Lets the element chosen by the probe draw outside its box, with or without its text.
    const char* const probeStyle = R"js(
        (() => {
            if (! document.getElementById ('ink-probe'))
            {
                const s = document.createElement ('style');
                s.id = 'ink-probe';
                s.textContent = '[data-ink-probe] { overflow: visible !important; }'
                              + '[data-ink-probe="bare"] { color: transparent !important; }';
                document.head.appendChild (s);
            }
            return true;
        })()
    )js";

    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return -1;

        int n = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++n;

        return n;
    }

    /** Where an image with a text differs clearly from one without: the text's ink. */
    bool isInk (juce::Colour withText, juce::Colour without)
    {
        constexpr int threshold = 40;
        return std::abs (withText.getRed() - without.getRed()) > threshold
            || std::abs (withText.getGreen() - without.getGreen()) > threshold
            || std::abs (withText.getBlue() - without.getBlue()) > threshold;
    }

    class PresetNameInkWebViewTest : public UserPresetsWebViewTest
    {
    protected:
        /** What the probe found for one element's text. */
        struct Ink
        {
            int rows = 0;            // rows of the text's ink
            int rowsOutside = 0;     // of them, rows above or below the element's box
            int cutPixels = 0;       // pixels that differ between the text as shown and drawn unclipped
        };

        /** True once the page has drawn what its scripts changed so far: the change is laid out
            and painted in the frame after it, and the next frame starts only once that one went out. */
        bool pageHasDrawn()
        {
            return evaluateAsync ("new Promise (drawn => requestAnimationFrame (() => requestAnimationFrame (() => drawn (true))))")
                   == juce::var (true);
        }

        /** The area's pixels once the page has drawn and the window shows one picture over a few
            grabs; given the picture of the step before, only one that differs from it, so that a
            step is never taken for the one before (an invalid image when none came). */
        juce::Image grabSettled (juce::Rectangle<int> area, const juce::Image& before = {})
        {
            if (! pageHasDrawn())
                return {};

            constexpr int repeats = 2; // grabs after the first that must show the same picture
            const auto end = juce::Time::getMillisecondCounter() + 8000;
            juce::Image last;

            for (int same = 0; juce::Time::getMillisecondCounter() < end; pump (60))
            {
                auto next = grabWindow (area);

                if (before.isValid() && differingPixels (next, before) == 0)
                    next = {};

                same = differingPixels (next, last) == 0 ? same + 1 : 0;
                last = next;

                if (same >= repeats)
                    return last;
            }

            return {};
        }

        /** The element's box (a page expression) in device pixels, scrolled into view first;
            none when the page has no such element. */
        std::optional<juce::Rectangle<double>> deviceBoxOf (const juce::String& element)
        {
            const auto box = evaluate ("(() => { const e = " + element + "; if (! e) return null;"
                                       "  e.scrollIntoView ({ block: 'nearest' });"
                                       "  const r = e.getBoundingClientRect(), d = devicePixelRatio;"
                                       "  return { x: r.left * d, y: r.top * d, r: r.right * d, b: r.bottom * d }; })()")
                                 .value_or (juce::var());

            if (! box.isObject())
                return {};

            return juce::Rectangle<double>::leftTopRightBottom ((double) box["x"], (double) box["y"],
                                                                (double) box["r"], (double) box["b"]);
        }

        /** Draws the element (a page expression) as shown, without its text and with its text
            unclipped, and compares the three pictures of its box and the rows around it. */
        std::optional<Ink> inkOf (const juce::String& element)
        {
            if (evaluate (probeStyle) != juce::var (true))
                return {};

            const auto box = deviceBoxOf (element);

            if (! box.has_value())
                return {};

            const auto top = box->getY(), bottom = box->getBottom();
            const auto left = (int) std::floor (box->getX()), right = (int) std::ceil (box->getRight());
            constexpr int margin = 10;
            const auto areaTop = (int) std::floor (top) - margin;
            const juce::Rectangle<int> area (left, areaTop, right - left, (int) std::ceil (bottom) + margin - areaTop);

            const auto mark = [&] (const char* how)
            {
                const juce::String value (how == nullptr ? "delete e.dataset.inkProbe" : "e.dataset.inkProbe = '" + juce::String (how) + "'");
                return evaluate ("{ const e = " + element + "; " + value + "; true }") == juce::var (true);
            };

            const auto shown = grabSettled (area);

            if (! mark ("bare"))
                return {};

            const auto bare = grabSettled (area, shown);

            if (! mark ("ink"))
                return {};

            const auto unclipped = grabSettled (area, bare);
            mark (nullptr);

            if (! shown.isValid() || ! bare.isValid() || ! unclipped.isValid())
                return {};

            Ink ink;
            ink.cutPixels = differingPixels (shown, unclipped);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                bool inked = false;

                for (int x = 0; x < area.getWidth() && ! inked; ++x)
                    inked = isInk (unclipped.getPixelAt (x, y), bare.getPixelAt (x, y));

                if (inked)
                {
                    ++ink.rows;

                    // A row counts as the box's when at least half of it lies inside.
                    const auto centre = areaTop + y + 0.5;

                    if (centre <= top || centre >= bottom)
                        ++ink.rowsOutside;
                }
            }

            return ink;
        }

        /** Expects the element's text drawn whole; inside its box too unless the box lets its
            ink reach out above and below (a line too short for the marks). */
        void expectWhole (const juce::String& element, const juce::String& where, bool insideItsBox = true)
        {
            const auto ink = inkOf (element);
            ASSERT_TRUE (ink.has_value()) << where << ": no picture of " << element;
            EXPECT_GE (ink->rows, 5) << where << ": no text drawn";
            EXPECT_EQ (ink->cutPixels, 0) << where << ": the text as shown is cut off";

            if (insideItsBox)
            {
                EXPECT_EQ (ink->rowsOutside, 0) << where << ": " << ink->rowsOutside << " of the text's " << ink->rows
                                                << " rows of ink lie above or below its box";
            }
        }

        /** True when the element's text, too long for it, ends in an ellipsis rather than being
            cut at the box's edge. */
        bool endsInEllipsis (const juce::String& element)
        {
            const auto box = deviceBoxOf (element);

            if (! box.has_value())
                return false;

            const auto area = box->getSmallestIntegerContainer();
            const auto shown = grabSettled (area);
            const auto cut = shown.isValid() && evaluate ("{ " + element + ".style.textOverflow = 'clip'; true }") == juce::var (true)
                                 ? grabSettled (area, shown) : juce::Image();
            evaluate ("{ " + element + ".style.textOverflow = ''; true }");
            return cut.isValid();
        }
    };
}

TEST_F (PresetNameInkWebViewTest, NamesWithMarksAboveAndBelowAreDrawnWholeInTheBarAndTheBrowser)
{
    const auto names = namesWithMarks();

    for (const auto& name : names)
        ASSERT_TRUE (processor->getPresetManager().saveUserPreset (name, name, {}, {}, name).wasOk()) << name;

    const auto longName = juce::String::repeatedString (juce::String::fromUTF8 ("ÜBERLANGE BEZEICHNUNG "), 3).trim();
    ASSERT_TRUE (processor->getPresetManager().saveUserPreset (longName, longName, {}, {}, longName).wasOk());

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE ("GDK_SCALE " + std::to_string (scale));
        const WindowScale windowScale (scale);
        restart();
        ASSERT_TRUE (waitForFittedPage());
        ASSERT_EQ (evaluate ("devicePixelRatio").value_or (juce::var()), juce::var ((double) scale));

        for (const auto& name : names)
        {
            const auto* entry = entryNamed (name);
            ASSERT_NE (entry, nullptr) << codePoints (name);
            EXPECT_EQ (callNative ("loadPreset", asciiLiteral (entry->uuid)), juce::var (true));
            ASSERT_EQ (waitForPageText ("document.getElementById ('pbNameText').textContent", name), name);
            expectWhole ("document.getElementById ('pbNameText')", "the bar showing " + codePoints (name));
        }

        ASSERT_EQ (evaluate ("document.getElementById ('pbName').click(); true"), juce::var (true));
        ASSERT_TRUE (waitForScript ("document.getElementById ('poBackdrop').classList.contains ('open')"));

        for (const auto& name : names)
        {
            const auto label = "[...document.querySelectorAll ('#fCats .po-flabel')].find (e => e.textContent === " + asciiLiteral (name) + ")";
            ASSERT_TRUE (waitForScript (label + " !== undefined")) << codePoints (name);
            expectWhole (label, "the category list showing " + codePoints (name));

            // A row's second line: category and author.
            expectWhole (rowPart (entryNamed (name)->uuid, ".po-rmeta"), "a row's second line showing " + codePoints (name), false);
        }

        // Too long for their boxes, the texts still end in an ellipsis.
        const auto* longEntry = entryNamed (longName);
        ASSERT_NE (longEntry, nullptr);
        EXPECT_TRUE (endsInEllipsis ("[...document.querySelectorAll ('#fCats .po-flabel')].find (e => e.textContent === " + asciiLiteral (longName) + ")"))
            << "the category list";
        EXPECT_TRUE (endsInEllipsis (rowPart (longEntry->uuid, ".po-rname"))) << "a row's name";
        EXPECT_TRUE (endsInEllipsis (rowPart (longEntry->uuid, ".po-rmeta"))) << "a row's second line";

        saveScreenshot ("preset-names-with-marks-gdk-scale-" + juce::String (scale));
    }
}
