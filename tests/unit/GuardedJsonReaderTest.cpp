#include "GuardedJsonReader.h"

#include <gtest/gtest.h>

namespace
{
    juce::String nested (int levels)
    {
        return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
    }

    juce::String objectWithMembers (int count)
    {
        juce::StringArray members;

        for (int i = 0; i < count; ++i)
            members.add ("\"k" + juce::String (i) + "\":" + juce::String (i));

        return "{" + members.joinIntoString (",") + "}";
    }
}

TEST (GuardedJsonReader, RefusesWhatTheParserCannotTakeAndReadsTheRest)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool read;
    };

    const Case cases[] = {
        { "settings as written",              "{\r\n  \"editorW\": 980,\r\n  \"uiScale\": 1.25,\r\n  \"theme\": \"dark\"\r\n}", true },
        { "the deepest nesting",              nested (GuardedJsonReader::maxNesting), true },
        { "one level deeper",                 nested (GuardedJsonReader::maxNesting + 1), false },
        { "a file of nothing but brackets",   juce::String::repeatedString ("[", 1000000), false },
        { "the most members",                 objectWithMembers (GuardedJsonReader::maxObjectMembers), true },
        { "one member more",                  objectWithMembers (GuardedJsonReader::maxObjectMembers + 1), false },
        { "a long array is fine",             "[" + juce::String::repeatedString ("0,", 5000) + "0]", true },
        { "the longest integer",              "{\"a\": -123456789012345678}", true },
        { "one digit more",                   "{\"a\": 1234567890123456789}", false },
        { "a long fraction",                  "{\"a\": 0.12345678901234567890123}", true },
        { "the longest exponent",             "{\"a\": 1e-000999999}", true },
        { "one exponent digit more",          "{\"a\": 1E+9999999}", false },
        { "digits and brackets in strings",   "{\"a\": \"12345678901234567890 [[[[ {{{{ \\\" ,,,, \"}", true },
        { "not JSON",                         "{\"a\": ", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (GuardedJsonReader::isAcceptable (c.text) && ! GuardedJsonReader::parse (c.text).isVoid(), c.read);
    }

    EXPECT_EQ ((int) GuardedJsonReader::parse ("{\"editorW\": 980}")["editorW"], 980);
}
