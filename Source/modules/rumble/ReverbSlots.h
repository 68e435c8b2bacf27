#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** The slot rules the three reverbs share: slots 0 and 1 shape the network and are stored
    clamped to 0..1, slot 2 is the focus frequency stored clamped to 20..1000 Hz.

    A value equal to what was handed over before changes nothing, so the engine can hand its
    settings over every block without rebuilding anything; NaN is ignored.
*/
struct ReverbSlots
{
    enum class Change
    {
        none,   ///< nothing stored
        shape,  ///< slot 0 or 1 changed: the network needs rebuilding
        focus   ///< slot 2 changed: the focus filters need the new frequency
    };

    /** Stores value into the slot's field and says what changed. */
    static Change store (int index, float value, float& first, float& second, float& focus) noexcept
    {
        if (std::isnan (value))
            return Change::none;

        if (index == 0 || index == 1)
        {
            auto& stored = index == 0 ? first : second;

            if (juce::exactlyEqual (value, stored))
                return Change::none;

            stored = juce::jlimit (0.0f, 1.0f, value);
            return Change::shape;
        }

        if (index == 2)
        {
            if (juce::exactlyEqual (value, focus))
                return Change::none;

            focus = juce::jlimit (20.0f, 1000.0f, value);
            return Change::focus;
        }

        return Change::none;
    }

    /** The host's rate, or 48 kHz where it is not a usable one. */
    static double usableSampleRate (double sampleRate) noexcept
    {
        return (sampleRate > 0.0 && sampleRate < 1.0e7) ? sampleRate : 48000.0;
    }
};
