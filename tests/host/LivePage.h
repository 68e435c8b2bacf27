#pragma once

#include "HostWindow.h"
#include "WindowPicture.h"

/** What the display tells of the editor's page: whether it is there, and whether it is live. */
struct LivePage
{
    /** A page has many colours; a blank or a notice very few. */
    static bool shows (const juce::Image& picture)
    {
        return WindowPicture::distinctColours (picture) > 40;
    }

    /** True when the picture shows a page that is not the one before: drawn anew, not a blank,
        a notice, or the last picture of a page that has gone. */
    static bool drawnAnew (const juce::Image& now, const juce::Image& before)
    {
        return shows (now) && WindowPicture::differ (now, before);
    }

    /** True when the window shows the page, and the page moves within two seconds (with kicks
        playing, its meters do): a page that vanishes (to a blank, or to the notice) is no page
        that moves, and neither is a picture of one that stays. */
    static bool moves (juce::Component& window)
    {
        const auto first = WindowPicture::capture (window);

        if (! shows (first))
            return false;

        for (int look = 0; look < 20; ++look)
        {
            HostWindow::pump (100);
            const auto next = WindowPicture::capture (window);

            if (! shows (next))
                return false;

            if (WindowPicture::differ (first, next))
                return true;
        }

        return false;
    }
};
