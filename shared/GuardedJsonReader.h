#pragma once

#include <juce_core/juce_core.h>

/** Parses JSON from outside the module (the UI settings file) with the framework's parser, after
    refusing what that parser cannot take safely. A settings file edited by hand or damaged must
    cost no more than its settings.
*/
class GuardedJsonReader
{
public:
    /** Deepest nesting of arrays and objects accepted; the parser recurses once per level. */
    static constexpr int maxNesting = 64;

    /** Most members accepted in one object; each one added walks all before it. */
    static constexpr int maxObjectMembers = 1024;

    /** Longest run of digits accepted in a number's integer part (the parser gathers it in a
        64-bit integer without a check) and in its exponent (gathered in an int). */
    static constexpr int maxIntegerDigits = 18;
    static constexpr int maxExponentDigits = 6;

    /** The parsed value, or a void var when the text is refused or is not JSON. Refused: nesting
        deeper than maxNesting, an object with more than maxObjectMembers members, and a number
        with more digits than the limits above. */
    static juce::var parse (const juce::String& text);

    /** True when parse() would hand the text to the parser. */
    static bool isAcceptable (const juce::String& text);

private:
    GuardedJsonReader() = delete;
};
