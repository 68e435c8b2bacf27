#include "GuardedXmlReader.h"

#include "TextDecoder.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{
    /** Counts the '<' characters that can open an element (not followed by '/', '!' or '?'):
        every level of the parser's recursion consumes at least one of them, so this bounds the
        nesting depth. Declarations and comments do not count, so that a text written again
        with the declaration the writer adds stays within the limit. */
    bool hasFewElementOpenings (const juce::String& text, int limit) noexcept
    {
        int count = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            if (*p == '<' && p[1] != '/' && p[1] != '!' && p[1] != '?' && ++count > limit)
                return false;
        }

        return true;
    }

    /** The parser skips a processing instruction as if it were white space and then rolls back
        to it when text follows inside an element, for ever; only the leading XML declaration
        may therefore use "<?". */
    bool hasOnlyALeadingDeclaration (const juce::String& text)
    {
        const auto first = text.indexOf ("<?");

        return first < 0
            || (! text.substring (0, first).containsNonWhitespaceChars() && text.indexOf (first + 2, "<?") < 0);
    }

    int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')    return c - '0';
        if (c >= 'a' && c <= 'f')    return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')    return c - 'A' + 10;
        return -1;
    }

    /** Every "&#" starts a well-formed character reference ("&#" and 1 to 12 decimal digits, or
        "&#x" and 1 to 8 hex digits, then ";", the longest the parser reads) to a character a
        text can hold: not NUL, not a surrogate, not beyond U+10FFFF. The parser steps over the
        text's terminator on a hex reference cut off by the end, and turns a reference to a
        surrogate or beyond U+10FFFF into bytes that are not UTF-8, so the text would be
        accepted once and refused when saved and read again. Our writer only ever writes
        references to control characters. (All the characters looked at are ASCII, so the
        UTF-8 bytes can be walked directly.) */
    bool hasOnlyValidCharacterReferences (const juce::String& text)
    {
        const auto* t = text.toRawUTF8();

        for (const char* amp = std::strstr (t, "&#"); amp != nullptr; amp = std::strstr (amp + 2, "&#"))
        {
            const auto* p = amp + 2;
            const bool hex = (*p == 'x' || *p == 'X');
            const int base = hex ? 16 : 10;
            const int maxDigits = hex ? 8 : 12;

            if (hex)
                ++p;

            juce::int64 code = 0;
            int digits = 0;

            for (; *p != ';'; ++p)
            {
                const auto value = hex ? hexValue (*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

                if (value < 0 || ++digits > maxDigits)
                    return false;

                code = code * base + value;
            }

            if (digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
        }

        return true;
    }
}

bool GuardedXmlReader::isAcceptable (const juce::String& text)
{
    return text.isNotEmpty()
        && ! text.containsIgnoreCase ("<!DOCTYPE")
        && hasOnlyALeadingDeclaration (text)
        && hasFewElementOpenings (text, maxElementOpenings)
        && hasOnlyValidCharacterReferences (text)
        && ! text.contains ("&<");
}

std::unique_ptr<juce::XmlElement> GuardedXmlReader::parse (const juce::String& text)
{
    if (! isAcceptable (text))
        return {};

    auto root = juce::parseXML (text);

    if (root == nullptr)
        return {};

    // Walked without recursion; the depth is bounded anyway, the count of elements is not.
    std::vector<const juce::XmlElement*> pending { root.get() };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        if (element->getNumAttributes() > maxAttributesPerElement)
            return {};

        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
    }

    return root;
}

std::unique_ptr<juce::XmlElement> GuardedXmlReader::parseDocument (const void* data, size_t numBytes)
{
    const auto text = TextDecoder::decodeFile (data, numBytes, TextDecoder::Malformed::refuse);

    if (! text.has_value())
        return {};

    return parse (*text);
}

juce::ValueTree GuardedXmlReader::toValueTree (const juce::XmlElement& element)
{
    auto tree = juce::ValueTree::fromXml (element);
    dropRepeatedProperties (tree);
    return tree;
}

void GuardedXmlReader::dropRepeatedProperties (juce::ValueTree& tree)
{
    std::vector<juce::ValueTree> pending { tree };
    std::unordered_set<const void*> names;

    while (! pending.empty())
    {
        auto node = pending.back();
        pending.pop_back();

        for (auto child : node)
            pending.push_back (child);

        // Identifiers are pooled: equal names share one address.
        names.clear();
        bool repeated = false;

        for (int i = 0; i < node.getNumProperties() && ! repeated; ++i)
            repeated = ! names.insert (node.getPropertyName (i).getCharPointer().getAddress()).second;

        if (! repeated)
            continue;

        juce::Array<juce::Identifier> firstNames;
        juce::Array<juce::var> firstValues;
        names.clear();

        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);

            if (names.insert (name.getCharPointer().getAddress()).second)
            {
                firstNames.add (name);
                firstValues.add (node.getProperty (name));
            }
        }

        node.removeAllProperties (nullptr);

        for (int i = 0; i < firstNames.size(); ++i)
            node.setProperty (firstNames.getReference (i), firstValues.getReference (i), nullptr);
    }
}
