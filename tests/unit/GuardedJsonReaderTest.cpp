/*
 * Checks GuardedJsonReader, which screens JSON text with isAcceptable before parse turns it into a
 * juce::var. The first test runs a table of texts: some at and just past the nesting and member
 * limits, some with very long numbers and exponents, some with strings that hide brackets or
 * digits, and some with text trailing the top-level value. A text counts as read only when it
 * passes the screen and parses to a non-void value. The second test checks that integers too long
 * for 64 bits come back as the nearest double and leave the neighbouring values in the same object
 * intact.
 */
#include "GuardedJsonReader.h"

#include <gtest/gtest.h>

namespace
{
    juce::String nested (int levels)
    {
        // nested (3) gives "[[[]]]": that many arrays, each inside the one before it.
        return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
    }

    juce::String objectWithMembers (int count)
    {
        juce::StringArray members;

        for (int i = 0; i < count; ++i)
            members.add ("\"k" + juce::String (i) + "\":" + juce::String (i));

        // objectWithMembers (2) gives {"k0":0,"k1":1}; the distinct keys keep every member in the
        // count.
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

    // Each limit is tested on both sides: maxNesting and maxObjectMembers are read and one more is
    // refused, so changing a constant moves only its pair of cases. The 18-digit integer is read,
    // and the 19-digit one still reads, as a double.
    const Case cases[] = {
        { "settings as written",              "{\r\n  \"editorW\": 980,\r\n  \"uiScale\": 1.25,\r\n  \"theme\": \"dark\"\r\n}", true },
        { "the deepest nesting",              nested (GuardedJsonReader::maxNesting), true },
        { "one level deeper",                 nested (GuardedJsonReader::maxNesting + 1), false },
        { "a file of nothing but brackets",   juce::String::repeatedString ("[", 1000000), false },
        { "the most members",                 objectWithMembers (GuardedJsonReader::maxObjectMembers), true },
        { "one member more",                  objectWithMembers (GuardedJsonReader::maxObjectMembers + 1), false },
        { "a long array is fine",             "[" + juce::String::repeatedString ("0,", 5000) + "0]", true },
        { "the longest integer",              "{\"a\": -123456789012345678}", true },
        { "one digit more, read as a double", "{\"a\": 1234567890123456789}", true },
        { "an integer of many digits",        "{\"a\": " + juce::String::repeatedString ("9", 100000) + "}", false },   // beyond a double
        { "a number beyond a double",         "{\"a\": [1, 1e400]}", false },
        { "below the smallest double",        "{\"a\": -1e-400}", true },
        { "a long fraction",                  "{\"a\": 0.12345678901234567890123}", true },
        { "the longest exponent",             "{\"a\": 1e-000999999}", true },
        { "one exponent digit more",          "{\"a\": 1E+9999999}", false },
        { "digits and brackets in strings",   "{\"a\": \"12345678901234567890 [[[[ {{{{ \\\" ,,,, \"}", true },
        { "not JSON",                         "{\"a\": ", false },
        { "an exponent without digits",       "{\"a\": 12345678901234567890e+}", false },
        { "a minus before a non-digit",       "{\"a\": -x}", false },
        { "one that overflowed the parser",   "{\"a\": -\x11" "234567890123901234.5e-3}", false },
        { "white space after a minus",        "{\"a\": -  12345678901234567890}", true },

        // The parser reads single-quoted strings; a double quote inside one must not hide the
        // rest of the text from the checks above.
        { "deep nesting behind a single quote",   "{\"theme\": \"white\", \"a\": '\"', \"b\": " + nested (GuardedJsonReader::maxNesting + 1) + "}", false },
        { "a 30-digit integer behind one",        "{\"a\": '\"', \"b\": 123456789012345678901234567890}", false },
        { "the minus trick behind one",           "{\"a\": '\"', \"b\": -x234567890123901234}", false },
        { "digits inside single quotes",          "{\"a\": '12345678901234567890'}", false },
        { "single quotes in a string",            "{\"a\": \"it's '12345678901234567890'\"}", true },

        // The parser stops after the top-level value and never sees the rest.
        { "a second object after the first",      "{\"theme\": \"white\"}{\"editorW\": 1500}", false },
        { "a word after the object",              "{\"a\": 1} x", false },
        { "a closing bracket too many",           "[[1]]]", false },
        { "white space around the object",        " \r\n\t{\"a\": [1, {}]}\r\n \t\n", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both calls must succeed for true, so a text that passes the screen but fails to parse,
        // or the reverse, counts as not read.
        EXPECT_EQ (GuardedJsonReader::isAcceptable (c.text) && ! GuardedJsonReader::parse (c.text).isVoid(), c.read);
    }

    // Shows that a plain member also keeps its value through the guarded parse, beyond the result
    // merely being non-void.
    EXPECT_EQ ((int) GuardedJsonReader::parse ("{\"editorW\": 980}")["editorW"], 980);
}

TEST (GuardedJsonReader, ReadsALongIntegerAsTheDoubleItIs)
{
    struct Case
    {
        const char* text;
        double value;
    };

    // Each expected value is written with all its digits, so EXPECT_DOUBLE_EQ, which allows a few
    // units in the last place, compares against the correctly rounded double; leading zeros, a
    // fraction or an exponent must not change that.
    const Case cases[] {
        { "1000000000000000000",                 1.0e18 },
        { "-9223372036854775808",                -9223372036854775808.0 },
        { "12345678901234567890123",             1.2345678901234567890123e22 },
        { "-12345678901234567890.5e-3",          -1.23456789012345678905e16 },
        { "123456789012345678901234e-30",        1.23456789012345678901234e-7 },
        { "123456789012345678901234E+284",       1.23456789012345678901234e307 },
        { "0000000000000000000000000.25",        0.25 },
        { "00000000000000000000000000042",       42.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The number sits between a string member and an integer member and is followed by 7 in
        // its array, so a reader that took too much or too little text around it would spoil those
        // neighbours.
        const auto parsed = GuardedJsonReader::parse ("{\"before\": \"x\", \"a\": [" + juce::String (c.text) + ", 7], \"after\": 1}");
        ASSERT_TRUE (parsed.isObject());
        EXPECT_DOUBLE_EQ ((double) parsed["a"][0], c.value);
        EXPECT_EQ ((int) parsed["a"][1], 7);
        EXPECT_EQ (parsed["before"].toString(), "x");
        EXPECT_EQ ((int) parsed["after"], 1);
    }
}
