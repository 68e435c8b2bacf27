/*
 * Converts float parameter values to the texts shown for each kind and reads typed texts back;
 * attributes() packs both directions into the framework's float parameter attributes. toText
 * either rounds through roundHalfEven or prints one decimal, and fromText takes a leading number
 * with strtod and scales it by the kind's unit.
 */
#include "ValueText.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

namespace
{
    // Rounds to the nearest integer, halves to even (the default floating-point rounding mode).
    int roundHalfEven (float v)
    {
        // Example: 2.5 gives 2 and 3.5 gives 4, so values exactly halfway alternate between
        // rounding down and up instead of always going up.
        return (int) std::nearbyint ((double) v);
    }

    juce::String withSign (int v)
    {
        return (v > 0 ? "+" : "") + juce::String (v);
    }

    juce::String oneDecimal (double v)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.1f", v);
        return text;
    }

    /** Parses the leading number of a text; false when there is none. */
    bool leadingNumber (const juce::String& text, double& result)
    {
        auto s = text.trimStart();
        auto* start = s.toRawUTF8();
        char* end = nullptr;
        result = std::strtod (start, &end);
        return end != start && std::isfinite (result);
    }
}

juce::String ValueText::toText (Kind kind, float value)
{
    switch (kind)
    {
        case Kind::dB0:      return juce::String (roundHalfEven (value)) + " dB";
        case Kind::dB0Plus:  return withSign (roundHalfEven (value)) + " dB";
        case Kind::dB1:      return oneDecimal (value) + " dB";

        case Kind::gain:
        {
            // Below 0.001, which is -60 dB, the text is "-inf", and fromText maps "-inf" back to
            // 0.
            if (value < 0.001f)
                return "-inf";

            auto g = juce::jmax (-100.0, 20.0 * std::log10 ((double) value));
            // The plus sign appears only above 0.05 dB, so a gain that prints as 0.0 is shown
            // without a sign.
            return (g > 0.05 ? "+" : "") + oneDecimal (g) + " dB";
        }

        case Kind::pct:      return juce::String (roundHalfEven (value * 100.0f)) + " %";
        case Kind::pctPlus:  return withSign (roundHalfEven (value * 100.0f)) + " %";
        case Kind::hz:       return juce::String (roundHalfEven (value)) + " Hz";

        case Kind::hz1:
            if (value < 10.0f)
                return oneDecimal (value) + " Hz";
            return juce::String (roundHalfEven (value)) + " Hz";

        case Kind::ms:       return juce::String (roundHalfEven (value)) + " ms";
    }

    return juce::String (value);
}

float ValueText::fromText (Kind kind, const juce::String& rawText)
{
    auto text = rawText.trim().toLowerCase();

    if (kind == Kind::gain && (text.startsWith ("-inf") || text.startsWith ("inf")))
        return 0.0f;

    double number = 0.0;

    if (! leadingNumber (text, number))
        return text.getFloatValue();

    switch (kind)
    {
        case Kind::gain:
            // Example: "+6.0 dB" gives 10^(6/20), about 1.995; -100 dB or less reads as silence.
            return number <= -100.0 ? 0.0f : (float) std::pow (10.0, number / 20.0);

        case Kind::pct:
        case Kind::pctPlus:
            return (float) (number / 100.0);

        case Kind::hz:
        case Kind::hz1:
            // The text was lowercased above, so "1.2 kHz" and "1.2 KHZ" both read as 1200.
            return (float) (text.contains ("khz") ? number * 1000.0 : number);

        case Kind::dB0:
        case Kind::dB0Plus:
        case Kind::dB1:
        case Kind::ms:
            return (float) number;
    }

    return (float) number;
}

juce::AudioParameterFloatAttributes ValueText::attributes (Kind kind)
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([kind] (float v, int) { return toText (kind, v); })
        .withValueFromStringFunction ([kind] (const juce::String& t) { return fromText (kind, t); });
}
