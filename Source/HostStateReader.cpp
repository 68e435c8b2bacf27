#include "HostStateReader.h"

#include <cmath>
#include <cstring>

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

    /** Strict UTF-8 check: lead bytes, continuation bytes, overlong forms, surrogates and the
        upper limit. (The framework's own check accepts bad continuation bytes.) */
    bool isWellFormedUtf8 (const juce::uint8* text, int numBytes) noexcept
    {
        for (int i = 0; i < numBytes;)
        {
            const auto lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            int extra = 0;
            juce::uint32 code = 0;

            if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; code = lead & 0x1fu; }
            else if (lead >= 0xe0 && lead <= 0xef)  { extra = 2; code = lead & 0x0fu; }
            else if (lead >= 0xf0 && lead <= 0xf4)  { extra = 3; code = lead & 0x07u; }
            else                                    return false;

            if (numBytes - i <= extra)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto next = text[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                code = (code << 6) | (next & 0x3fu);
            }

            if ((extra == 2 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff)))
                || (extra == 3 && (code < 0x10000 || code > 0x10ffff)))
                return false;

            i += extra + 1;
        }

        return true;
    }

    bool isDigit (juce::juce_wchar c) noexcept    { return c >= '0' && c <= '9'; }

    /** The framework's parser never returns from a processing instruction that is followed by
        text inside an element, so only the leading XML declaration may use "<?". */
    bool hasOnlyALeadingDeclaration (const juce::String& text)
    {
        const auto first = text.indexOf ("<?");

        return first < 0
            || (! text.substring (0, first).containsNonWhitespaceChars() && text.indexOf (first + 2, "<?") < 0);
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
    const auto* text = bytes + 8;
    const int available = juce::jmin (sizeInBytes - 8, (int) length);
    const auto* nul = static_cast<const juce::uint8*> (std::memchr (text, 0, (size_t) available));
    const int textBytes = nul != nullptr ? (int) (nul - text) : available;

    // The framework's UTF-8 stepping trusts lead bytes and can run past the end of a malformed
    // text, so such a text is refused; our own states are always well-formed.
    if (! isWellFormedUtf8 (text, textBytes))
        return {};

    auto* start = reinterpret_cast<const char*> (text);
    return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + textBytes));
}

std::unique_ptr<juce::XmlElement> HostStateReader::parseText (const juce::String& text)
{
    if (text.isEmpty()
        || text.containsIgnoreCase ("<!DOCTYPE")
        || ! hasOnlyALeadingDeclaration (text)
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

void HostStateReader::dropRepeatedProperties (juce::ValueTree& tree)
{
    juce::Array<juce::Identifier> names;
    bool repeated = false;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (names.contains (name))
            repeated = true;
        else
            names.add (name);
    }

    if (! repeated)
        return;

    juce::Array<juce::var> firstValues;

    for (const auto& name : names)
        firstValues.add (tree.getProperty (name));

    tree.removeAllProperties (nullptr);

    for (int i = 0; i < names.size(); ++i)
        tree.setProperty (names.getReference (i), firstValues.getReference (i), nullptr);
}
