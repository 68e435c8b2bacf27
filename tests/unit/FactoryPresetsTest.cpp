/*
 * Tests for the factory preset catalogue: ten presets coded as overrides on the processor's
 * default state, followed by stored preset documents that are embedded as resources and looked up
 * by a folded identifier. The storedRows and codedRows tables give the expected catalogue order
 * and metadata. The helpers fetch a resource's text, parse it, and read plain parameter values out
 * of a PARAMS tree. The tests cover the record metadata, the preset manager's copy and shared
 * cache, the byte format and contents of the documents, lookup hits and misses, applying each
 * stored state, and a fake resource table whose entries must be skipped when they are not full
 * presets.
 */
#include "DrumvaneVoveAudioProcessor.h"
#include "FactoryPresetResources.h"
#include "FactoryPresets.h"
#include "ParamID.h"
#include "PresetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace
{
    //==============================================================================
    struct StoredRow
    {
        // The embedded resource's file name, from which the identifier, the preset name and the
        // lookup key are all derived.
        const char* fileName;
        const char* category;
        const char* tags;          // the "tags" attribute text
        const char* description;   // as read back; nullptr when the document has none
        // The pluginVersion attribute the document must carry.
        const char* version;
    };

    // Shared description texts, compared by content against the records and the documents.
    const char* const bass = "Kick -> Bassline";
    const char* const boost = "Boost your Kick";

    // The stored documents in catalogue order.
    const std::vector<StoredRow> storedRows {
        { "Basic Rumble on Short Kick.preset", "Subtle", "kick rumble", nullptr, "0.7.4" },
        { "Bassline Deep Bass.preset", "Bassline", "bass", bass, "0.7.4" },
        { "Bassline Noise Based.preset", "Bassline", "bass", bass, "0.7.4" },
        { "Behind The Wall.preset", "Essentials", "kick", nullptr, "0.7.1" },
        { "Dirty Comb.preset", "Extreme", "kick", nullptr, "0.7.1" },
        { "Five Kings.preset", "Extreme", "kick", nullptr, "0.7.1" },
        { "Kick Boost.preset", "Kick", "kick", boost, "0.7.4" },
        { "Kick Push Long.preset", "Kick", "kick", boost, "0.7.4" },
        { "Kick Push.preset", "Kick", "kick", boost, "0.7.4" },
        { "Kick Rumble Backbone.preset", "Character", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Boomy.preset", "Subtle", "kick rumble, gritty", nullptr, "0.7.4" },
        { "Kick Rumble Classic.preset", "Essentials", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Comb Filter.preset", "Extreme", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Deep 2.preset", "Essentials", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble E1 Boom.preset", "Extreme", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Essential.preset", "Essentials", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Even In.preset", "Texture", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Gallop Bloom.preset", "Rhythmic", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Gentle Noise.preset", "Essentials", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Grain.preset", "Essentials", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Grained.preset", "Subtle", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Konter.preset", "Rhythmic", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Let It Boom.preset", "Essentials", "kick rumble, resonant", nullptr, "0.7.4" },
        { "Kick Rumble Long Sustain.preset", "Subtle", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Loudy.preset", "Essentials", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Massive.preset", "Character", "kick rumble, distorted", nullptr, "0.7.4" },
        { "Kick Rumble Mid Range Overkill.preset", "Character", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Noise Groove.preset", "Extreme", "kick rumble, resonant", nullptr, "0.7.4" },
        { "Kick Rumble Overdriven.preset", "Subtle", "kick rumble, distorted", nullptr, "0.7.4" },
        { "Kick Rumble Pump.preset", "Subtle", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Scheppern.preset", "Extreme", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Schwung.preset", "Subtle", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Snappy.preset", "Character", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Stompy.preset", "Extreme", "kick rumble, resonant", nullptr, "0.7.4" },
        { "Kick Rumble Sustained.preset", "Extreme", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Throbbing.preset", "Essentials", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Tomb Grain.preset", "Extreme", "kick rumble, resonant", nullptr, "0.7.4" },
        { "Kick Rumble Underwater.preset", "Subtle", "kick rumble", nullptr, "0.7.4" },
        { "Kick Rumble Very Deep.preset", "Extreme", "kick rumble", nullptr, "0.7.4" },
        { "LTMod.preset", "Essentials", "kick", nullptr, "0.7.1" },
        { "Modal Resonance.preset", "Extreme", "kick", nullptr, "0.7.1" },
        { "Resonant.preset", "Extreme", "kick", nullptr, "0.7.1" },
        { "Rubble Noise.preset", "Essentials", "kick", nullptr, "0.7.1" },
        { "Upside Sweep.preset", "Essentials", "kick", nullptr, "0.7.1" },
        { "Wall Verb.preset", "Essentials", "kick", nullptr, "0.7.1" },
        { "Wall Wall.preset", "Essentials", "kick", nullptr, "0.7.1" },
    };

    // One coded preset: parameter IDs mapped to the plain values that replace the defaults. An
    // empty map leaves the default state as it is, as for "Init".
    struct CodedRow
    {
        const char* name;
        std::map<juce::String, float> overrides;
    };

    // The first ten catalogue records, in this order. Only index 0 gets the fixed uuid instead of
    // "factory:" plus its name.
    const std::vector<CodedRow> codedRows {
        { "Init", {} },
        { "Wall Room", { { "verb_type", 1.0f }, { "rmb_size", 0.6f }, { "flt_cutoff", 300.0f } } },
        { "Bloom Wash", { { "verb_type", 2.0f }, { "rmb_size", 0.9f }, { "flt_cutoff", 220.0f }, { "flt_res", 0.3f },
                          { "env_hold", 0.3f }, { "env_rel", 0.6f } } },
        { "Noise Dirt", { { "src_type", 1.0f }, { "flt_char", 2.0f }, { "flt_cutoff", 900.0f }, { "flt_drive", 0.35f } } },
        { "Tight Sub", { { "verb_type", 1.0f }, { "rmb_size", 0.4f }, { "flt_cutoff", 120.0f }, { "flt_locut", 30.0f },
                         { "flt_lores", 0.2f }, { "env_atk", 0.02f }, { "env_hold", 0.1f }, { "env_rel", 0.3f },
                         { "env_curve", -0.3f } } },
        { "Long Tail", { { "verb_type", 0.0f }, { "rmb_size", 0.85f }, { "rmb_motion", 0.4f }, { "flt_cutoff", 350.0f },
                         { "env1_div", 1.0f }, { "env_atk", 0.03f }, { "env_hold", 0.15f }, { "env_rel", 0.7f } } },
        { "Brown Bed", { { "src_type", 1.0f }, { "nz_type", 2.0f }, { "flt_cutoff", 65.0f }, { "flt_res", 0.0f },
                         { "env_hold", 0.5f }, { "env_rel", 0.4f }, { "env_curve", 0.2f } } },
        { "Pink Comb", { { "src_type", 1.0f }, { "nz_type", 1.0f }, { "nz_move", 0.3f }, { "nz_grain", 0.2f },
                         { "flt_char", 1.0f }, { "flt_cutoff", 500.0f }, { "flt_res", 0.4f } } },
        { "Swell", { { "verb_type", 2.0f }, { "rmb_size", 0.8f }, { "flt_cutoff", 200.0f }, { "env2_depth", 0.5f },
                     { "env_atk", 0.4f }, { "env_hold", 0.2f }, { "env_rel", 0.3f }, { "env_curve", 0.5f } } },
        { "Dirty Drive", { { "verb_type", 0.0f }, { "rmb_size", 0.7f }, { "flt_char", 2.0f }, { "flt_cutoff", 600.0f },
                           { "flt_res", 0.3f }, { "flt_drive", 0.6f }, { "env_hold", 0.25f }, { "env_rel", 0.45f } } },
    };

    //==============================================================================
    juce::String foldIdentifier (const juce::String& fileName)
    {
        // Spaces and dots become underscores and dashes are dropped, for example "Kick Rumble E1
        // Boom.preset" becomes "Kick_Rumble_E1_Boom_preset".
        return fileName.replaceCharacters (" .", "__").removeCharacters ("-");
    }

    juce::String stem (const juce::String& fileName)
    {
        // Cuts at the last dot, so "My Sound.v2.preset" gives "My Sound.v2". A name without a dot
        // comes back whole.
        return fileName.upToLastOccurrenceOf (".", false, false);
    }

    juce::String storedText (const juce::String& fileName)
    {
        int size = 0;
        // On a miss the lookup leaves a null pointer and the text is empty, so storedXml then
        // yields null, which the tests assert against.
        const auto* data = lookupFactoryPresetData (foldIdentifier (fileName).toRawUTF8(), size);
        return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    std::unique_ptr<juce::XmlElement> storedXml (const juce::String& fileName)
    {
        return juce::XmlDocument::parse (storedText (fileName));
    }

    juce::ValueTree treeOf (const juce::String& stateXml)
    {
        // Unparseable text gives an invalid tree, which callers check with isValid.
        if (auto xml = juce::parseXML (stateXml))
            return juce::ValueTree::fromXml (*xml);

        return {};
    }

    double valueIn (const juce::ValueTree& state, const juce::String& id)
    {
        // Finds the child whose "id" matches. A missing child gives a void var, which reads as
        // 0.0.
        return (double) state.getChildWithProperty ("id", id)["value"];
    }

    juce::RangedAudioParameter& parameter (DrumvaneVoveAudioProcessor& p, const juce::String& id)
    {
        auto* r = p.getValueTreeState().getParameter (id);
        EXPECT_NE (r, nullptr) << id;
        return *r;
    }

    float plain (DrumvaneVoveAudioProcessor& p, const juce::String& id)
    {
        // The plain value in the parameter's own range, read from its atomic.
        return p.getValueTreeState().getRawParameterValue (id)->load();
    }

    juce::StringArray layoutIds (DrumvaneVoveAudioProcessor& p)
    {
        juce::StringArray ids;

        // Only ranged parameters contribute, in the processor's parameter order, so the list
        // matches the layout the presets must cover.
        for (auto* param : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
                ids.add (r->paramID);

        return ids;
    }

    bool closeTo (double a, double b)
    {
        // Relative tolerance of 1e-4 once |b| exceeds 1, absolute below that: for b = 300 a gap up
        // to 0.03 passes, for b = 0.5 only 0.0001.
        return std::abs (a - b) <= 1.0e-4 * std::max (1.0, std::abs (b));
    }
}

//==============================================================================
TEST (FactoryCatalogue, HoldsTheCodedThenTheStoredPresetsInOrder)
{
    DrumvaneVoveAudioProcessor p;
    const auto records = p.getFactoryPresets();

    ASSERT_EQ (records.size(), codedRows.size() + storedRows.size());
    // 10 coded and 46 stored records.
    ASSERT_EQ (records.size(), 56u);

    EXPECT_EQ (records.front().uuid, "factory-init-0001");
    EXPECT_EQ (records.front().name, "Init");
    EXPECT_EQ (records[9].name, "Dirty Drive");
    EXPECT_EQ (records[10].name, "Basic Rumble on Short Kick");
    // The first stored record's uuid is "factory:" plus the uuid attribute of its document.
    EXPECT_EQ (records[10].uuid, "factory:7adfec55-820c-5e05-a002-80349296e77a");

    for (size_t i = 0; i < codedRows.size(); ++i)
    {
        const auto& r = records[i];
        const juce::String name (codedRows[i].name);
        SCOPED_TRACE (name);

        EXPECT_EQ (r.name, name);
        EXPECT_EQ (r.uuid, i == 0 ? juce::String ("factory-init-0001") : "factory:" + name);
        EXPECT_EQ (r.category, "Essentials");
        EXPECT_EQ (r.author, "OBRUN");
        EXPECT_TRUE (r.tags.isEmpty());
        EXPECT_TRUE (r.description.isEmpty());
    }

    std::set<juce::String> uuids;

    for (size_t i = 0; i < storedRows.size(); ++i)
    {
        const auto& row = storedRows[i];
        const auto& r = records[codedRows.size() + i];
        SCOPED_TRACE (row.fileName);

        const auto xml = storedXml (row.fileName);
        ASSERT_NE (xml, nullptr);

        EXPECT_EQ (r.name, stem (row.fileName));
        // The record's uuid is the document's uuid attribute with the "factory:" prefix.
        EXPECT_EQ (r.uuid, "factory:" + xml->getStringAttribute ("uuid"));
        EXPECT_EQ (r.category, row.category);
        // The tags text is split by the library's parser, so "kick rumble, gritty" becomes two
        // tags.
        EXPECT_EQ (r.tags, obrun::parseTagList (row.tags));
        EXPECT_EQ (r.author, "Morvesta");
        EXPECT_EQ (r.description, juce::String (row.description != nullptr ? row.description : ""));
        // The uuids must stay unique across the stored part, since presets are loaded by uuid.
        EXPECT_TRUE (uuids.insert (r.uuid).second) << "uuid used twice: " << r.uuid;
    }

    // Spot checks: index 11 is "Bassline Deep Bass" and index 21 is "Kick Rumble Classic", whose
    // uuids match the fixed documents below, and index 20 is the two-tag "Kick Rumble Boomy".
    EXPECT_EQ (records[10 + 1].uuid, "factory:356bee31-331a-513f-b3fb-c931a979a5b9");
    EXPECT_EQ (records[10 + 11].uuid, "factory:9312c04f-03a5-5470-b678-5103c0dbe131");
    EXPECT_EQ (records[10 + 10].tags, juce::StringArray ({ "kick rumble", "gritty" }));
}

TEST (FactoryCatalogue, IsWhatThePresetManagerOffers)
{
    DrumvaneVoveAudioProcessor p;
    const auto expected = p.getFactoryPresets();
    const auto& held = p.getPresetManager().getFactoryPresets();

    ASSERT_EQ (held.size(), expected.size());

    for (size_t i = 0; i < held.size(); ++i)
    {
        EXPECT_EQ (held[i].uuid, expected[i].uuid);
        EXPECT_EQ (held[i].name, expected[i].name);
        // The manager must hold the same state text, not just the same names, in the same order.
        EXPECT_EQ (held[i].stateXml, expected[i].stateXml);
    }

    // A second instance gets equal stored records from the shared, once-read cache.
    DrumvaneVoveAudioProcessor other;
    const auto again = other.getFactoryPresets();
    ASSERT_EQ (again.size(), expected.size());

    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ (again[i].stateXml, expected[i].stateXml);

    // Both calls return the same object, so every processor reads from one cache filled once.
    EXPECT_EQ (&FactoryPresets::loadEmbeddedFactoryPresets(), &FactoryPresets::loadEmbeddedFactoryPresets());
}

TEST (FactoryCatalogue, EveryStateIsAParamsTreeWithTheXmlDeclaration)
{
    DrumvaneVoveAudioProcessor p;
    const auto ids = layoutIds (p);

    for (const auto& r : p.getFactoryPresets())
    {
        SCOPED_TRACE (r.name);
        // Each state must start with the XML declaration, in this exact form.
        EXPECT_TRUE (r.stateXml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

        const auto xml = juce::parseXML (r.stateXml);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PARAMS");
        EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");

        // All 44, the host's bypass included; the applier keeps the host's own bypass anyway.
        const auto state = juce::ValueTree::fromXml (*xml);
        // The child count must equal the layout's ID count, and every layout ID must be present.
        EXPECT_EQ (state.getNumChildren(), ids.size());

        for (const auto& id : ids)
            EXPECT_TRUE (state.getChildWithProperty ("id", id).isValid()) << id;
    }
}

TEST (FactoryCatalogue, CodedPresetsChangeOnlyTheirOverrides)
{
    DrumvaneVoveAudioProcessor p;
    const auto records = p.getFactoryPresets();
    const auto& defaults = p.getDefaultState();

    for (size_t i = 0; i < codedRows.size(); ++i)
    {
        const auto& row = codedRows[i];
        SCOPED_TRACE (row.name);
        const auto state = treeOf (records[i].stateXml);
        ASSERT_TRUE (state.isValid());

        // Walks the default state's children, so every parameter is checked either as an override
        // or as a default.
        for (const auto& def : defaults)
        {
            const auto id = def["id"].toString();
            const auto it = row.overrides.find (id);

            // Overrides are the float widened (0.6 reads 0.6000000238418579); the defaults went
            // through the XML text, which keeps them to float precision.
            if (it != row.overrides.end())
                EXPECT_DOUBLE_EQ (valueIn (state, id), (double) it->second) << id;
            else
                EXPECT_FLOAT_EQ ((float) valueIn (state, id), (float) (double) def["value"]) << id;
        }
    }

    // "Wall Room": a Wall reverb of size 0.6 with its high cut at 300 Hz, defaults elsewhere.
    const auto wallRoom = treeOf (records[1].stateXml);
    EXPECT_EQ (valueIn (wallRoom, "verb_type"), 1.0);
    EXPECT_EQ (valueIn (wallRoom, "rmb_size"), 0.6000000238418579);
    EXPECT_EQ (valueIn (wallRoom, "flt_cutoff"), 300.0);
    EXPECT_EQ (valueIn (wallRoom, "src_type"), valueIn (defaults, "src_type"));
    EXPECT_FLOAT_EQ ((float) valueIn (wallRoom, "env_hold"), (float) valueIn (defaults, "env_hold"));
}

TEST (FactoryCatalogue, MakeFactoryPresetEdges)
{
    DrumvaneVoveAudioProcessor p;
    const auto& defaults = p.getDefaultState();

    // Only "Init" exactly gets the fixed uuid.
    EXPECT_EQ (FactoryPresets::makeFactoryPreset (defaults, "Init", "Essentials", {}).uuid, "factory-init-0001");
    // The comparison is exact and case-sensitive, and a trailing space stays in the uuid.
    EXPECT_EQ (FactoryPresets::makeFactoryPreset (defaults, "init", "Essentials", {}).uuid, "factory:init");
    EXPECT_EQ (FactoryPresets::makeFactoryPreset (defaults, "Init ", "Essentials", {}).uuid, "factory:Init ");

    // An unknown ID is skipped, the rest still applies, and nothing is added to the tree.
    const auto r = FactoryPresets::makeFactoryPreset (defaults, "X", "Cat",
                                                      { { "no_such_param", 5.0f }, { ParamID::fltRes, 0.5f } });
    const auto state = treeOf (r.stateXml);
    EXPECT_EQ (r.category, "Cat");
    EXPECT_EQ (state.getNumChildren(), defaults.getNumChildren());
    EXPECT_FALSE (state.getChildWithProperty ("id", "no_such_param").isValid());
    EXPECT_EQ (valueIn (state, ParamID::fltRes), 0.5);

    // The default snapshot itself is left alone.
    EXPECT_FLOAT_EQ ((float) valueIn (defaults, ParamID::fltRes), 0.15f);

    // Without a default state there is nothing to load.
    const auto empty = FactoryPresets::makeFactoryPreset ({}, "Wall Room", "Essentials", { { ParamID::verbType, 1.0f } });
    EXPECT_EQ (empty.uuid, "factory:Wall Room");
    EXPECT_TRUE (empty.stateXml.isEmpty());
}

//==============================================================================
TEST (FactoryPresetData, TableListsTheDocumentsInOrderUnderTheirFoldedNames)
{
    // The generated table: a count, the file names and their folded identifiers as parallel arrays
    // in catalogue order.
    const auto& table = getFactoryPresetTable();
    ASSERT_EQ (table.count, (int) storedRows.size());

    for (int i = 0; i < table.count; ++i)
    {
        const juce::String fileName (storedRows[(size_t) i].fileName);
        EXPECT_EQ (juce::String (table.fileNames[i]), fileName);
        EXPECT_EQ (juce::String (table.identifiers[i]), foldIdentifier (fileName));
    }

    // Index 14 and index 39 spot-check the folding of a name with a digit and of a one-word name.
    EXPECT_STREQ (table.identifiers[14], "Kick_Rumble_E1_Boom_preset");
    EXPECT_STREQ (table.identifiers[39], "LTMod_preset");
}

TEST (FactoryPresetData, LookupFindsEveryDocumentAndNothingElse)
{
    for (const auto& row : storedRows)
    {
        SCOPED_TRACE (row.fileName);
        int size = -1;
        const auto* data = lookupFactoryPresetData (foldIdentifier (row.fileName).toRawUTF8(), size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 0);
        // The byte after the content must be NUL and none may come before it, so the data also
        // works as a C string of exactly size bytes.
        EXPECT_EQ (data[size], 0) << "content is followed by a NUL";
        EXPECT_EQ (std::strlen (data), (size_t) size) << "no NUL inside the content";

        const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("name"), stem (row.fileName));
    }

    // Lookup matches identifiers exactly: a wrong case, an unfolded file name or a trailing
    // underscore all miss, as do the empty string and unknown names.
    for (const char* unknown : { "", "Nope_preset", "kick_rumble_classic_preset", "Kick Rumble Classic.preset",
                                 "Kick_Rumble_Classic_preset_", "index_html" })
    {
        int size = 123;
        // Every miss, including a null identifier below, resets size to 0 from the 123 it was
        // given.
        EXPECT_EQ (lookupFactoryPresetData (unknown, size), nullptr) << unknown;
        EXPECT_EQ (size, 0) << unknown;
    }

    int size = 123;
    EXPECT_EQ (lookupFactoryPresetData (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (FactoryPresetData, DocumentsFollowThePresetFormat)
{
    DrumvaneVoveAudioProcessor p;
    auto ids = layoutIds (p);
    // Case-sensitive sort, the order each document's PARAM children must follow.
    ids.sort (false);
    ASSERT_EQ (ids.size(), ParamID::count);

    std::set<juce::String> uuids, stamps;

    for (const auto& row : storedRows)
    {
        SCOPED_TRACE (row.fileName);
        const auto text = storedText (row.fileName);

        // UTF-8 with CRLF line ends throughout.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
        // Once every CRLF pair is removed, any CR or LF left over would be a lone line end.
        EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1);

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "ObrunPreset");

        const juce::StringArray attributeOrder { "format", "uuid", "name", "category", "tags", "author", "description",
                                                 "plugin", "pluginName", "pluginVersion", "created" };
        juce::StringArray present;

        for (int i = 0; i < xml->getNumAttributes(); ++i)
            present.add (xml->getAttributeName (i));

        // description is the only optional attribute. It is left out when the row has none, and
        // the rest keep their fixed order.
        auto expectedOrder = attributeOrder;
        if (row.description == nullptr)
            expectedOrder.removeString ("description");

        EXPECT_EQ (present, expectedOrder);
        EXPECT_EQ (xml->getStringAttribute ("format"), "1");
        EXPECT_EQ (xml->getStringAttribute ("tags"), row.tags);
        EXPECT_EQ (xml->getStringAttribute ("plugin"), "DrvL");
        EXPECT_EQ (xml->getStringAttribute ("pluginName"), "Drumvane Vove");
        EXPECT_EQ (xml->getStringAttribute ("pluginVersion"), row.version);

        const auto uuid = xml->getStringAttribute ("uuid");
        const auto created = xml->getStringAttribute ("created");
        // Round-tripping through juce::Uuid accepts only its lower-case dashed form of a non-null
        // id.
        EXPECT_TRUE (juce::Uuid (uuid).toDashedString() == uuid && ! juce::Uuid (uuid).isNull()) << uuid;
        EXPECT_TRUE (uuids.insert (uuid).second) << uuid;
        // Creation stamps must differ between documents and be 29 characters long, an ISO-style
        // time with milliseconds and a fixed offset.
        EXPECT_TRUE (stamps.insert (created).second) << created;
        EXPECT_EQ (created.length(), 29) << created;
        EXPECT_TRUE (created.matchesWildcard ("2026-0?-??T??:??:??.???+02:00", false)) << created;

        // The library's own reader takes it as a full preset.
        const auto parsed = obrun::parsePresetXml (*xml, "PARAMS");
        ASSERT_TRUE (parsed.has_value());
        EXPECT_FALSE (parsed->bare);
        EXPECT_EQ (parsed->info.name, stem (row.fileName));
        EXPECT_EQ (parsed->info.category, row.category);
        EXPECT_EQ (parsed->info.author, "Morvesta");
        EXPECT_EQ (parsed->info.description, juce::String (row.description != nullptr ? row.description : ""));

        // All 44 parameters, sorted by ID, every value a number inside its parameter's range.
        const auto* params = xml->getChildByName ("PARAMS");
        ASSERT_NE (params, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), 1);
        EXPECT_EQ (params->getStringAttribute ("stateVersion"), "1");

        juce::StringArray order;

        for (const auto* child : params->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            const auto valueText = child->getStringAttribute ("value");
            order.add (id);

            ASSERT_TRUE (ids.contains (id)) << id;
            // Only digits, dot, minus and e are allowed, so texts such as "inf" or "nan" fail here
            // before any range check.
            ASSERT_TRUE (valueText.containsOnly ("0123456789.-e")) << id << " " << valueText;

            const auto v = valueText.getDoubleValue();
            const auto& range = parameter (p, id).getNormalisableRange();
            EXPECT_GE (v, range.start) << id;
            EXPECT_LE (v, range.end) << id;

            // Stepped parameters, with an interval of 1 or more, must hold whole numbers.
            if (range.interval >= 1.0f)   // choices, switches and whole-number controls
            {
                EXPECT_NEAR (v, std::round (v), 1.0e-6) << id;
            }
        }

        EXPECT_EQ (order, ids);
        // Each stored document carries the host bypass as 0.
        EXPECT_EQ (valueIn (parsed->state, ParamID::hostBypass), 0.0);
    }
}

TEST (FactoryPresetData, SettingsFitTheirNames)
{
    // A few settings the names promise.
    const auto value = [] (const char* fileName, const char* id)
    {
        const auto xml = storedXml (fileName);
        return xml != nullptr ? valueIn (juce::ValueTree::fromXml (*xml->getChildByName ("PARAMS")), id) : -1.0;
    };

    EXPECT_EQ (value ("Wall Verb.preset", "src_type"), 0.0);
    EXPECT_EQ (value ("Wall Verb.preset", "verb_type"), 1.0);
    EXPECT_EQ (value ("Wall Wall.preset", "verb_type"), 1.0);
    EXPECT_EQ (value ("Behind The Wall.preset", "verb_type"), 1.0);
    EXPECT_EQ (value ("Kick Rumble Gallop Bloom.preset", "verb_type"), 2.0);
    EXPECT_EQ (value ("Modal Resonance.preset", "verb_type"), 0.0);
    EXPECT_EQ (value ("Rubble Noise.preset", "src_type"), 1.0);
    EXPECT_EQ (value ("Rubble Noise.preset", "nz_mode"), 2.0);
    EXPECT_EQ (value ("Kick Rumble Scheppern.preset", "nz_mode"), 2.0);
    EXPECT_EQ (value ("Kick Rumble Boomy.preset", "nz_mode"), 1.0);       // gritty
    EXPECT_EQ (value ("Kick Rumble Comb Filter.preset", "flt_char"), 1.0);
    EXPECT_EQ (value ("Dirty Comb.preset", "flt_char"), 1.0);
    EXPECT_GE (value ("Dirty Comb.preset", "flt_drive"), 0.5);
    EXPECT_GE (value ("Kick Rumble Massive.preset", "flt_drive"), 0.5);   // distorted
    EXPECT_GE (value ("Kick Rumble Stompy.preset", "flt_res"), 0.7);      // resonant
    EXPECT_GE (value ("Upside Sweep.preset", "env2_depth"), 0.5);

    // Basslines: a long, low, tonal tail.
    for (const auto* bassline : { "Bassline Deep Bass.preset", "Bassline Noise Based.preset" })
    {
        SCOPED_TRACE (bassline);
        EXPECT_GE (value (bassline, "env_hold"), 0.8);
        EXPECT_LE (value (bassline, "flt_cutoff"), 100.0);
    }

    EXPECT_EQ (value ("Bassline Noise Based.preset", "src_type"), 1.0);
    EXPECT_GE (value ("Bassline Noise Based.preset", "flt_res"), 0.5);
}

TEST (FactoryPresetData, ApplyingEachStoredPresetGivesItsValues)
{
    DrumvaneVoveAudioProcessor p;
    const auto records = p.getFactoryPresets();
    auto& bypass = parameter (p, ParamID::hostBypass);

    for (size_t i = 0; i < storedRows.size(); ++i)
    {
        const auto& row = storedRows[i];
        SCOPED_TRACE (row.fileName);

        // The host's bypass flips between presets and must survive every load.
        const bool bypassed = (i % 2) == 0;
        bypass.setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        // The trim is set to 0.9 (normalised) before each load, and afterwards it reads exactly 0
        // rather than the near-zero text stored in the document.
        parameter (p, ParamID::kickTrim).setValueNotifyingHost (0.9f);

        const auto state = treeOf (records[codedRows.size() + i].stateXml);
        ASSERT_TRUE (state.isValid());
        p.applyPresetState (state);

        const auto xml = storedXml (row.fileName);
        ASSERT_NE (xml, nullptr);

        for (const auto* child : xml->getChildByName ("PARAMS")->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");

            if (id == ParamID::hostBypass)
            {
                EXPECT_EQ (plain (p, id), bypassed ? 1.0f : 0.0f);
                continue;
            }

            if (id == ParamID::kickTrim)
            {
                EXPECT_EQ (plain (p, id), 0.0f);
                continue;
            }

            const auto& range = parameter (p, id).getNormalisableRange();
            const auto stored = (float) child->getStringAttribute ("value").getDoubleValue();
            // The stored text is clamped into the range and snapped to a legal step, as the
            // parameter does itself, then compared with closeTo. For example, a stepped control
            // stored as 2.0 must read back as 2.
            const auto expected = range.snapToLegalValue (juce::jlimit (range.start, range.end, stored));
            EXPECT_TRUE (closeTo (plain (p, id), expected)) << id << ": " << plain (p, id) << " vs " << expected;
        }
    }
}

TEST (FactoryPresetData, TheTwoFixedDocumentsAreStoredExactly)
{
    struct Fixed
    {
        const char* fileName;
        const char* rootAttributes;
        // All 44 (id, value text) pairs in the document's sorted ID order, each value as it
        // appears between quotes.
        std::vector<std::pair<const char*, const char*>> values;
    };

    // Description text is XML-escaped in the attribute, so ">" is stored as "&gt;". The value
    // texts carry the full digits of float values widened to double.
    const std::vector<Fixed> fixed {
        { "Kick Rumble Classic.preset",
          "format=\"1\" uuid=\"9312c04f-03a5-5470-b678-5103c0dbe131\" name=\"Kick Rumble Classic\" category=\"Essentials\" "
          "tags=\"kick rumble\" author=\"Morvesta\" plugin=\"DrvL\" pluginName=\"Drumvane Vove\" pluginVersion=\"0.7.4\" "
          "created=\"2026-09-16T15:44:27.949+02:00\"",
          { { "auto_hold_db", "-6.499999523162842" }, { "auto_meas", "2.0" }, { "env1_div", "2.0" },
            { "env2_depth", "0.32999998331069946" }, { "env_atk", "0.45638760924339294" },
            { "env_curve", "0.6149620413780212" }, { "env_hold", "0.0033821561373770237" },
            { "env_rel", "0.8017346262931824" }, { "env_start", "0.0" }, { "env_thresh", "-28.0" },
            { "flt_char", "0.0" }, { "flt_cutoff", "28.0" }, { "flt_drive", "0.009999999776482582" },
            { "flt_locut", "50.0" }, { "flt_lores", "0.3100000023841858" }, { "flt_res", "0.9899999499320984" },
            { "host_bypass", "0.0" }, { "kick_clip_ceil", "0.0" }, { "kick_clip_on", "1.0" }, { "kick_clip_os", "3.0" },
            { "kick_out", "1.7881392011531716e-07" }, { "kick_trim", "3.576278402306343e-07" }, { "mix_lvl", "1.0" },
            { "nz_bed", "0.5" }, { "nz_center", "300.0" }, { "nz_click", "0.5" }, { "nz_crunch", "0.5" },
            { "nz_density", "12.0" }, { "nz_grain", "0.38999998569488525" }, { "nz_mode", "0.0" }, { "nz_move", "0.5" },
            { "nz_size", "40.0" }, { "nz_stereo", "0.0" }, { "nz_type", "2.0" }, { "rmb_auto", "0.0" },
            { "rmb_mix", "1.0" }, { "rmb_motion", "0.9399999976158142" }, { "rmb_size", "0.2800000011920929" },
            { "rmb_trim", "3.576278402306343e-07" }, { "rmb_width", "0.0" }, { "src_type", "1.0" },
            { "trig_source", "0.0" }, { "vb_focus", "80.0" }, { "verb_type", "2.0" } } },
        { "Bassline Deep Bass.preset",
          "format=\"1\" uuid=\"356bee31-331a-513f-b3fb-c931a979a5b9\" name=\"Bassline Deep Bass\" category=\"Bassline\" "
          "tags=\"bass\" author=\"Morvesta\" description=\"Kick -&gt; Bassline\" plugin=\"DrvL\" pluginName=\"Drumvane Vove\" "
          "pluginVersion=\"0.7.4\" created=\"2026-09-16T16:47:07.502+02:00\"",
          { { "auto_hold_db", "-11.300000190734863" }, { "auto_meas", "2.0" }, { "env1_div", "2.0" },
            { "env2_depth", "0.0" }, { "env_atk", "0.2286803275346756" }, { "env_curve", "0.5422918200492859" },
            { "env_hold", "0.8519967198371887" }, { "env_rel", "0.07278908789157867" },
            { "env_start", "0.10941343754529953" }, { "env_thresh", "-28.0" }, { "flt_char", "0.0" },
            { "flt_cutoff", "89.0" }, { "flt_drive", "0.009999999776482582" }, { "flt_locut", "40.0" },
            { "flt_lores", "0.1599999964237213" }, { "flt_res", "0.25999999046325684" }, { "host_bypass", "0.0" },
            { "kick_clip_ceil", "0.0" }, { "kick_clip_on", "1.0" }, { "kick_clip_os", "3.0" },
            { "kick_out", "1.7881392011531716e-07" }, { "kick_trim", "3.576278402306343e-07" },
            { "mix_lvl", "0.5010000467300415" }, { "nz_bed", "0.5" }, { "nz_center", "300.0" }, { "nz_click", "0.5" },
            { "nz_crunch", "0.5" }, { "nz_density", "12.0" }, { "nz_grain", "0.0" }, { "nz_mode", "0.0" },
            { "nz_move", "0.0" }, { "nz_size", "40.0" }, { "nz_stereo", "0.0" }, { "nz_type", "2.0" },
            { "rmb_auto", "1.0" }, { "rmb_mix", "1.0" }, { "rmb_motion", "1.0" }, { "rmb_size", "0.5899999737739563" },
            { "rmb_trim", "3.576278402306343e-07" }, { "rmb_width", "0.0" }, { "src_type", "0.0" },
            { "trig_source", "0.0" }, { "vb_focus", "40.0" }, { "verb_type", "0.0" } } },
    };

    for (const auto& doc : fixed)
    {
        SCOPED_TRACE (doc.fileName);
        ASSERT_EQ (doc.values.size(), 44u);

        // Rebuilds the whole document: declaration, root attributes, two-space indented PARAMS and
        // PARAM lines, CRLF after every line.
        juce::String expected;
        expected << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                 << "<ObrunPreset " << doc.rootAttributes << ">\r\n"
                 << "  <PARAMS stateVersion=\"1\">\r\n";

        for (const auto& [id, value] : doc.values)
            expected << "    <PARAM id=\"" << id << "\" value=\"" << value << "\"/>\r\n";

        expected << "  </PARAMS>\r\n"
                 << "</ObrunPreset>\r\n";

        int size = 0;
        const auto* data = lookupFactoryPresetData (foldIdentifier (doc.fileName).toRawUTF8(), size);
        ASSERT_NE (data, nullptr);
        // A byte-for-byte comparison over exactly size bytes, so any change to spacing, line ends
        // or number text fails.
        EXPECT_EQ (std::string (data, (size_t) size), expected.toStdString());
    }
}

//==============================================================================
namespace
{
    // A full document: a declaration, every metadata attribute and one PARAM. Its "a, b," tags
    // must yield just "a" and "b".
    const char* const validDoc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ObrunPreset uuid=\"u-1\" name=\"Doc\" category=\"C\" tags=\"a, b,\" "
        "author=\"Me\"><PARAMS stateVersion=\"1\"><PARAM id=\"flt_res\" value=\"0.5\"/></PARAMS></ObrunPreset>\r\n";
    // A valid preset root and state, with no attributes at all.
    const char* const unnamedDoc =
        "<ObrunPreset><PARAMS stateVersion=\"1\"><PARAM id=\"flt_res\" value=\"0.5\"/></PARAMS></ObrunPreset>";
    // A bare state tree with no preset wrapper.
    const char* const bareDoc = "<PARAMS stateVersion=\"1\"><PARAM id=\"flt_res\" value=\"0.5\"/></PARAMS>";
    const char* const noStateDoc = "<ObrunPreset name=\"Empty\"><OTHER/></ObrunPreset>";
    const char* const brokenDoc = "<ObrunPreset name=\"Broken\"><PARAMS>";

    // Keeps the real lookup's contract: size is the strlen of the content, while a miss gives null
    // and sets size to 0.
    const char* fakeLookup (const char* identifier, int& size)
    {
        static const std::map<std::string, const char*> contents {
            { "upper", validDoc }, { "backup", validDoc }, { "broken", brokenDoc }, { "bare", bareDoc },
            { "nostate", noStateDoc }, { "unnamed", unnamedDoc }, { "dotless", unnamedDoc }, { "empty", "" },
        };

        const auto it = contents.find (identifier);
        size = it != contents.end() ? (int) std::strlen (it->second) : 0;
        return it != contents.end() ? it->second : nullptr;
    }
}

TEST (FactoryCatalogue, StoredEntriesThatAreNotFullPresetsAreLeftOut)
{
    // Parallel arrays: each identifier goes with the file name at the same index. "missing" has no
    // content in the fake lookup, "empty" has zero-length content, and "backup" and "dotless"
    // reuse valid content under file names without a ".preset" ending.
    const char* const identifiers[] = { "upper", "backup", "broken", "bare", "nostate", "missing", "empty", "unnamed", "dotless" };
    const char* const fileNames[] = { "Upper.PRESET", "Upper.preset.bak", "Broken.preset", "Bare.preset",
                                      "NoState.preset", "Missing.preset", "Empty.preset", "My Sound.v2.preset", "Dotless" };
    // The table's count, identifiers, file names and lookup function, in that order, with 9
    // entries.
    const ResourceTable table { 9, identifiers, fileNames, &fakeLookup };

    // Entries are rejected for a file name not ending in .preset, an unparseable, empty or absent
    // document, a bare PARAMS root, or a root without PARAMS.
    const auto records = FactoryPresets::readStoredPresets (table);

    // "Dotless" lacks the extension, so only the upper-case one and the unnamed one are taken.
    ASSERT_EQ (records.size(), 2u);

    EXPECT_EQ (records[0].name, "Doc");
    EXPECT_EQ (records[0].uuid, "factory:u-1");
    EXPECT_EQ (records[0].category, "C");
    EXPECT_EQ (records[0].tags, juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (records[0].author, "Me");
    EXPECT_TRUE (records[0].stateXml.startsWith ("<?xml"));
    EXPECT_TRUE (records[0].stateXml.contains ("flt_res"));
    // The record's state is the PARAMS tree alone, written with a declaration and without the
    // wrapper element.
    EXPECT_FALSE (records[0].stateXml.contains ("ObrunPreset"));

    // No name: the file name up to its last dot; no uuid: the name stands in.
    EXPECT_EQ (records[1].name, "My Sound.v2");
    EXPECT_EQ (records[1].uuid, "factory:My Sound.v2");
}
