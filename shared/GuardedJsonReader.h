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

    /** Longest integer part the parser is given as it stands: it gathers the digits in a 64-bit
        integer without a check. A longer one is handed over with its decimal point moved (the
        value unchanged), so that the number reads as a double. */
    static constexpr int maxIntegerDigits = 18;

    /** Longest exponent accepted, leading zeros not counted (the parser gathers it in an int). */
    static constexpr int maxExponentDigits = 6;

    /** The parsed value, or a void var when the text is refused or is not JSON. Refused: nesting
        deeper than maxNesting, an object with more than maxObjectMembers members, an exponent
        longer than maxExponentDigits, a minus not followed by a digit (the parser would take any
        character as the first digit), a single quote outside a double-quoted string (the parser
        reads single-quoted strings, which JSON does not have), anything but white space after
        the top-level value (the parser stops there and would drop the rest unread), and a number
        beyond the range of a double (no JSON number stands for infinity, so such a value could
        never be written back as it was read). */
    static juce::var parse (const juce::String& text);

    /** True when parse() would hand the text to the parser. */
    static bool isAcceptable (const juce::String& text);

    /** True when no number in the value, arrays and objects walked through, is infinite or NaN.
        The walk goes as deep as the value does: give it what parse() returned, or a value whose
        JSON text parse() took. */
    static bool holdsOnlyFiniteNumbers (const juce::var& value);

private:
    GuardedJsonReader() = delete;
};
