#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The display texts of the float parameters and the reading of typed-in texts.

    Every kind shows its value in one unit; the reverse reading accepts the same text, with or
    without the unit, so a host user who types back what the host displayed gets that value.
*/
struct ValueText
{
    enum class Kind
    {
        dB0,      ///< "-28 dB"
        dB0Plus,  ///< "+3 dB", "0 dB"
        dB1,      ///< "-0.3 dB"
        gain,     ///< linear gain shown in dB: "-inf", "+6.0 dB"
        pct,      ///< 0..1 shown as "80 %"
        pctPlus,  ///< -1..1 shown as "+45 %"
        hz,       ///< "400 Hz"
        hz1,      ///< "9.5 Hz" below 10, "12 Hz" above
        ms        ///< "40 ms"
    };

    /** The text shown for a value. */
    static juce::String toText (Kind kind, float value);

    /** Reads a text back into a value; falls back to the plain number reading. */
    static float fromText (Kind kind, const juce::String& text);

    /** Float parameter attributes carrying both directions for one kind. */
    static juce::AudioParameterFloatAttributes attributes (Kind kind);
};
