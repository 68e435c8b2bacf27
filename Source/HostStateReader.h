#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>

/** Reads the blocks that hosts hand back to setStateInformation.

    A host may give us anything: a block from another plug-in, a truncated file, random bytes.
    These helpers accept only what the framework's copyXmlToBinary writes and never read past
    the bytes they are given; everything else yields an empty result.
*/
class HostStateReader
{
public:
    /** Magic number at the start of a block written by copyXmlToBinary ("VC2!" little-endian). */
    static constexpr juce::uint32 magicNumber = 0x21324356;

    /** The XML text of a state block: only when there are more than 8 bytes, the first four are
        the magic number and the length field, read as a signed 32-bit number, is above 0. The
        text is the first min (size - 8, length) bytes after the header, up to a NUL, decoded as
        UTF-8. Anything else, and a text that is not well-formed UTF-8, gives an empty string.
    */
    static juce::String unwrapText (const void* data, int sizeInBytes);

    /** Parses a state text through GuardedXmlReader, which refuses what the framework's writer
        never produces and its parser cannot take safely. nullptr when refused or malformed. */
    static std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

    /** unwrapText followed by parseText. */
    static std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** A stored parameter value as a finite number: numbers as they are, text that starts with a
        decimal number as the framework parses it. Missing values, other text, NaN and the
        infinities give nothing.
    */
    static std::optional<double> readFiniteNumber (const juce::var& value);

    /** Keeps only the first of properties that share a name, on the tree and every tree below
        it (XML with a repeated attribute gives such trees). Readers take the first one but the
        XML writer keeps the last, so without this a saved state would not read back as it was
        applied.
    */
    static void dropRepeatedProperties (juce::ValueTree& tree);

private:
    HostStateReader() = delete;
};
