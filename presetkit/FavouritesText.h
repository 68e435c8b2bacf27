#pragma once

#include <juce_core/juce_core.h>

#include <set>

namespace obrun
{

/** The content of the favourites file, shared by every instance: one preset uuid a line. Lines
    holding a tab are category-and-name keys written by older versions. */
struct FavouritesText
{
    std::set<juce::String> uuids;         /**< Current records, exactly as written. */
    std::set<juce::String> legacyKeys;    /**< Older category-and-name records. */

    /** Splits a file's text into records: CR, LF and CRLF end a line, empty lines are skipped,
        nothing is trimmed. */
    static FavouritesText parse (const juce::String& text);

    /** The file's text for these uuids: in set order, CRLF between lines, no final line break
        (and an empty first line when the first record begins with U+FEFF, which would otherwise
        be read as a byte-order mark). */
    static juce::String write (const std::set<juce::String>& uuids);
};

} // namespace obrun
