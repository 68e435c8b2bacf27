/*
 * Tests how the processor saves and restores its host state. The block is a magic number, a 32-bit
 * little-endian length, one line of XML and a trailing NUL. The tests cover how
 * setStateInformation, applyState and applyPresetState treat good, odd and broken input. The
 * helpers read and set parameters in plain units and snapshot them all for before/after
 * comparison. Blocks are built by hand: wrap and withTextBytes put a header around XML made by
 * paramsText and param. After a restore, expectSane and expectProcessesFinite check that every
 * parameter stayed finite and in range and that audio still comes out finite. Each test builds its
 * own processor, so no state carries between tests.
 */
#include "DrumvaneVoveAudioProcessor.h"
#include "HostStateReader.h"
#include "ParamID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace
{
    using Values = std::map<juce::String, float>;

    // Reads the plain, unnormalised value through the state's atomic. An id the state does not
    // know gives a null pointer here, so callers pass only real parameter ids.
    float plain (DrumvaneVoveAudioProcessor& p, const juce::String& id)
    {
        return p.getValueTreeState().getRawParameterValue (id)->load();
    }

    // The plain value goes through the parameter's own range before being set, so a value of -5 on
    // a dB parameter lands where that range maps it.
    void setPlain (DrumvaneVoveAudioProcessor& p, const juce::String& id, float value)
    {
        auto* r = p.getValueTreeState().getParameter (id);
        r->setValueNotifyingHost (r->convertTo0to1 (value));
    }

    // Snapshots every ranged parameter as an id-to-plain-value map, so two processors or two
    // moments can be compared with a single equality check.
    Values allValues (DrumvaneVoveAudioProcessor& p)
    {
        Values v;

        for (auto* param : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
                v[r->paramID] = plain (p, r->paramID);

        return v;
    }

    // getDefaultValue is normalised, so it is mapped back through the range to compare with plain
    // values.
    float defaultOf (DrumvaneVoveAudioProcessor& p, const juce::String& id)
    {
        auto* r = p.getValueTreeState().getParameter (id);
        return r->convertFrom0to1 (r->getDefaultValue());
    }

    /** Moves every parameter away from its default (bool flipped, choice changed). */
    void setEveryParameterOffDefault (DrumvaneVoveAudioProcessor& p)
    {
        for (auto* param : p.getParameters())
        {
            auto* r = dynamic_cast<juce::RangedAudioParameter*> (param);
            ASSERT_NE (r, nullptr);
            // Puts the normalised value on the other side of 0.5 from the default. With a default
            // of 0, 0.77 snaps a bool to on and a choice to a later item. A default at or above
            // 0.5 goes to 0.23 instead.
            r->setValueNotifyingHost (r->getDefaultValue() < 0.5f ? 0.77f : 0.23f);
            // An ASSERT inside a void helper only leaves the helper, so the calling test keeps
            // running after this fails, with the offending id in the message.
            ASSERT_NE (plain (p, r->paramID), defaultOf (p, r->paramID)) << r->paramID;
        }
    }

    juce::MemoryBlock save (DrumvaneVoveAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (DrumvaneVoveAudioProcessor& p, const juce::MemoryBlock& block)
    {
        // The block's size is narrowed to int, which is the type setStateInformation takes.
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** A block as the framework writes it around a text; the length field may be overridden. */
    juce::MemoryBlock wrap (const juce::String& text, std::optional<juce::int32> lengthField = {},
                            juce::uint32 magic = HostStateReader::magicNumber)
    {
        // The length field counts the text bytes only, not the trailing NUL. Ten bytes of text
        // therefore give a 19-byte block: 4 magic, 4 length, 10 text, 1 NUL. Overriding
        // lengthField changes only the declared number; the full text is still written.
        const auto bytes = (juce::int32) text.getNumBytesAsUTF8();
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt (lengthField.value_or (bytes));
        out.write (text.toRawUTF8(), (size_t) bytes);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::String paramsText (const juce::String& children, const juce::String& root = "PARAMS")
    {
        // The root name can be swapped for the root-matching and wrong-root cases, while
        // stateVersion stays "1".
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " stateVersion=\"1\">" + children
             + "</" + root + ">";
    }

    juce::String param (const juce::String& id, const juce::String& value)
    {
        // The value is pasted in unescaped, so the tables can feed text such as "nan", "" or "
        // -6.5 " exactly as written.
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    }

    juce::ValueTree savedTree (DrumvaneVoveAudioProcessor& p)
    {
        const auto block = save (p);
        // Parses the saved block with the same reader the processor uses. When readXml gives null,
        // an invalid tree is returned, so later hasType checks fail cleanly instead of
        // dereferencing null.
        auto xml = HostStateReader::readXml (block.getData(), (int) block.getSize());
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    int countParams (const juce::ValueTree& tree)
    {
        int n = 0;

        // Only PARAM children count; the trailing SESSION child and any other element are ignored.
        for (const auto& child : tree)
            n += child.hasType ("PARAM") ? 1 : 0;

        return n;
    }

    void expectSane (DrumvaneVoveAudioProcessor& p)
    {
        for (auto* param : p.getParameters())
        {
            auto* r = dynamic_cast<juce::RangedAudioParameter*> (param);
            const auto v = plain (p, r->paramID);
            const auto& range = r->getNormalisableRange();
            // This is an ASSERT so that a non-finite value stops this parameter before the range
            // checks compare a NaN.
            ASSERT_TRUE (std::isfinite (v)) << r->paramID;
            EXPECT_GE (v, range.start) << r->paramID;
            EXPECT_LE (v, range.end) << r->paramID;
            EXPECT_TRUE (std::isfinite (r->getValue())) << r->paramID;
        }

        // Kick trim must read 0 after every restore or apply these tests make, whatever the source
        // carried.
        EXPECT_EQ (plain (p, ParamID::kickTrim), 0.0f);
    }

    void expectProcessesFinite (DrumvaneVoveAudioProcessor& p)
    {
        p.prepareToPlay (48000.0, 256);
        // Three channels of 256 samples, with a 0.9 burst on the first 4 of every 64 samples, give
        // the dynamics something to react to.
        juce::AudioBuffer<float> buffer (3, 256);

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, (i % 64) < 4 ? 0.9f : 0.0f);

        juce::MidiBuffer midi;

        // The same buffer is processed in place eight times, so any non-finite value a bad
        // parameter produced would spread into later blocks.
        for (int k = 0; k < 8; ++k)
            p.processBlock (buffer, midi);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
}

//==============================================================================
TEST (HostState, BlockIsTheFrameworkWrapperAroundOneLineOfXml)
{
    DrumvaneVoveAudioProcessor p;
    const auto block = save (p);
    auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Nine bytes is the smallest possible block: the 8-byte header plus the NUL.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length is read as little-endian at offset 4, just after the four magic bytes.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The declared length plus the 8 header bytes and the 1 NUL must equal the block's size
    // exactly, with no padding.
    EXPECT_EQ ((size_t) length + 9, block.getSize());
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) length);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // The XML is written on one line, so no newline may appear in the text.
    EXPECT_FALSE (text.containsChar ('\n'));
}

TEST (HostState, SavedTreeHoldsVersionAndEveryParameter)
{
    DrumvaneVoveAudioProcessor p;
    const auto tree = savedTree (p);

    ASSERT_TRUE (tree.hasType ("PARAMS"));
    EXPECT_EQ (tree["stateVersion"].toString(), "1");
    // Every parameter is saved, including host bypass, so the PARAM count equals ParamID::count.
    EXPECT_EQ (countParams (tree), ParamID::count);
    EXPECT_TRUE (tree.getChildWithProperty ("id", ParamID::hostBypass).isValid());
    // Exactly one extra child follows the parameters, and it is the SESSION element in last place.
    ASSERT_EQ (tree.getNumChildren(), ParamID::count + 1);
    EXPECT_TRUE (tree.getChild (ParamID::count).hasType ("SESSION"));

    const auto preset = p.getPresetState();
    EXPECT_TRUE (preset.hasType ("PARAMS"));
    EXPECT_EQ ((int) preset["stateVersion"], 1);
    // The preset form leaves out host bypass (hence count - 1) and the SESSION element, and keeps
    // the version as an integer property.
    EXPECT_EQ (countParams (preset), ParamID::count - 1);
    EXPECT_FALSE (preset.getChildWithProperty ("id", ParamID::hostBypass).isValid());
    EXPECT_FALSE (preset.getChildWithName ("SESSION").isValid());
}

TEST (HostState, RoundTripRestoresEveryParameterIntoAFreshInstance)
{
    DrumvaneVoveAudioProcessor source;
    // Every value is moved off its default, so a parameter the restore skipped would still differ
    // and be caught.
    setEveryParameterOffDefault (source);
    const auto before = allValues (source);

    DrumvaneVoveAudioProcessor target;
    restore (target, save (source));
    const auto after = allValues (target);

    // The target must end up with all count parameters, which also shows that every parameter is a
    // ranged one.
    ASSERT_EQ (after.size(), (size_t) ParamID::count);

    for (const auto& [id, value] : before)
    {
        if (id == ParamID::kickTrim)
            EXPECT_EQ (after.at (id), 0.0f) << "kick trim is never restored";
        else
            EXPECT_EQ (after.at (id), value) << id;
    }

    // Restoring the host state takes the host's bypass from the block.
    EXPECT_EQ (plain (target, ParamID::hostBypass), plain (source, ParamID::hostBypass));
}

TEST (HostState, RestoreDropsUnknownIdsAndFillsMissingOnesWithDefaults)
{
    DrumvaneVoveAudioProcessor p;
    setEveryParameterOffDefault (p);

    // The state is edited as a tree and handed to applyState, skipping the byte wrapper, so the
    // filtering is tested on its own.
    auto tree = p.makeState();
    tree.removeChild (tree.getChildWithProperty ("id", ParamID::autoHoldDb), nullptr);
    tree.removeChild (tree.getChildWithProperty ("id", ParamID::autoMeas), nullptr);
    // A kick trim of -6 is put in the tree, yet it is expected to read back 0.
    tree.getChildWithProperty ("id", ParamID::kickTrim).setProperty ("value", -6.0, nullptr);

    juce::ValueTree stranger ("PARAM");
    stranger.setProperty ("id", "no_such_param", nullptr).setProperty ("value", 1.0, nullptr);
    // An unknown PARAM is inserted at index 3 and a NOTE element at index 0, so neither sits at
    // the end where a filter might happen to stop.
    tree.addChild (stranger, 3, nullptr);
    tree.addChild (juce::ValueTree ("NOTE"), 0, nullptr);

    // Records the ids that should survive, in the order the edited tree holds them. NOTE has no id
    // and is skipped, and so is the unknown one.
    const auto keptOrder = [&]
    {
        juce::StringArray ids;
        for (const auto& c : tree)
            if (c["id"].toString().isNotEmpty() && c["id"].toString() != "no_such_param")
                ids.add (c["id"].toString());
        return ids;
    }();

    p.applyState (tree);

    EXPECT_EQ (plain (p, ParamID::kickTrim), 0.0f);
    // The two removed parameters come back at their defaults: 0 for auto hold and 2 for auto meas,
    // as this test expects.
    EXPECT_EQ (plain (p, ParamID::autoHoldDb), 0.0f);
    EXPECT_EQ (plain (p, ParamID::autoMeas), 2.0f);

    const auto installed = p.getValueTreeState().copyState();
    // Exactly count children are installed: the unknown PARAM and the NOTE element are gone.
    EXPECT_EQ (installed.getNumChildren(), ParamID::count);
    EXPECT_FALSE (installed.getChildWithProperty ("id", "no_such_param").isValid());
    EXPECT_FALSE (installed.getChildWithName ("NOTE").isValid());

    // The children that came in keep their order; the filled-in ones follow.
    for (int i = 0; i < keptOrder.size(); ++i)
        EXPECT_EQ (installed.getChild (i)["id"].toString(), keptOrder[i]) << i;

    // The two filled-in parameters sit at the last two slots, in this order.
    EXPECT_EQ (installed.getChild (ParamID::count - 2)["id"].toString(), ParamID::autoHoldDb);
    EXPECT_EQ (installed.getChild (ParamID::count - 1)["id"].toString(), ParamID::autoMeas);
}

TEST (HostState, PresetApplyKeepsTheHostBypassWhileHostRestoreTakesTheStoredOne)
{
    DrumvaneVoveAudioProcessor p;
    // Saved while host bypass is still at its default of 0, for the final restore.
    const auto bypassOff = save (p);
    const auto preset = p.getPresetState();

    setPlain (p, ParamID::hostBypass, 1.0f);
    setPlain (p, ParamID::kickTrim, -5.0f);

    // Applying a preset resets kick trim to 0 but leaves the bypass the host set at 1.
    p.applyPresetState (preset);    // carries no bypass at all
    EXPECT_EQ (plain (p, ParamID::hostBypass), 1.0f);
    EXPECT_EQ (plain (p, ParamID::kickTrim), 0.0f);

    // Even a preset that explicitly carries bypass 0 must not override the host's bypass.
    auto withBypassOff = preset.createCopy();
    juce::ValueTree bypass ("PARAM");
    bypass.setProperty ("id", ParamID::hostBypass, nullptr).setProperty ("value", 0.0, nullptr);
    withBypassOff.appendChild (bypass, nullptr);

    p.applyPresetState (withBypassOff);
    EXPECT_EQ (plain (p, ParamID::hostBypass), 1.0f);

    // Restoring the host block, unlike a preset, takes the stored bypass of 0.
    restore (p, bypassOff);
    EXPECT_EQ (plain (p, ParamID::hostBypass), 0.0f);
}

TEST (HostState, OnlyTheFirstChildOfAnIdCounts)
{
    DrumvaneVoveAudioProcessor p;
    // Each id appears twice with different values; only the first occurrence of each id should
    // take effect.
    restore (p, wrap (paramsText (param (ParamID::kickTrim, "0") + param (ParamID::kickTrim, "-6")
                                  + param (ParamID::rmbTrim, "-3") + param (ParamID::rmbTrim, "5"))));

    EXPECT_EQ (plain (p, ParamID::kickTrim), 0.0f);
    // The first rmb trim value of -3 wins over the later 5. Kick trim reads 0 in any case.
    EXPECT_EQ (plain (p, ParamID::rmbTrim), -3.0f);

    const auto installed = p.getValueTreeState().copyState();
    // The duplicates are not installed as extra children.
    EXPECT_EQ (installed.getNumChildren(), ParamID::count);

    // The next save still carries the values the parameters have.
    const auto tree = savedTree (p);
    EXPECT_EQ ((float) tree.getChildWithProperty ("id", ParamID::rmbTrim)["value"], -3.0f);
}

TEST (HostState, RepeatedAttributesReadBackAsApplied)
{
    DrumvaneVoveAudioProcessor p;
    // One element holds two id/value pairs; the test expects the first pair to be applied and the
    // second ignored.
    restore (p, wrap (paramsText ("<PARAM id=\"rmb_trim\" value=\"-3\" id=\"env2_depth\" value=\"0.9\"/>")));

    EXPECT_EQ (plain (p, ParamID::rmbTrim), -3.0f);
    // env2 depth keeps its default, so the repeated id attribute was not read as a second
    // parameter.
    EXPECT_EQ (plain (p, ParamID::env2Depth), defaultOf (p, ParamID::env2Depth));

    DrumvaneVoveAudioProcessor q;
    restore (q, save (p));
    // A save and restore of p into q must reproduce exactly what p applied.
    EXPECT_EQ (allValues (q), allValues (p));
}

TEST (HostState, LengthFieldBeyondTheDataIsCutToTheData)
{
    DrumvaneVoveAudioProcessor p;
    const auto text = paramsText (param (ParamID::rmbTrim, "-7"));
    // Declares 1000 bytes of text, then cuts the block so that only the real text remains, with no
    // NUL after it.
    auto block = wrap (text, 1000);
    block.setSize (8 + text.getNumBytesAsUTF8());   // no NUL either

    restore (p, block);
    // The reader uses the bytes that are actually there and still applies -7.
    EXPECT_EQ (plain (p, ParamID::rmbTrim), -7.0f);
}

TEST (HostState, TextBeyondUsAsciiIsRead)
{
    DrumvaneVoveAudioProcessor p;
    // A SESSION attribute with non-ASCII UTF-8 bytes must not stop the PARAM before it from being
    // applied.
    restore (p, wrap (paramsText (param (ParamID::rmbTrim, "-2")
                                  + juce::String::fromUTF8 ("<SESSION uuid=\"\" tags=\"B\xc3\xa4sse,\xe2\x82\xac,\xf0\x9f\xa5\x81\"/>"))));
    EXPECT_EQ (plain (p, ParamID::rmbTrim), -2.0f);
}

TEST (HostState, RootMatchingOnlyWithoutCaseIsNotApplied)
{
    DrumvaneVoveAudioProcessor p;
    // Creates undo history, so the test can see whether a restore clears it.
    p.markUndo();
    setPlain (p, ParamID::rmbTrim, -9.0f);
    ASSERT_TRUE (p.canUndo());

    // The root is the lowercase "params". It does not match and no value changes, yet the undo
    // history is still cleared.
    restore (p, wrap (paramsText (param (ParamID::rmbTrim, "4"), "params")));
    EXPECT_EQ (plain (p, ParamID::rmbTrim), -9.0f);
    EXPECT_FALSE (p.canUndo()) << "it still counts as a restore of the host state";

    // The same content under the correctly cased root is applied.
    restore (p, wrap (paramsText (param (ParamID::rmbTrim, "4"))));
    EXPECT_EQ (plain (p, ParamID::rmbTrim), 4.0f);
}

//==============================================================================
struct BadValueCase
{
    // The raw parameter id string as saved, e.g. "rmb_trim".
    const char* id;
    const char* text;    // nullptr: no "value" attribute
    float expected;      // NAN: the parameter's default
};

// Parameterised over the BadValueCase table below. Each row restores one PARAM into a fresh
// processor.
class HostStateBadValue : public ::testing::TestWithParam<BadValueCase> {};

TEST_P (HostStateBadValue, GivesTheDefaultOrClampsIntoRange)
{
    const auto c = GetParam();
    DrumvaneVoveAudioProcessor p;

    // Start away from both the default and the expected value, so neither can pass by accident.
    auto* r = p.getValueTreeState().getParameter (c.id);
    r->setValueNotifyingHost (r->getDefaultValue() < 0.5f ? 0.61f : 0.39f);

    // A null text gives a PARAM element that has an id but no value attribute at all.
    const auto child = c.text != nullptr ? param (c.id, c.text)
                                         : juce::String ("<PARAM id=\"") + c.id + "\"/>";
    restore (p, wrap (paramsText (child)));

    // The NAN sentinel in the table means "expect the default"; any other number is the exact
    // plain value expected.
    const float expected = std::isnan (c.expected) ? defaultOf (p, c.id) : c.expected;
    EXPECT_EQ (plain (p, c.id), expected) << c.id << " = " << (c.text != nullptr ? c.text : "(none)");
    // Besides the one parameter, every other parameter must still be finite and in range.
    expectSane (p);
}

// Non-finite, unparseable, empty and missing values fall back to the default. Finite values
// outside the range are clamped: rmb trim "100" gives 12 and "-1e30" gives -24, the ends of its
// range. A vanishing negative exponent reads as 0, and surrounding spaces and a leading dot are
// accepted. Kick trim reads 0 even for "nan", and host bypass takes its default for "inf".
INSTANTIATE_TEST_SUITE_P (Table, HostStateBadValue, ::testing::Values (
    BadValueCase { "rmb_trim", "nan", NAN },
    BadValueCase { "rmb_trim", "-NaN", NAN },
    BadValueCase { "rmb_trim", "inf", NAN },
    BadValueCase { "rmb_trim", "-inf", NAN },
    BadValueCase { "rmb_trim", "1e999", NAN },
    BadValueCase { "rmb_trim", "1e9991111111111", NAN },
    BadValueCase { "rmb_trim", "-5e-0099999999999", 0.0f },
    BadValueCase { "rmb_trim", "loud", NAN },
    BadValueCase { "rmb_trim", "", NAN },
    BadValueCase { "rmb_trim", nullptr, NAN },
    BadValueCase { "rmb_trim", "100", 12.0f },
    BadValueCase { "rmb_trim", "-1e30", -24.0f },
    BadValueCase { "rmb_trim", " -6.5 ", -6.5f },
    BadValueCase { "env2_depth", "7", 1.0f },
    BadValueCase { "env2_depth", ".5", 0.5f },
    BadValueCase { "auto_meas", "-4", 0.0f },
    BadValueCase { "auto_meas", "nan", NAN },
    BadValueCase { "rmb_auto", "nan", NAN },
    BadValueCase { "rmb_auto", "-5", 0.0f },
    BadValueCase { "host_bypass", "inf", NAN },
    BadValueCase { "kick_trim", "nan", 0.0f }));

TEST (HostState, NonFiniteValuesInAnAppliedTreeNeverReachTheParameters)
{
    DrumvaneVoveAudioProcessor p;
    // Starts from the preset form, so the tree has no bypass child.
    auto tree = p.getPresetState();

    // Every value becomes NaN, and rmb trim becomes positive infinity. None of this may reach a
    // parameter.
    for (auto child : tree)
        child.setProperty ("value", std::nan (""), nullptr);

    tree.getChildWithProperty ("id", ParamID::rmbTrim).setProperty ("value", HUGE_VAL, nullptr);
    p.applyPresetState (tree);

    expectSane (p);
    // rmb trim falls back to 0 rather than clamping infinity to the top of its range.
    EXPECT_EQ (plain (p, ParamID::rmbTrim), 0.0f);
}

//==============================================================================
namespace
{
    juce::MemoryBlock randomBytes (int size, juce::int64 seed, bool withMagic)
    {
        // Seeded, so each random case produces the same bytes on every run.
        juce::Random random (seed);
        juce::MemoryBlock block ((size_t) size);
        random.fillBitsRandomly (block.getData(), block.getSize());

        if (withMagic)
        {
            auto* b = static_cast<juce::uint8*> (block.getData());

            for (int i = 0; i < 4; ++i)
                b[i] = (juce::uint8) (HostStateReader::magicNumber >> (8 * i));
        }

        return block;
    }

    // Puts levels of empty nested "a" elements after a valid PARAM inside a PARAMS root, so the
    // depth alone decides whether the block is accepted.
    juce::String nested (int levels)
    {
        std::string open, close;

        for (int i = 0; i < levels; ++i)
        {
            open += "<a>";
            close += "</a>";
        }

        return paramsText (param (ParamID::rmbTrim, "3") + juce::String (open + close));
    }

    // Like wrap, but takes raw bytes with an explicit size, so the text can hold an embedded NUL
    // or invalid UTF-8 that a String would not carry as is.
    juce::MemoryBlock withTextBytes (const char* bytes, size_t size)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) HostStateReader::magicNumber);
        out.writeInt ((int) size);
        out.write (bytes, size);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // A well-formed body reused by the header-damage cases, so only the header can make those
    // blocks fail.
    const juce::String goodText = paramsText (param (ParamID::rmbTrim, "3"));
}

struct BadBlobCase
{
    // Used as the printed test name through the name generator at the end of the instantiation.
    const char* name;
    // Builds the block when the case runs, not when the table is constructed.
    std::function<juce::MemoryBlock()> make;
};

class HostStateBadBlob : public ::testing::TestWithParam<BadBlobCase> {};

TEST_P (HostStateBadBlob, ChangesNothing)
{
    DrumvaneVoveAudioProcessor p;
    // Creates undo history before the bad block, so the test can check it survives.
    p.markUndo();
    setEveryParameterOffDefault (p);
    const auto before = allValues (p);
    ASSERT_TRUE (p.canUndo());

    const auto blob = GetParam().make();
    // An empty block is passed as a null pointer with size 0.
    p.setStateInformation (blob.getSize() > 0 ? blob.getData() : nullptr, (int) blob.getSize());

    EXPECT_EQ (allValues (p), before);
    // A rejected block must also leave the undo history alone, unlike a rejected root name, which
    // clears it.
    EXPECT_TRUE (p.canUndo()) << "an ignored block leaves the history alone";
    expectProcessesFinite (p);

    // A good block still works afterwards, and replaces the history too.
    restore (p, wrap (paramsText (param (ParamID::rmbTrim, "-2"))));
    EXPECT_EQ (plain (p, ParamID::rmbTrim), -2.0f);
    EXPECT_FALSE (p.canUndo());
}

// Header damage comes first: empty, header only, wrong magic, a declared length of 0 or -5, and a
// huge length with the block cut to 40 bytes. Then come random bytes with and without the magic,
// text that is not XML or has a foreign root, and a NUL inside the text. Last come invalid UTF-8,
// a self-referencing entity, a processing instruction before text, 200000 levels of nesting and a
// character reference cut off by the end.
INSTANTIATE_TEST_SUITE_P (Table, HostStateBadBlob, ::testing::Values (
    BadBlobCase { "Empty", [] { return juce::MemoryBlock(); } },
    BadBlobCase { "HeaderOnly", [] { auto b = wrap (goodText); b.setSize (8); return b; } },
    BadBlobCase { "WrongMagic", [] { return wrap (goodText, {}, 0x21324357); } },
    BadBlobCase { "ZeroLength", [] { return wrap (goodText, 0); } },
    BadBlobCase { "NegativeLength", [] { return wrap (goodText, -5); } },
    BadBlobCase { "HugeLengthTruncatedText", [] { auto b = wrap (goodText, 0x7fffffff); b.setSize (40); return b; } },
    BadBlobCase { "RandomBytes", [] { return randomBytes (2000, 1, false); } },
    BadBlobCase { "RandomBytesAfterMagic", [] { return randomBytes (2000, 2, true); } },
    BadBlobCase { "NotXml", [] { return wrap ("PARAMS rmb_trim=3"); } },
    BadBlobCase { "OtherRoot", [] { return wrap (paramsText (param (ParamID::rmbTrim, "3"), "FOO")); } },
    BadBlobCase { "NulInsideText", [] {
        // sizeof - 1 drops the literal's own terminator, so the declared length still covers the
        // bytes after the embedded NUL.
        static const char text[] = "<PARAMS>\0<PARAM id=\"rmb_trim\" value=\"3\"/></PARAMS>";
        return withTextBytes (text, sizeof (text) - 1); } },
    BadBlobCase { "MalformedUtf8", [] {
        const juce::String text = paramsText (param (ParamID::rmbTrim, "3") + "<x a=\"");
        // Leaves an attribute value open, so the appended bytes fall inside it and the quote after
        // them closes it.
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        bytes.append ("\xf0\"/>", 4);
        return withTextBytes (static_cast<const char*> (bytes.getData()), bytes.getSize()); } },
    BadBlobCase { "BadContinuationBytes", [] {
        const juce::String text = paramsText (param (ParamID::rmbTrim, "3") + "<x a=\"");
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        bytes.append ("1\xc7\xc7\xc7\xc7\"/>", 8);
        return withTextBytes (static_cast<const char*> (bytes.getData()), bytes.getSize()); } },
    BadBlobCase { "RecursiveEntity", [] {
        // The entity expands to two copies of itself, so it never finishes expanding.
        return wrap ("<!DOCTYPE PARAMS [<!ENTITY a \"&a;&a;\">]><PARAMS><PARAM id=\"rmb_trim\" value=\"&a;\"/></PARAMS>"); } },
    BadBlobCase { "ProcessingInstructionBeforeText", [] { return wrap ("<PARAMS><?pi?>x" + param (ParamID::rmbTrim, "3") + "</PARAMS>"); } },
    BadBlobCase { "DeepNesting", [] { return wrap (nested (200000)); } },
    BadBlobCase { "HexReferenceCutOffByTheEnd", [] { return wrap ("<PARAMS>" + param (ParamID::rmbTrim, "3") + "&#x"); } }),
    [] (const ::testing::TestParamInfo<BadBlobCase>& testCase) { return std::string (testCase.param.name); });

TEST (HostState, ModestNestingIsStillRead)
{
    DrumvaneVoveAudioProcessor p;
    // Two hundred levels are still accepted, while the 200000 in DeepNesting are rejected.
    restore (p, wrap (nested (200)));
    EXPECT_EQ (plain (p, ParamID::rmbTrim), 3.0f);
}
