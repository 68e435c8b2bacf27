#include "GuardedJsonReader.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
    bool isDigit (char c) noexcept    { return c >= '0' && c <= '9'; }

    /** The white space the parser skips between tokens, as far as it is ASCII. */
    bool isSpace (char c) noexcept    { return c == ' ' || (c >= 9 && c <= 13); }

    /** Walks the text the way the parser will and says whether it can take it. With `rewritten`,
        every integer part too long for the parser is moved behind a decimal point on the way
        ("12345678901234567890" goes over as "1.2345678901234567890e19"); rewritten stays empty
        when there was nothing to move. Every character that matters here is ASCII, so the UTF-8
        bytes are walked directly. */
    bool scan (const char* s, std::string* rewritten)
    {
        // Members counted per open container; arrays count too, harmlessly.
        std::vector<int> members;
        std::vector<bool> isObject;
        size_t copied = 0;   // bytes of s already in *rewritten
        bool moved = false;
        bool topLevelClosed = false;

        for (size_t i = 0; s[i] != 0; ++i)
        {
            const auto c = s[i];

            // The parser stops after the top-level value and never looks at the rest: whatever
            // stands there would be dropped unread by the next write of the file.
            if (topLevelClosed && ! isSpace (c))
                return false;

            if (c == '\'')
            {
                // The parser also takes single-quoted strings, which no JSON writer produces.
                // Walking one as text would hide everything up to the next double quote from
                // every check here, so there is no reading them.
                return false;
            }

            if (c == '"')
            {
                // Strings are skipped whole; a backslash escapes the next character.
                for (++i; s[i] != 0 && s[i] != '"'; ++i)
                    if (s[i] == '\\' && s[i + 1] != 0)
                        ++i;

                if (s[i] == 0)
                    break;
            }
            else if (c == '[' || c == '{')
            {
                if ((int) members.size() >= GuardedJsonReader::maxNesting)
                    return false;

                members.push_back (1);
                isObject.push_back (c == '{');
            }
            else if (c == ']' || c == '}')
            {
                if (! members.empty())
                {
                    members.pop_back();
                    isObject.pop_back();
                    topLevelClosed = members.empty();
                }
            }
            else if (c == ',')
            {
                if (! members.empty() && isObject.back() && ++members.back() > GuardedJsonReader::maxObjectMembers)
                    return false;
            }
            else if (c == '-')
            {
                // The parser skips white space after a minus and then reads whatever comes as
                // the first digit, so "-x" followed by enough digits would overflow its integer.
                // Only a digit may follow (after the same white space the parser skips).
                auto next = i + 1;

                while (isSpace (s[next]))
                    ++next;

                if (! isDigit (s[next]))
                    return false;
            }
            else if (isDigit (c))
            {
                // The integer part, then a fraction, then an exponent.
                const auto start = i;

                while (s[i] == '0')
                    ++i;

                const auto firstSignificant = i;

                while (isDigit (s[i]))
                    ++i;

                const auto integerEnd = i;
                auto fractionStart = i, fractionEnd = i;

                if (s[i] == '.')
                {
                    for (fractionStart = ++i; isDigit (s[i]); ++i) {}
                    fractionEnd = i;
                }

                long long exponent = 0;

                if (s[i] == 'e' || s[i] == 'E')
                {
                    const bool negative = s[++i] == '-';

                    if (s[i] == '+' || s[i] == '-')
                        ++i;

                    // An exponent without digits is no JSON; the parser would stop at it anyway.
                    if (! isDigit (s[i]))
                        return false;

                    while (s[i] == '0')
                        ++i;

                    for (int digits = 0; isDigit (s[i]); ++i)
                    {
                        if (++digits > GuardedJsonReader::maxExponentDigits)
                            return false;

                        exponent = exponent * 10 + (s[i] - '0');
                    }

                    if (negative)
                        exponent = -exponent;
                }

                if (rewritten != nullptr && (int) (integerEnd - start) > GuardedJsonReader::maxIntegerDigits)
                {
                    rewritten->append (s + copied, start - copied);
                    moved = true;
                    const auto significant = integerEnd - firstSignificant;

                    if (significant == 0)
                    {
                        // Nothing but zeros: one of them, and the rest of the number as it was.
                        *rewritten += '0';
                        copied = integerEnd;
                    }
                    else if ((int) significant <= GuardedJsonReader::maxIntegerDigits)
                    {
                        copied = firstSignificant;
                    }
                    else
                    {
                        *rewritten += s[firstSignificant];
                        *rewritten += '.';
                        rewritten->append (s + firstSignificant + 1, integerEnd - firstSignificant - 1);
                        rewritten->append (s + fractionStart, fractionEnd - fractionStart);
                        *rewritten += 'e';
                        *rewritten += std::to_string (exponent + (long long) significant - 1);
                        copied = i;
                    }
                }

                --i;
            }
        }

        if (moved)
            rewritten->append (s + copied);

        return true;
    }
}

bool GuardedJsonReader::isAcceptable (const juce::String& text)
{
    return scan (text.toRawUTF8(), nullptr);
}

bool GuardedJsonReader::holdsOnlyFiniteNumbers (const juce::var& value)
{
    if (value.isDouble())
        return std::isfinite ((double) value);

    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            if (! holdsOnlyFiniteNumbers (element))
                return false;
    }
    else if (const auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
            if (! holdsOnlyFiniteNumbers (property.value))
                return false;
    }

    return true;
}

juce::var GuardedJsonReader::parse (const juce::String& text)
{
    std::string rewritten;

    if (! scan (text.toRawUTF8(), &rewritten))
        return {};

    juce::var result;

    if (juce::JSON::parse (rewritten.empty() ? text : juce::String::fromUTF8 (rewritten.data(), (int) rewritten.size()), result).failed())
        return {};

    // Nesting is bounded above, so walking the result cannot go deep.
    if (! holdsOnlyFiniteNumbers (result))
        return {};

    return result;
}
