#pragma once

#include "HostWindow.h"
#include "ReadableText.h"

#include <set>

/** What the display shows of a host window, the plug-in's web view included, and what can be
    told from it. */
struct WindowPicture
{
    /** The window as the display shows it. */
    static juce::Image capture (juce::Component& window)
    {
        auto* x = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const auto id = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

        x->xSync (display, False);
        auto* shot = x->xGetImage (display, id, 0, 0, (unsigned) window.getWidth(), (unsigned) window.getHeight(), AllPlanes, ZPixmap);

        if (shot == nullptr)
            return {};

        juce::Image image (juce::Image::RGB, window.getWidth(), window.getHeight(), false);

        for (int py = 0; py < image.getHeight(); ++py)
            for (int px = 0; px < image.getWidth(); ++px)
            {
                const auto pixel = XGetPixel (shot, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel & shot->red_mask) >> 16),
                                                       (juce::uint8) ((pixel & shot->green_mask) >> 8),
                                                       (juce::uint8) (pixel & shot->blue_mask)));
            }

        x->xDestroyImage (shot);
        return image;
    }

    /** Distinct colours on a coarse grid: a page has many, a blank or a notice very few. */
    static int distinctColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;

        for (int py = 0; py < image.getHeight(); py += 7)
            for (int px = 0; px < image.getWidth(); px += 7)
                colours.insert (image.getPixelAt (px, py).getARGB());

        return (int) colours.size();
    }

    /** True when two pictures of one window differ anywhere on a coarse grid. */
    static bool differ (const juce::Image& a, const juce::Image& b)
    {
        for (int py = 0; py < a.getHeight(); py += 3)
            for (int px = 0; px < a.getWidth(); px += 3)
                if (a.getPixelAt (px, py) != b.getPixelAt (px, py))
                    return true;

        return false;
    }

    /** The editor's notice in place of its page: one line of text that reads on the editor's
        ground, whatever the theme, where a page has contrast all over. */
    static bool showsTheNotice (const juce::Image& shot)
    {
        return ReadableText::isOneLineOn (shot);
    }
};
