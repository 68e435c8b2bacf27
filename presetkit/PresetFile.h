#pragma once

#include "ParsedPreset.h"

#include <memory>
#include <optional>

namespace obrun
{

/** Splits a comma-separated tag text: pieces trimmed, empty pieces dropped, order kept. */
juce::StringArray parseTagList (const juce::String& text);

/** The tags trimmed, empty ones dropped, joined with "," and no space. */
juce::String joinTagList (const juce::StringArray& tags);

/** Builds an "ObrunPreset" element from the metadata, with the state element (if any) as its
    last child. Values are stored as given; only the tags are trimmed and filtered. */
std::unique_ptr<juce::XmlElement> buildPresetXml (const PresetInfo& info,
                                                  std::unique_ptr<juce::XmlElement> state = nullptr);

/** Reads the metadata attributes of a preset element; a missing attribute reads as empty. */
PresetInfo readPresetInfo (const juce::XmlElement& element);

/** Reads a preset from an element: either a bare state tree whose tag is the state tag, or an
    element with a state child (first match, tag compared ignoring case). Empty when there is none. */
std::optional<ParsedPreset> parsePresetXml (const juce::XmlElement& element, const juce::String& stateTag);

/** Reads a preset document from the bytes of a file, through GuardedXmlReader: text that is
    not well-formed, or that the framework's parser cannot take safely, gives an empty result.
    The name stays as the document gives it. */
std::optional<ParsedPreset> parsePresetData (const void* data, size_t numBytes, const juce::String& stateTag);

/** Reads a preset document from a file. A document without a name takes it from the file name.
    Anything that is not a readable, well-formed document with a state gives an empty result. */
std::optional<ParsedPreset> loadPresetFile (const juce::File& file, const juce::String& stateTag);

/** The display name a file gives when its document names none: the file name up to its last dot,
    unless that dot is the name's first character. */
juce::String presetNameFromFile (const juce::File& file);

/** Writes a preset document with CRLF line ends and an XML declaration. The text goes to a hidden
    temporary sibling that replaces the target only once it was written completely, so a failed or
    interrupted save leaves the old file, and no half-written file ever carries the preset extension.
    The file keeps the permission bits of the one it replaces, or of keepModeOf when it takes the
    place of another under a new name. */
bool writePresetFile (const juce::XmlElement& document, const juce::File& target, const juce::File& keepModeOf = {});

/** The current local time as ISO-8601 text with dividers and UTC offset, as stored in "created". */
juce::String currentTimeText();

} // namespace obrun
