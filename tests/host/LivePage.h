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

            for (int py = 0; py < first.getHeight(); py += 3)
                for (int px = 0; px < first.getWidth(); px += 3)
                    if (first.getPixelAt (px, py) != next.getPixelAt (px, py))
                        return true;
        }

        return false;
    }
};
