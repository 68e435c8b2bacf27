#include "HostStateReader.h"

#include "GuardedXmlReader.h"
#include "TextDecoder.h"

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

    bool isDigit (juce::juce_wchar c) noexcept    { return c >= '0' && c <= '9'; }

    /** The framework gathers an exponent's digits in an int without a check, so one of ten or
        more digits overflows (undefined behaviour, and in practice a wrong value). Any exponent
        of more than six digits is far out of range either way, so it is cut to 999999, which
        reads the same: infinity, or zero for a negative one. The text starts like a decimal
        number and every character looked at is ASCII, so its UTF-8 bytes are walked directly. */
    juce::String withBoundedExponent (const juce::String& text)
    {
        const auto* s = text.toRawUTF8();
        int i = 0;

        if (s[i] == '+' || s[i] == '-')
            ++i;

        for (bool point = false; isDigit (s[i]) || (s[i] == '.' && ! point); ++i)
            point = point || s[i] == '.';

        if (s[i] != 'e' && s[i] != 'E')
            return text;

        ++i;

        if (s[i] == '+' || s[i] == '-')
            ++i;

        while (s[i] == '0')
            ++i;

        const auto significant = i;

        while (isDigit (s[i]))
            ++i;

        if (i - significant <= 6)
            return text;

        return juce::String::fromUTF8 (s, significant) + "999999";
    }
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

    // The text ends at the length field, at the end of the data or at a NUL, whichever is first.
    // The framework's UTF-8 stepping trusts lead bytes and can run past the end of a malformed
    // text, so such a text is refused; our own states are always well-formed.
    const int available = juce::jmin (sizeInBytes - 8, (int) length);
    return TextDecoder::decodeUtf8 (bytes + 8, (size_t) available, TextDecoder::Malformed::refuse).value_or (juce::String());
}

std::unique_ptr<juce::XmlElement> HostStateReader::parseText (const juce::String& text)
{
    return GuardedXmlReader::parse (text);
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

        number = withBoundedExponent (text).getDoubleValue();
    }
    else
    {
        return std::nullopt;
    }

    if (! std::isfinite (number))
        return std::nullopt;

    return number;
}

void HostStateReader::dropRepeatedProperties (juce::ValueTree& tree)
{
    GuardedXmlReader::dropRepeatedProperties (tree);
}
