/*
 * Checks the JSON-like state object the preset manager gives the page, and the conversion of a
 * preset filter to and from such values. The fixture starts each test with an empty presets
 * folder, so the files written before `makeManager` are all the manager sees. The two helpers
 * flatten a var into a `StringArray`, so one `EXPECT_EQ` checks a whole key list or tag list,
 * including its order.
 */
#include "PresetOperationsSupport.h"

using namespace presettest;

namespace
{
    using PresetStateObject = PresetFolderFixture;

    // Names come out in the object's stored property order, so comparing with an ordered list
    // checks order as well as membership. Any var that is not an object gives an empty list, so a
    // wrong type fails the comparison instead of crashing.
    juce::StringArray keysOf (const juce::var& value)
    {
        juce::StringArray keys;

        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
                keys.add (property.name.toString());

        return keys;
    }

    // Each element is turned into text with `toString`, and any var that is not an array gives an
    // empty list.
    juce::StringArray textsOf (const juce::var& value)
    {
        juce::StringArray texts;

        if (auto* array = value.getArray())
            for (const auto& v : *array)
                texts.add (v.toString());

        return texts;
    }
}

TEST_F (PresetStateObject, KeysComeInTheirFixedOrderWithTheirTypes)
{
    markMigrated();
    // The user preset's category is taken from its folder ("Bass"), and its tags "z,a" keep their
    // stored order rather than being sorted.
    writeFile ("Bass/Mine.preset", userPresetText ("u-mine", "Mine", 0.3f, "tags=\"z,a\" author=\"Me\" description=\"D\""));
    // Listing "f-a" here is what makes the factory preset's "favorite" true further down.
    writeFile (".favourites", "f-a");
    auto m = makeManager ({ factoryRecord ("f-a", "A", "X", { "t1", "t2" }) });

    // No preset has been made current yet, so every text in "current" is empty and both indices
    // are -1.
    const auto state = m->buildPresetStateVar();
    EXPECT_EQ (keysOf (state), (juce::StringArray { "current", "filter", "cycle", "presets" }));

    const auto current = state["current"];
    EXPECT_EQ (keysOf (current), (juce::StringArray { "uuid", "name", "category", "modified", "index", "cycleIndex" }));
    EXPECT_TRUE (current["uuid"].isString());
    EXPECT_EQ (current["uuid"].toString(), "");
    EXPECT_EQ (current["name"].toString(), "");
    EXPECT_EQ (current["category"].toString(), "");
    EXPECT_TRUE (current["modified"].isBool());
    EXPECT_TRUE (current["index"].isInt());
    EXPECT_EQ ((int) current["index"], -1);
    EXPECT_EQ ((int) current["cycleIndex"], -1);

    EXPECT_EQ (keysOf (state["filter"]), (juce::StringArray { "fav", "cat", "source", "tags" }));
    EXPECT_TRUE (state["cycle"].isArray());
    // With the default filter both presets pass, so the cycle holds every uuid, factory first.
    EXPECT_EQ (textsOf (state["cycle"]), (juce::StringArray { "f-a", "u-mine" }));

    const auto* presets = state["presets"].getArray();
    ASSERT_NE (presets, nullptr);
    ASSERT_EQ (presets->size(), 2);

    const auto factory = presets->getReference (0);
    EXPECT_EQ (keysOf (factory), (juce::StringArray { "uuid", "name", "category", "tags", "author", "description",
                                                      "source", "favorite", "readonly" }));
    EXPECT_EQ (factory["source"].toString(), "factory");
    EXPECT_TRUE (factory["favorite"].isBool());
    EXPECT_TRUE ((bool) factory["favorite"]);
    EXPECT_TRUE ((bool) factory["readonly"]);
    EXPECT_EQ (textsOf (factory["tags"]), (juce::StringArray { "t1", "t2" }));

    const auto user = presets->getReference (1);
    EXPECT_EQ (user["uuid"].toString(), "u-mine");
    EXPECT_EQ (user["category"].toString(), "Bass");
    EXPECT_EQ (textsOf (user["tags"]), (juce::StringArray { "z", "a" })) << "stored order";
    EXPECT_EQ (user["author"].toString(), "Me");
    EXPECT_EQ (user["description"].toString(), "D");
    EXPECT_EQ (user["source"].toString(), "user");
    EXPECT_FALSE ((bool) user["favorite"]);
    EXPECT_FALSE ((bool) user["readonly"]);

    // With a current, modified preset.
    m->setCurrentPreset ("u-mine");
    // Moving a parameter after loading marks the current preset as modified. Its index 1 is its
    // place in "presets", and cycleIndex 1 is its place in "cycle".
    host.moveParameter ("mix_lvl", 0.9f);
    const auto later = m->buildPresetStateVar()["current"];
    EXPECT_EQ (later["uuid"].toString(), "u-mine");
    EXPECT_EQ (later["name"].toString(), "Mine");
    EXPECT_EQ (later["category"].toString(), "Bass");
    EXPECT_TRUE ((bool) later["modified"]);
    EXPECT_EQ ((int) later["index"], 1);
    EXPECT_EQ ((int) later["cycleIndex"], 1);
}

// The filter only decides which uuids go into "cycle"; the full list and the current preset stay
// as they are.
TEST_F (PresetStateObject, FilterShapesTheCycleButNeverTheListOrTheCurrentPreset)
{
    markMigrated();
    auto m = makeManager ({ factoryRecord ("f-a", "A", "X"), factoryRecord ("f-b", "B", "Y") });
    m->setCurrentPreset ("f-b");

    obrun::PresetFilter filter;
    // The manager tags factory presets with the source "factory", so "Factory" matches none of
    // them.
    filter.source = "Factory";   // case matters: nothing passes
    m->setFilter (filter);

    auto state = m->buildPresetStateVar();
    EXPECT_EQ (state["cycle"].getArray()->size(), 0);
    EXPECT_EQ (state["presets"].getArray()->size(), 2);
    EXPECT_EQ (state["filter"]["source"].toString(), "Factory");

    // Resetting to the defaults first means only the category rule applies below.
    filter = {};
    filter.cat = "X";
    m->setFilter (filter);
    state = m->buildPresetStateVar();
    EXPECT_EQ (textsOf (state["cycle"]), juce::StringArray { "f-a" });
    EXPECT_EQ (state["current"]["uuid"].toString(), "f-b");
    EXPECT_EQ ((int) state["current"]["index"], 1);
    // "f-b" stays current even though the filter drops it, so its list index is still 1, but its
    // cycleIndex is -1.
    EXPECT_EQ ((int) state["current"]["cycleIndex"], -1);
}

//==============================================================================
TEST (PresetFilterJson, FromVarTable)
{
    // The returned var keeps its own reference to the object, so the object outlives the `Ptr`
    // going out of scope.
    auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        for (const auto& [key, value] : properties)
            o->setProperty (key, value);
        return juce::var (o.get());
    };

    // Expected result: the empty text and the nested array are dropped, 3 becomes "3", and " b "
    // keeps its spaces.
    juce::Array<juce::var> mixedTags { "a", "", 3, juce::var (juce::Array<juce::var> { "x" }), " b " };

    struct Row
    {
        const char* description;
        juce::var input;
        bool fav;
        const char* cat;
        const char* source;
        juce::StringArray tags;
    };

    // Any input that is not an object gives the default filter. "fav" follows var's bool
    // conversion, so 1 counts as true.
    const Row rows[] = {
        { "undefined",             juce::var(),                                     false, "", "", {} },
        { "an array",              juce::var (juce::Array<juce::var> { 1, 2 }),     false, "", "", {} },
        { "a string",              "fav",                                           false, "", "", {} },
        { "a number",              42,                                              false, "", "", {} },
        { "an empty object",       object ({}),                                     false, "", "", {} },
        { "all four",              object ({ { "fav", true }, { "cat", "Bass" }, { "source", "user" },
                                             { "tags", juce::Array<juce::var> { "t" } } }),
                                                                                     true, "Bass", "user", { "t" } },
        { "no fav",                object ({ { "cat", "C" } }),                     false, "C", "", {} },
        { "fav by var rules",      object ({ { "fav", 1 } }),                       true, "", "", {} },
        { "tags: empty and nested dropped, others as text, untrimmed",
                                   object ({ { "tags", mixedTags } }),              false, "", "", { "a", "3", " b " } },
        { "tags not an array",     object ({ { "tags", "a,b" } }),                  false, "", "", {} },
        { "numbers as texts",      object ({ { "cat", 7 }, { "source", 1.5 } }),     false, "7", "1.5", {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        const auto filter = obrun::PresetFilter::fromVar (row.input);
        EXPECT_EQ (filter.fav, row.fav);
        EXPECT_EQ (filter.cat, row.cat);
        EXPECT_EQ (filter.source, row.source);
        EXPECT_EQ (filter.tags, row.tags);
    }
}

TEST (PresetFilterJson, ToVarRoundTripsThroughJsonText)
{
    obrun::PresetFilter filter;
    filter.fav = true;
    filter.cat = "Bass \"Deep\"";
    filter.source = "user";
    // Quotes in `cat`, padded spaces and a text built from UTF-8 bytes check that escaping and
    // encoding survive the trip through JSON text.
    filter.tags = { "a", " spaced ", juce::String (juce::CharPointer_UTF8 ("\xc3\xbc")) };

    const auto value = filter.toVar();
    EXPECT_EQ (keysOf (value), (juce::StringArray { "fav", "cat", "source", "tags" }));
    EXPECT_TRUE (value["fav"].isBool());
    EXPECT_TRUE (value["tags"].isArray());

    EXPECT_EQ (obrun::PresetFilter::fromVar (juce::JSON::parse (juce::JSON::toString (value))), filter);
    // Even a default filter writes all four keys in fixed order, with empty values; `true` asks
    // for single-line output.
    EXPECT_EQ (juce::JSON::toString (obrun::PresetFilter().toVar(), true),
               "{\"fav\": false, \"cat\": \"\", \"source\": \"\", \"tags\": []}");
}
