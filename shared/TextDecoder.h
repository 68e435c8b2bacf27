#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Turns bytes from a file or a host into text without ever reading past them.

    The framework's own decoding trusts UTF-8 lead bytes: a malformed sequence at the end of the
    data makes it read beyond the buffer. Everything read from outside goes through here instead.
    The text ends at the first NUL character, as the framework's would.
*/
class TextDecoder
{
public:
    /** What to do with bytes that are not well-formed. */
    enum class Malformed
    {
        refuse,    /**< The whole text is refused. */
        replace    /**< Each bad sequence becomes U+FFFD and the rest is kept. */
    };

    /** Strict UTF-8: lead and continuation bytes, no overlong forms, no surrogates, nothing
        above U+10FFFF. The bytes are checked up to numBytes, NULs included. */
    static bool isWellFormedUtf8 (const void* data, size_t numBytes) noexcept;

    /** The bytes read as UTF-8, up to the first NUL. Empty when refused. */
    static std::optional<juce::String> decodeUtf8 (const void* data, size_t numBytes, Malformed malformed);

    /** The content of a text file: UTF-16 in either byte order after its byte-order mark,
        otherwise UTF-8 with or without one. Ends at the first NUL. Empty when refused. */
    static std::optional<juce::String> decodeFile (const void* data, size_t numBytes, Malformed malformed);

private:
    TextDecoder() = delete;
};
