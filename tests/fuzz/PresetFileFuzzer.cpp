// libFuzzer target: the preset file reader, as the scan, the one-time conversion, loading,
// saving and renaming use it on every file below the presets folder. Beyond "no crash, no hang,
// no out-of-bounds read", a preset the reader accepts must read back the same once written
// again, as renaming and the conversion write it.

#include "FuzzSupport.h"
#include "PresetFile.h"

namespace
{
    constexpr const char* target = "preset file fuzzer";

    bool sameInfo (const obrun::PresetInfo& a, const obrun::PresetInfo& b)
    {
        return a.uuid == b.uuid && a.name == b.name && a.category == b.category && a.tags == b.tags
            && a.author == b.author && a.description == b.description && a.plugin == b.plugin
            && a.pluginName == b.pluginName && a.pluginVersion == b.pluginVersion && a.created == b.created;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto parsed = obrun::parsePresetData (data, size, "PARAMS");

    if (! parsed.has_value())
        return 0;

    if (! parsed->state.isValid())
        fuzzsupport::fail (target, "a preset without a valid state was accepted");

    for (const auto& tag : parsed->info.tags)
        if (tag.isEmpty() || tag != tag.trim() || tag.containsChar (','))
            fuzzsupport::fail (target, "a tag was read untrimmed, empty or with a comma: [" + tag + "]");

    auto stateXml = parsed->state.createXml();

    if (stateXml == nullptr)
        fuzzsupport::fail (target, "an accepted state cannot be written");

    const auto document = obrun::buildPresetXml (parsed->info, std::move (stateXml));
    juce::MemoryOutputStream written;
    document->writeTo (written, juce::XmlElement::TextFormat());

    const auto again = obrun::parsePresetData (written.getData(), written.getDataSize(), "PARAMS");

    if (! again.has_value())
        fuzzsupport::fail (target, "a preset the reader accepted does not read back once written:\n"
                                   + written.toString());

    if (! sameInfo (again->info, parsed->info) || ! again->state.isEquivalentTo (parsed->state))
        fuzzsupport::fail (target, "a preset does not read back the same once written:\n" + written.toString());

    return 0;
}
