/*
 * Reads and writes preset documents: an XML root carrying the metadata as attributes with the
 * parameter state tree as its child, or, in older files, the bare state tree alone. loadPresetFile
 * reads the bytes with readFileBytes, parses them with GuardedXmlReader, then lets parsePresetXml
 * find the state element and the metadata, and falls back to the file name when no name is stored.
 * buildPresetXml and writePresetFile go the other way, writing through replaceFileContent so the
 * target holds either its old or its whole new content. Tags are kept as one comma-separated
 * attribute that both tag functions trim and rid of empty pieces.
 */
#include "PresetFile.h"

#include "FileAccess.h"
#include "GuardedXmlReader.h"
#include "PresetKitConfig.h"

namespace obrun
{

juce::StringArray parseTagList (const juce::String& text)
{
    juce::StringArray pieces;
    // No quote characters are given, so every comma splits: " bass, ,dark " gives "bass" and
    // "dark".
    pieces.addTokens (text, ",", {});

    juce::StringArray tags;

    for (const auto& piece : pieces)
    {
        const auto tag = piece.trim();

        if (tag.isNotEmpty())
            tags.add (tag);
    }

    return tags;
}

// Trimming here as well keeps a write and read round trip stable: " a ", "" and "b" become "a,b".
// A tag that holds a comma comes back as two tags.
juce::String joinTagList (const juce::StringArray& tags)
{
    juce::StringArray kept;

    for (const auto& tag : tags)
    {
        const auto trimmed = tag.trim();

        if (trimmed.isNotEmpty())
            kept.add (trimmed);
    }

    return kept.joinIntoString (",");
}

std::unique_ptr<juce::XmlElement> buildPresetXml (const PresetInfo& info, std::unique_ptr<juce::XmlElement> state)
{
    auto root = std::make_unique<juce::XmlElement> (presetkit::documentTag);

    root->setAttribute ("format", presetkit::documentFormat);
    root->setAttribute ("uuid", info.uuid);
    root->setAttribute ("name", info.name);
    root->setAttribute ("category", info.category);
    root->setAttribute ("tags", joinTagList (info.tags));
    root->setAttribute ("author", info.author);

    // A missing attribute reads back as an empty string, so leaving it out changes nothing for
    // readPresetInfo.
    if (info.description.isNotEmpty())
        root->setAttribute ("description", info.description);

    root->setAttribute ("plugin", info.plugin);
    root->setAttribute ("pluginName", info.pluginName);
    root->setAttribute ("pluginVersion", info.pluginVersion);
    root->setAttribute ("created", info.created);

    // The root takes ownership. Without a state child, parsePresetXml later rejects the document.
    if (state != nullptr)
        root->addChildElement (state.release());

    return root;
}

PresetInfo readPresetInfo (const juce::XmlElement& element)
{
    PresetInfo info;
    info.uuid          = element.getStringAttribute ("uuid");
    info.name          = element.getStringAttribute ("name");
    info.category      = element.getStringAttribute ("category");
    info.tags          = parseTagList (element.getStringAttribute ("tags"));
    info.author        = element.getStringAttribute ("author");
    info.description   = element.getStringAttribute ("description");
    info.plugin        = element.getStringAttribute ("plugin");
    info.pluginName    = element.getStringAttribute ("pluginName");
    info.pluginVersion = element.getStringAttribute ("pluginVersion");
    info.created       = element.getStringAttribute ("created");
    return info;
}

std::optional<ParsedPreset> parsePresetXml (const juce::XmlElement& element, const juce::String& stateTag)
{
    // Tags are compared ignoring case. A root that is itself the state tree gives a bare preset
    // with empty metadata; loadPresetFile then fills in the name from the file.
    if (element.getTagName().equalsIgnoreCase (stateTag))
    {
        ParsedPreset parsed;
        parsed.state = GuardedXmlReader::toValueTree (element);
        parsed.bare = true;

        if (! parsed.state.isValid())
            return std::nullopt;

        return parsed;
    }

    // Only the first child with the state tag counts: if its tree is invalid, the whole document
    // is rejected and later children are not tried.
    for (auto* child : element.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (stateTag))
            continue;

        ParsedPreset parsed;
        parsed.state = GuardedXmlReader::toValueTree (*child);

        if (! parsed.state.isValid())
            return std::nullopt;

        parsed.info = readPresetInfo (element);
        return parsed;
    }

    return std::nullopt;
}

juce::String presetNameFromFile (const juce::File& file)
{
    const auto name = file.getFileName();
    // Only the last extension goes: "Pad.v2.xml" gives "Pad.v2". Because of dot > 0, a name such
    // as ".hidden" stays whole.
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

std::optional<ParsedPreset> parsePresetData (const void* data, size_t numBytes, const juce::String& stateTag)
{
    const auto root = GuardedXmlReader::parseDocument (data, numBytes);

    if (root == nullptr)
        return std::nullopt;

    return parsePresetXml (*root, stateTag);
}

std::optional<ParsedPreset> loadPresetFile (const juce::File& file, const juce::String& stateTag)
{
    // Read the bytes ourselves: a device or pipe posing as a preset would never finish reading.
    // Every file below the presets folder is read at construction, so one damaged or hostile
    // file must cost no more than being left out.
    const auto data = readFileBytes (file);

    if (! data.has_value())
        return std::nullopt;

    auto parsed = parsePresetData (data->getData(), data->getSize(), stateTag);

    if (parsed.has_value() && parsed->info.name.isEmpty())
        parsed->info.name = presetNameFromFile (file);

    return parsed;
}

bool writePresetFile (const juce::XmlElement& document, const juce::File& target, const juce::File& keepModeOf)
{
    juce::MemoryOutputStream text;
    document.writeTo (text, juce::XmlElement::TextFormat());
    return replaceFileContent (target, text.getData(), text.getDataSize(), keepModeOf);
}

juce::String currentTimeText()
{
    // The argument asks for divider characters, so the stamp is the readable ISO 8601 form rather
    // than the compact one.
    return juce::Time::getCurrentTime().toISO8601 (true);
}

} // namespace obrun
