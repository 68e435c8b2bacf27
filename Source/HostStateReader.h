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

    /** Largest number of element openings accepted in a state text. Our own states hold about
        fifty; the bound keeps the recursive XML parser's depth small whatever the input. */
    static constexpr int maxElementOpenings = 1024;

    /** The XML text of a state block: only when there are more than 8 bytes, the first four are
        the magic number and the length field, read as a signed 32-bit number, is above 0. The
        text is the first min (size - 8, length) bytes after the header, decoded as UTF-8.
        Anything else, and a text that is not well-formed UTF-8, gives an empty string.
    */
    static juce::String unwrapText (const void* data, int sizeInBytes);

    /** Parses a state text. Gives nullptr when it does not parse or holds what the framework's
        writer never produces and its parser cannot take safely: a document type declaration
        (its entity expansion can recurse without bound), a processing instruction other than
        the leading XML declaration (the parser can loop forever on one inside an element), or
        more than maxElementOpenings element openings (the parser recurses once per level).
    */
    static std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

    /** unwrapText followed by parseText. */
    static std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** A stored parameter value as a finite number: numbers as they are, text that starts with a
        decimal number as the framework parses it. Missing values, other text, NaN and the
        infinities give nothing.
    */
    static std::optional<double> readFiniteNumber (const juce::var& value);

    /** Keeps only the first of properties that share a name (XML with a repeated attribute
        gives such trees). Readers take the first one but the XML writer keeps the last, so
        without this a saved state would not read back as it was applied.
    */
    static void dropRepeatedProperties (juce::ValueTree& tree);

private:
    HostStateReader() = delete;
};
