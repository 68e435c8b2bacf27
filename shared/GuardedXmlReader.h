#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The one way XML from outside the module is parsed: host state blocks and preset files alike.

    The framework's parser can hang, recurse without bound or read past its text on input that
    our own writers never produce. A damaged or hostile file in the presets folder would then
    stop every instance of the plug-in at construction, so such texts are refused here before
    the parser sees them, and quickly.
*/
class GuardedXmlReader
{
public:
    /** Largest number of element openings ('<' not followed by '/', '!' or '?') accepted in one
        text. Our own documents hold about fifty; the bound keeps the recursive parser's depth
        small whatever the input. */
    static constexpr int maxElementOpenings = 1024;

    /** Largest number of attributes accepted on one element. Ours carry at most eleven. */
    static constexpr int maxAttributesPerElement = 256;

    /** Parses a whole XML text. Gives nullptr when it does not parse or when it holds what our
        writers never produce and the parser cannot take safely:
        - a document type declaration (its entity expansion can recurse without bound, and it
          can name other files to read);
        - a processing instruction other than the leading XML declaration (the parser can loop
          for ever on one inside an element);
        - more than maxElementOpenings element openings (the parser recurses once per level);
        - "&<": the parser takes everything up to the next ";" for the name of an unknown
          entity, gives the name back as its value and parses it again as markup when it starts
          with "<", outside the text it checked, where the checks above do not reach;
        - an element with more than maxAttributesPerElement attributes (every lookup of an
          attribute or property walks them all, so a few million of them would stall whoever
          reads the document);
        - a character reference that is not well-formed or names no character a text can hold
          (cut off by the end of the text, the parser reads on beyond it; to a surrogate or
          beyond U+10FFFF, it gives text that is not UTF-8 and so would not read back once
          saved).
    */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    /** Decodes the bytes of a document file strictly (TextDecoder::decodeFile: UTF-8, or UTF-16
        after a byte-order mark; malformed text is refused) and parses them with parse(). */
    static std::unique_ptr<juce::XmlElement> parseDocument (const void* data, size_t numBytes);

    /** True when parse() would hand the text to the parser. */
    static bool isAcceptable (const juce::String& text);

    /** The value tree of an element (juce::ValueTree::fromXml), keeping only the first of
        attributes that share a name on any element. Readers look up the first one but the XML
        writer keeps the last, so without this a document would not read back as it was read. */
    static juce::ValueTree toValueTree (const juce::XmlElement& element);

    /** Keeps only the first of properties that share a name, on the tree and every tree below it. */
    static void dropRepeatedProperties (juce::ValueTree& tree);

private:
    GuardedXmlReader() = delete;
};
