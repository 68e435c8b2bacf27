#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

/** Text in a picture that a reader can make out against its ground: a contrast ratio of relative
    luminances of 4.5:1 or more, what body text needs to be read with ease. */
struct ReadableText
{
    /** Relative luminance of an sRGB colour, 0 for black to 1 for white. */
    static double luminance (juce::Colour colour)
    {
        const auto linear = [] (juce::uint8 channel)
        {
            const auto c = channel / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
    }

    /** 1 for two colours alike in luminance, up to 21 for black and white. */
    static double contrast (juce::Colour a, juce::Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    }

    /** Whether the picture holds one line of readable text and nothing else that stands out: the
        ground is its commonest colour, the text what has a contrast of 4.5:1 or more to it, and
        those pixels lie in one band of rows no taller than a line. A page has them all over. */
    static bool isOneLineOn (const juce::Image& picture)
    {
        std::map<juce::uint32, int> counts;

        for (int py = 0; py < picture.getHeight(); ++py)
            for (int px = 0; px < picture.getWidth(); ++px)
                ++counts[picture.getPixelAt (px, py).getARGB()];

        if (counts.empty())
            return false;

        const juce::Colour ground (std::max_element (counts.begin(), counts.end(),
                                                     [] (const auto& a, const auto& b) { return a.second < b.second; })->first);
        std::set<juce::uint32> textColours;

        for (const auto& [argb, count] : counts)
            if (contrast (juce::Colour (argb), ground) >= 4.5)
                textColours.insert (argb);

        int firstRow = -1, lastRow = -1, textPixels = 0;

        for (int py = 0; py < picture.getHeight(); ++py)
            for (int px = 0; px < picture.getWidth(); ++px)
                if (textColours.count (picture.getPixelAt (px, py).getARGB()) != 0)
                {
                    ++textPixels;
                    lastRow = py;
                    firstRow = firstRow < 0 ? py : firstRow;
                }

        // A few stray pixels are no text.
        return textPixels >= 100 && lastRow - firstRow < 30;
    }
};
