#include "HostStateReader.h"

#include <cmath>

namespace
{
    juce::uint32 readLittleEndian32 (const juce::uint8* bytes) noexcept
    {
        return (juce::uint32) bytes[0]
             | ((juce::uint32) bytes[1] << 8)
             | ((juce::uint32) bytes[2] << 16)
             | ((juce::uint32) bytes[3] << 24);
    }

    /** Counts '<' characters not followed by '/': every level of the parser's recursion
        consumes at least one of them, so this bounds the nesting depth. */
    bool hasFewElementOpenings (const juce::String& text, int limit) noexcept
    {
        int count = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (*p == '<' && p[1] != '/' && ++count > limit)
                return false;
        }

        return true;
    }

    bool isDigit (juce::juce_wchar c) noexcept    { return c >= '0' && c <= '9'; }
}

juce::String HostStateReader::unwrapText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    auto* bytes = static_cast<const juce::uint8*> (data);

    if (readLittleEndian32 (bytes) != magicNumber)
        return {};

    const auto length = (juce::int32) readLittleEndian32 (bytes + 4);

    if (length <= 0)
        return {};

    const int textBytes = juce::jmin (sizeInBytes - 8, (int) length);
    auto* start = reinterpret_cast<const char*> (bytes + 8);

    // The framework's UTF-8 stepping trusts lead bytes and could skip over the terminator of a
    // malformed text, so such a text is refused; our own states are always well-formed.
    if (! juce::CharPointer_UTF8::isValidString (start, textBytes))
        return {};

    return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + textBytes));
}

std::unique_ptr<juce::XmlElement> HostStateReader::parseText (const juce::String& text)
{
    if (text.isEmpty()
        || text.containsIgnoreCase ("<!DOCTYPE")
        || ! hasFewElementOpenings (text, maxElementOpenings))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> HostStateReader::readXml (const void* data, int sizeInBytes)
{
    return parseText (unwrapText (data, sizeInBytes));
}

std::optional<double> HostStateReader::readFiniteNumber (const juce::var& value)
{
    double number = 0.0;

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        number = (double) value;
    }
    else if (value.isString())
    {
        const auto text = value.toString().trim();
        auto p = text.getCharPointer();

        if (*p == '+' || *p == '-')
            ++p;

        // The framework reads "nan", "inf" and plain words too (as NaN, infinity or 0), so only
        // text that starts like a decimal number is handed to it.
        if (! (isDigit (*p) || (*p == '.' && isDigit (p[1]))))
            return std::nullopt;

        number = text.getDoubleValue();
    }
    else
    {
        return std::nullopt;
    }

    if (! std::isfinite (number))
        return std::nullopt;

    return number;
}
