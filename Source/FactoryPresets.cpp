/*
 * Builds the factory preset catalogue as records holding a name, uuid, category, author and the
 * parameter state as XML text. Coded presets come from a fixed table of overrides applied to a
 * copy of the caller's default state. Stored presets are parsed once from the embedded resource
 * table and cached in a static. getCatalogue joins the two, coded first, and copies the cached
 * records on each call.
 */
#include "FactoryPresets.h"

#include "ParamID.h"
#include "PresetFile.h"

namespace
{
    // An empty string stands for a state that could not become XML; readStoredPresets drops
    // records whose text is empty.
    juce::String xmlText (const juce::ValueTree& state)
    {
        if (auto xml = state.createXml())
            return xml->toString();

        return {};
    }

    // One row of the coded table: the display name and the parameter values it changes from the
    // default state.
    struct CodedPreset
    {
        const char* name;
        std::vector<FactoryPresets::Override> overrides;
    };

    // Choice values are indices: verb_type Modal/Wall/Bloom, src_type Verb/Noise,
    // nz_type White/Pink/Brown, flt_char Clean/Comb/Dirty.
    const std::vector<CodedPreset>& codedPresetTable()
    {
        using namespace ParamID;

        // Built once on first use and shared by every instance. Row order is catalogue order;
        // "Init" comes first with no overrides, so it is the default state plus stateVersion.
        static const std::vector<CodedPreset> table {
            { "Init", {} },
            { "Wall Room", { { verbType, 1.0f }, { rmbSize, 0.6f }, { fltCutoff, 300.0f } } },
            { "Bloom Wash", { { verbType, 2.0f }, { rmbSize, 0.9f }, { fltCutoff, 220.0f }, { fltRes, 0.3f },
                              { envHold, 0.3f }, { envRel, 0.6f } } },
            { "Noise Dirt", { { srcType, 1.0f }, { fltChar, 2.0f }, { fltCutoff, 900.0f }, { fltDrive, 0.35f } } },
            { "Tight Sub", { { verbType, 1.0f }, { rmbSize, 0.4f }, { fltCutoff, 120.0f }, { fltLoCut, 30.0f },
                             { fltLoRes, 0.2f }, { envAtk, 0.02f }, { envHold, 0.1f }, { envRel, 0.3f },
                             { envCurve, -0.3f } } },
            { "Long Tail", { { verbType, 0.0f }, { rmbSize, 0.85f }, { rmbMotion, 0.4f }, { fltCutoff, 350.0f },
                             { env1Div, 1.0f }, { envAtk, 0.03f }, { envHold, 0.15f }, { envRel, 0.7f } } },
            { "Brown Bed", { { srcType, 1.0f }, { nzType, 2.0f }, { fltCutoff, 65.0f }, { fltRes, 0.0f },
                             { envHold, 0.5f }, { envRel, 0.4f }, { envCurve, 0.2f } } },
            { "Pink Comb", { { srcType, 1.0f }, { nzType, 1.0f }, { nzMove, 0.3f }, { nzGrain, 0.2f },
                             { fltChar, 1.0f }, { fltCutoff, 500.0f }, { fltRes, 0.4f } } },
            { "Swell", { { verbType, 2.0f }, { rmbSize, 0.8f }, { fltCutoff, 200.0f }, { env2Depth, 0.5f },
                         { envAtk, 0.4f }, { envHold, 0.2f }, { envRel, 0.3f }, { envCurve, 0.5f } } },
            { "Dirty Drive", { { verbType, 0.0f }, { rmbSize, 0.7f }, { fltChar, 2.0f }, { fltCutoff, 600.0f },
                               { fltRes, 0.3f }, { fltDrive, 0.6f }, { envHold, 0.25f }, { envRel, 0.45f } } },
        };

        return table;
    }

    // Strips only the last extension, so "A.b.preset" gives "A.b"; a name without a dot is
    // returned whole.
    juce::String nameFromFileName (const juce::String& fileName)
    {
        const auto dot = fileName.lastIndexOfChar ('.');
        return dot < 0 ? fileName : fileName.substring (0, dot);
    }
}

//==============================================================================
FactoryPresets::Record FactoryPresets::makeFactoryPreset (const juce::ValueTree& defaultState,
                                                          const juce::String& name,
                                                          const juce::String& category,
                                                          const std::vector<Override>& overrides)
{
    Record record;
    // Only the exact name "Init" gets the fixed uuid; for example "Wall Room" becomes
    // "factory:Wall Room".
    record.uuid = name == "Init" ? juce::String (initUuid) : "factory:" + name;
    record.name = name;
    record.category = category;
    record.author = codedAuthor;

    // Without a valid default state the record keeps its names but has an empty stateXml.
    if (! defaultState.isValid())
        return record;

    auto state = defaultState.createCopy();
    // The copy is stamped with stateVersion 1 before the overrides are applied.
    state.setProperty ("stateVersion", 1, nullptr);

    for (const auto& o : overrides)
    {
        // Parameters are children matched by their "id" property. An ID the state lacks gives an
        // invalid child, and that override is skipped. Overrides run in list order, so a later one
        // for the same ID wins.
        auto child = state.getChildWithProperty ("id", juce::String (o.id));

        if (child.isValid())
            child.setProperty ("value", (double) o.value, nullptr);
    }

    record.stateXml = xmlText (state);
    return record;
}

std::vector<FactoryPresets::Record> FactoryPresets::makeCodedPresets (const juce::ValueTree& defaultState)
{
    std::vector<Record> records;

    for (const auto& row : codedPresetTable())
        records.push_back (makeFactoryPreset (defaultState, row.name, codedCategory, row.overrides));

    return records;
}

std::vector<FactoryPresets::Record> FactoryPresets::readStoredPresets (const ResourceTable& table)
{
    std::vector<Record> records;

    for (int i = 0; i < table.count; ++i)
    {
        const auto entry = table.getEntry (i);
        // A null file name becomes empty and then fails the extension test below.
        const auto fileName = juce::String::fromUTF8 (entry.fileName != nullptr ? entry.fileName : "");

        if (! fileName.endsWithIgnoreCase (".preset") || entry.bytes == nullptr)
            continue;

        // The size bounds the read, so the uncounted trailing NUL is left out; a size of 0 gives
        // empty text.
        const auto text = entry.size > 0 ? juce::String::fromUTF8 (entry.bytes, entry.size) : juce::String();
        const auto xml = juce::parseXML (text);

        if (xml == nullptr)
            continue;

        const auto parsed = obrun::parsePresetXml (*xml, "PARAMS");

        // A document without a "PARAMS" state, or with only a bare one, is skipped without a
        // message.
        if (! parsed.has_value() || parsed->bare)
            continue;

        const auto& info = parsed->info;

        Record record;
        // When the document gives no name, the file name without its extension is used.
        record.name = info.name.isNotEmpty() ? info.name : nameFromFileName (fileName);
        // The "factory:" prefix puts stored uuids in the same form as the coded ones; without a
        // uuid of its own, the record's name is used.
        record.uuid = "factory:" + (info.uuid.isNotEmpty() ? info.uuid : record.name);
        record.category = info.category;
        record.tags = info.tags;
        record.author = info.author;
        record.description = info.description;
        record.stateXml = xmlText (parsed->state);

        if (record.stateXml.isNotEmpty())
            records.push_back (std::move (record));
    }

    return records;
}

const std::vector<FactoryPresets::Record>& FactoryPresets::loadEmbeddedFactoryPresets()
{
    // Parsed on the first call only; later calls, from any instance, return the same vector.
    static const std::vector<Record> cache = readStoredPresets (getFactoryPresetTable());
    return cache;
}

std::vector<FactoryPresets::Record> FactoryPresets::getCatalogue (const juce::ValueTree& defaultState)
{
    auto records = makeCodedPresets (defaultState);
    const auto& stored = loadEmbeddedFactoryPresets();
    // The stored records are copied, so a caller can change the result without touching the cache.
    records.insert (records.end(), stored.begin(), stored.end());
    return records;
}
