/*
 * Turns outside bytes into a juce::String without reading past them. decodeFile picks the encoding
 * from a byte-order mark and passes the rest to decodeUtf16 or decodeUtf8. Each stops at the first
 * NUL, and either refuses malformed input or puts U+FFFD in its place. The String is built only
 * from bytes already known to be well-formed UTF-8. sequenceLength is the one check behind both
 * isWellFormedUtf8 and the replacing loop.
 */
#include "TextDecoder.h"

#include <cstring>

namespace
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    /** Length of the well-formed UTF-8 sequence that starts at bytes[0], or 0 when there is none
        there. Never looks beyond `available` bytes. */
    int sequenceLength (const juce::uint8* bytes, size_t available) noexcept
    {
        const auto lead = bytes[0];

        if (lead < 0x80)
            return 1;

        int extra = 0;
        juce::uint32 code = 0;

        // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf5 and above would
        // pass U+10FFFF, so they fall to the else and give 0.
        if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; code = lead & 0x1fu; }
        else if (lead >= 0xe0 && lead <= 0xef)  { extra = 2; code = lead & 0x0fu; }
        else if (lead >= 0xf0 && lead <= 0xf4)  { extra = 3; code = lead & 0x07u; }
        else                                    return 0;

        // The lead needs `extra` continuation bytes after it; for example, lead 0xe2 with only 2
        // bytes available gives 0, because bytes[2] lies outside the data.
        if (available <= (size_t) extra)
            return 0;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[k];

            if ((next & 0xc0) != 0x80)
                return 0;

            code = (code << 6) | (next & 0x3fu);
        }

        // Refuses overlong three- and four-byte forms and encoded surrogates: E0 80 80 decodes to
        // 0, below 0x800, and F4 90 80 80 decodes to 0x110000.
        if ((extra == 2 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff)))
            || (extra == 3 && (code < 0x10000 || code > 0x10ffff)))
            return 0;

        return extra + 1;
    }

    juce::String fromWellFormedUtf8 (const juce::uint8* bytes, size_t numBytes)
    {
        auto* start = reinterpret_cast<const char*> (bytes);
        // The end pointer bounds the copy at numBytes instead of at a terminator, which is why
        // callers pass only validated bytes with no NUL.
        return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + numBytes));
    }

    std::optional<juce::String> decodeUtf16 (const juce::uint8* bytes, size_t numBytes, bool bigEndian,
                                             TextDecoder::Malformed malformed)
    {
        const auto unitAt = [bytes, bigEndian] (size_t i) -> juce::uint32
        {
            return bigEndian ? (juce::uint32) ((bytes[i] << 8) | bytes[i + 1])
                             : (juce::uint32) (bytes[i] | (bytes[i + 1] << 8));
        };

        juce::MemoryOutputStream utf8;
        size_t i = 0;

        // Reads whole two-byte units; an odd last byte is left for the check after the loop.
        while (i + 1 < numBytes)
        {
            auto code = unitAt (i);
            i += 2;

            if (code == 0)
                return fromWellFormedUtf8 (static_cast<const juce::uint8*> (utf8.getData()), utf8.getDataSize());

            // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3d
            // << 10) + 0x200 = 0x1F600.
            if (code >= 0xd800 && code <= 0xdbff && i + 1 < numBytes)
            {
                const auto low = unitAt (i);

                if (low >= 0xdc00 && low <= 0xdfff)
                {
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    i += 2;
                }
            }

            // A surrogate still here is unpaired: a lone high unit, or a low one with no high
            // before it.
            if (code >= 0xd800 && code <= 0xdfff)
            {
                if (malformed == TextDecoder::Malformed::refuse)
                    return std::nullopt;

                code = replacementCharacter;
            }

            utf8.appendUTF8Char ((juce::juce_wchar) code);
        }

        // Half a code unit at the end: the file was cut off.
        if (i < numBytes)
        {
            if (malformed == TextDecoder::Malformed::refuse)
                return std::nullopt;

            utf8.appendUTF8Char (replacementCharacter);
        }

        return fromWellFormedUtf8 (static_cast<const juce::uint8*> (utf8.getData()), utf8.getDataSize());
    }
}

bool TextDecoder::isWellFormedUtf8 (const void* data, size_t numBytes) noexcept
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = sequenceLength (bytes + i, numBytes - i);

        if (length == 0)
            return false;

        i += (size_t) length;
    }

    return true;
}

std::optional<juce::String> TextDecoder::decodeUtf8 (const void* data, size_t numBytes, Malformed malformed)
{
    if (data == nullptr || numBytes == 0)
        return juce::String();

    auto* bytes = static_cast<const juce::uint8*> (data);

    // Cuts at the NUL before validating, so bytes after it are never checked and cannot cause a
    // refusal.
    if (const auto* nul = static_cast<const juce::uint8*> (std::memchr (bytes, 0, numBytes)))
        numBytes = (size_t) (nul - bytes);

    if (isWellFormedUtf8 (bytes, numBytes))
        return fromWellFormedUtf8 (bytes, numBytes);

    if (malformed == Malformed::refuse)
        return std::nullopt;

    juce::MemoryOutputStream utf8;

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = sequenceLength (bytes + i, numBytes - i);

        // Emits one U+FFFD and moves on a single byte. Each bad lead or stray continuation byte
        // therefore becomes its own replacement, and decoding picks up again at the next byte.
        if (length == 0)
        {
            utf8.appendUTF8Char (replacementCharacter);
            ++i;
        }
        else
        {
            utf8.write (bytes + i, (size_t) length);
            i += (size_t) length;
        }
    }

    return fromWellFormedUtf8 (static_cast<const juce::uint8*> (utf8.getData()), utf8.getDataSize());
}

std::optional<juce::String> TextDecoder::decodeFile (const void* data, size_t numBytes, Malformed malformed)
{
    if (data == nullptr || numBytes == 0)
        return juce::String();

    auto* bytes = static_cast<const juce::uint8*> (data);

    // FE FF marks big-endian and FF FE little-endian; the mark itself is not decoded.
    if (numBytes >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
        return decodeUtf16 (bytes + 2, numBytes - 2, bytes[0] == 0xfe, malformed);

    // Skips the UTF-8 byte-order mark so it does not appear as U+FEFF at the start of the text.
    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        return decodeUtf8 (bytes + 3, numBytes - 3, malformed);

    return decodeUtf8 (bytes, numBytes, malformed);
}
