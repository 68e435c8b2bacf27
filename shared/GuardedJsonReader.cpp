#include "GuardedJsonReader.h"

#include <vector>

namespace
{
    bool isDigit (char c) noexcept    { return c >= '0' && c <= '9'; }
}

bool GuardedJsonReader::isAcceptable (const juce::String& text)
{
    // Every character that matters here is ASCII, so the UTF-8 bytes are walked directly.
    const auto* s = text.toRawUTF8();

    // Members counted per open container; arrays count too, harmlessly.
    std::vector<int> members;
    std::vector<bool> isObject;

    for (size_t i = 0; s[i] != 0; ++i)
    {
        const auto c = s[i];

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
            if ((int) members.size() >= maxNesting)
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
            }
        }
        else if (c == ',')
        {
            if (! members.empty() && isObject.back() && ++members.back() > maxObjectMembers)
                return false;
        }
        else if (isDigit (c))
        {
            // The integer part, then a fraction (read safely), then an exponent.
            int digits = 0;

            for (; isDigit (s[i]); ++i)
                if (++digits > maxIntegerDigits)
                    return false;

            if (s[i] == '.')
                for (++i; isDigit (s[i]); ++i) {}

            if (s[i] == 'e' || s[i] == 'E')
            {
                ++i;

                if (s[i] == '+' || s[i] == '-')
                    ++i;

                while (s[i] == '0')
                    ++i;

                for (digits = 0; isDigit (s[i]); ++i)
                    if (++digits > maxExponentDigits)
                        return false;
            }

            --i;
        }
    }

    return true;
}

juce::var GuardedJsonReader::parse (const juce::String& text)
{
    if (! isAcceptable (text))
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}
