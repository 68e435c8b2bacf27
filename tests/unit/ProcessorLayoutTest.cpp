/*
 * Checks a freshly built processor against a fixed description of what a host sees: every
 * parameter in registration order with its ID, name, range, step, default and default text, then
 * the skews of the frequency and gain knobs, the value-to-text and text-to-value rules, the bus
 * layouts it accepts and its simple identity overrides. Each test builds its own processor, so no
 * state passes between tests. The layout table is the reference for the first test, and the helper
 * param looks parameters up by ID for the others.
 */
#include "DrumvaneVoveAudioProcessor.h"
#include "ParamID.h"
#include "ValueText.h"

#include <gtest/gtest.h>

namespace
{
    // The framework parameter class a row must be; the first test checks it with dynamic_cast, and
    // only float rows get their interval compared and a tolerance on the default.
    enum class Kind { floatParam, choiceParam, boolParam };

    // One expected parameter; rows appear in the order the processor registers them, and that
    // order is part of what is tested.
    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        // Plain-value range and interval; for choice and bool rows start and end are index bounds,
        // e.g. 0..6 for the seven entries of env1_div, and step is only compared for float rows.
        float start, end, step, defaultValue;
        // Expected text at the default value; nullptr skips the text check, as every bool row
        // does.
        const char* defaultText;
        // Compared with isAutomatable(); rows with false must not be offered to host automation.
        bool automatable;
        // Compared with getVersionHint(); each row carries 1 or 2.
        int version;
    };

    constexpr float na = 0.0f;

    // The host-visible layout, in order.
    const Row layoutTable[] = {
        { "env_thresh",     "Threshold",         Kind::floatParam,  -60.0f, 0.0f, 1.0f, -28.0f, "-28 dB",      true, 1 },
        { "trig_source",    "Trigger Source",    Kind::choiceParam, 0, 1, 1, 0,                 "Internal",    true, 1 },
        { "env1_div",       "Length",            Kind::choiceParam, 0, 6, 1, 2,                 "1/4",         true, 1 },
        { "rmb_size",       "Size",              Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.8f,    "80 %",        true, 1 },
        { "flt_cutoff",     "High Cut",          Kind::floatParam,  20.0f, 20000.0f, 1.0f, 400.0f, "400 Hz",   true, 1 },
        { "flt_res",        "High Cut Reso",     Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.15f,   "15 %",        true, 1 },
        { "flt_locut",      "Low Cut",           Kind::floatParam,  20.0f, 2000.0f, 1.0f, 20.0f, "20 Hz",      true, 1 },
        { "flt_lores",      "Low Cut Reso",      Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.0f,    "0 %",         true, 1 },
        { "flt_drive",      "Drive",             Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.0f,    "0 %",         true, 1 },
        { "flt_char",       "Filter Char",       Kind::choiceParam, 0, 2, 1, 0,                 "Clean",       true, 1 },
        { "rmb_mix",        "Kick",              Kind::floatParam,  0.0f, 1.99526f, 0.001f, 1.0f, "0.0 dB",    true, 1 },
        { "mix_lvl",        "Rumble",            Kind::floatParam,  0.0f, 1.99526f, 0.001f, 0.50119f, "-6.0 dB", true, 1 },
        { "src_type",       "Source",            Kind::choiceParam, 0, 1, 1, 0,                 "Verb",        true, 1 },
        { "verb_type",      "Verb Type",         Kind::choiceParam, 0, 2, 1, 0,                 "Modal",       true, 1 },
        { "nz_type",        "Noise Type",        Kind::choiceParam, 0, 2, 1, 2,                 "Brown",       true, 1 },
        { "nz_move",        "Noise Move",        Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.0f,    "0 %",         true, 1 },
        { "nz_grain",       "Noise Grain",       Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.0f,    "0 %",         true, 1 },
        { "nz_mode",        "Noise Mode",        Kind::choiceParam, 0, 2, 1, 0,                 "Classic",     true, 1 },
        { "nz_crunch",      "Grit Crunch",       Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.5f,    "50 %",        true, 1 },
        { "nz_center",      "Grit Center",       Kind::floatParam,  150.0f, 3000.0f, 1.0f, 300.0f, "300 Hz",   true, 1 },
        { "nz_bed",         "Grit Bed",          Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.5f,    "50 %",        true, 1 },
        { "nz_density",     "Rubble Density",    Kind::floatParam,  8.0f, 3000.0f, 0.1f, 12.0f, "12 Hz",       true, 1 },
        { "nz_size",        "Rubble Size",       Kind::floatParam,  2.0f, 200.0f, 0.1f, 40.0f,  "40 ms",       true, 1 },
        { "nz_click",       "Rubble Click",      Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.5f,    "50 %",        true, 1 },
        { "nz_stereo",      "Noise Stereo",      Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.0f,    "0 %",         true, 1 },
        { "rmb_motion",     "Verb P2",           Kind::floatParam,  0.0f, 1.0f, 0.01f, 1.0f,    "100 %",       true, 1 },
        { "vb_focus",       "Verb Focus",        Kind::floatParam,  40.0f, 200.0f, 1.0f, 80.0f, "80 Hz",       true, 1 },
        { "rmb_width",      "Verb Width",        Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.0f,    "0 %",         true, 1 },
        { "env_start",      "Start",             Kind::floatParam,  0.0f, 0.5f, 0.0f, 0.0f,     "0 %",         true, 1 },
        { "env_atk",        "Attack",            Kind::floatParam,  0.0f, 0.5f, 0.0f, 0.05f,    "5 %",         true, 1 },
        { "env_hold",       "Hold",              Kind::floatParam,  0.0f, 1.0f, 0.0f, 0.2f,     "20 %",        true, 1 },
        { "env_rel",        "Release",           Kind::floatParam,  0.0f, 1.0f, 0.0f, 0.5f,     "50 %",        true, 1 },
        { "env_curve",      "Curve",             Kind::floatParam,  -1.0f, 1.0f, 0.0f, 0.0f,    "0 %",         true, 1 },
        { "kick_clip_on",   "Clip On",           Kind::boolParam,   0, 1, 1, 1,                 nullptr,       true, 1 },
        { "kick_clip_ceil", "Ceiling",           Kind::floatParam,  -24.0f, 0.0f, 0.1f, 0.0f,   "0.0 dB",      true, 1 },
        { "kick_out",       "Output",            Kind::floatParam,  -12.0f, 12.0f, 0.1f, 0.0f,  "0 dB",        true, 1 },
        { "kick_clip_os",   "Clip Oversampling", Kind::choiceParam, 0, 3, 1, 3,                 "8x",          false, 1 },
        { "host_bypass",    "Bypass",            Kind::boolParam,   0, 1, 1, 0,                 nullptr,       true, 1 },
        { "rmb_trim",       "Rumble Trim",       Kind::floatParam,  -24.0f, 12.0f, 0.1f, 0.0f,  "0 dB",        true, 1 },
        { "rmb_auto",       "Auto Gain",         Kind::boolParam,   0, 1, 1, 1,                 nullptr,       false, 1 },
        { "kick_trim",      "Kick Trim",         Kind::floatParam,  -24.0f, 12.0f, 0.1f, 0.0f,  "0 dB",        true, 1 },
        { "auto_hold_db",   "Auto Gain Hold",    Kind::floatParam,  -24.0f, 24.0f, 0.1f, 0.0f,  "0 dB",        false, 2 },
        { "auto_meas",      "Auto Gain Measure", Kind::choiceParam, 0, 2, 1, 2,                 "K Loudness",  false, 2 },
        { "env2_depth",     "Env Depth",         Kind::floatParam,  0.0f, 1.0f, 0.01f, 0.2f,    "20 %",        true, 1 },
    };

    // Looks a parameter up through the value-tree state by ID; a missing ID is reported as a
    // non-fatal failure tagged with that ID.
    juce::RangedAudioParameter& param (DrumvaneVoveAudioProcessor& p, const char* id)
    {
        auto* r = p.getValueTreeState().getParameter (id);
        EXPECT_NE (r, nullptr) << id;
        return *r;
    }
}

TEST (ProcessorLayout, MatchesTheTableInOrder)
{
    DrumvaneVoveAudioProcessor p;
    const auto& params = p.getParameters();
    // Both counts must match, so adding a parameter needs a new row here and a matching
    // ParamID::count; ASSERT stops the test before the loop could index past the table.
    ASSERT_EQ (params.size(), (int) std::size (layoutTable));
    ASSERT_EQ (params.size(), ParamID::count);

    // Parameter i in getParameters() must line up with row i, so this loop also pins the order
    // hosts see.
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = layoutTable[i];
        SCOPED_TRACE (row.id);

        // Every parameter is expected to be ranged; a failed cast ends the whole test here, since
        // ASSERT returns from the test body.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        // 100 is the maximum length asked of getName, longer than any name in the table, so the
        // full name is compared.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getVersionHint(), row.version);
        EXPECT_EQ (ranged->isAutomatable(), row.automatable);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);

        if (row.kind == Kind::floatParam)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
            // Rows with step 0 (the env_ parameters) are continuous; the default tolerance below
            // is half the step with a floor of 1e-5, e.g. ±0.5 Hz for flt_cutoff with step 1, and
            // ±1e-5 for env_atk.
            EXPECT_FLOAT_EQ (range.interval, row.step);
            // The framework snaps the default to the interval.
            EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue,
                         juce::jmax (1.0e-5f, row.step / 2.0f));
        }
        else
        {
            // Choice and bool defaults are whole indices, so converting the normalised default
            // back is expected to be exact.
            EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
            // The two checks together require the concrete class to be exactly the one the row
            // names, and neither of the other two.
            EXPECT_EQ (row.kind == Kind::boolParam, dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr);
            EXPECT_EQ (row.kind == Kind::choiceParam, dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr);
        }

        if (row.defaultText != nullptr)
        {
            // On a fresh processor the current value is the default, so this compares the
            // default's display text.
            EXPECT_EQ (ranged->getCurrentValueAsText(), row.defaultText);
        }
    }
}

TEST (ProcessorLayout, SkewsPutTheirCentresAtMidTravel)
{
    DrumvaneVoveAudioProcessor p;

    // Each case gives the expected skew and, where positive, the plain value that must sit at
    // normalised 0.5. For nz_center the proportion of 500 in 150..3000 is 350 / 2850 ≈ 0.1228, and
    // 0.1228 raised to 0.33052 ≈ 0.5. Rows with centre -1 only check the skew.
    const struct { const char* id; float skew; float centre; } cases[] = {
        { "nz_center",  0.33052f, 500.0f },
        { "nz_density", 0.19907f, 100.0f },
        { "nz_size",    0.35436f, 30.0f },
        { "rmb_mix",    0.41647f, 1.0f },   // unity gain at three quarters, see below
        { "flt_cutoff", 0.25f,    -1.0f },
        { "flt_locut",  0.3f,     -1.0f },
        { "vb_focus",   0.5f,     -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& r = param (p, c.id);
        EXPECT_NEAR (r.getNormalisableRange().skew, c.skew, 1.0e-4f);

        // rmb_mix is left out here because its listed value, unity gain, sits at 0.75 rather than
        // 0.5; it is checked after the loop.
        if (c.centre > 0.0f && std::string (c.id) != "rmb_mix")
        {
            EXPECT_NEAR (r.convertTo0to1 (c.centre), 0.5f, 1.0e-3f);
        }
    }

    // With range 0..1.99526 a gain of 1 is proportion ≈ 0.50119, and 0.50119 raised to 0.41647 ≈
    // 0.75; mix_lvl has the same range and is held to the same point.
    EXPECT_NEAR (param (p, "rmb_mix").convertTo0to1 (1.0f), 0.75f, 1.0e-3f);
    EXPECT_NEAR (param (p, "mix_lvl").convertTo0to1 (1.0f), 0.75f, 1.0e-3f);
}

TEST (ProcessorLayout, ValueTexts)
{
    DrumvaneVoveAudioProcessor p;

    // The text rules themselves, before the framework snaps a value to its interval.
    using K = ValueText::Kind;
    // These rows call ValueText::toText directly on unsnapped values. The hz1 rows show the
    // one-decimal form is chosen from the value before rounding: 9.96 prints as "10.0 Hz" but 10.0
    // prints as "10 Hz". The Plus kinds print a sign on a nonzero result and none on 0.4 dB, which
    // rounds to 0.
    const struct { K kind; float value; const char* text; } rules[] = {
        { K::gain,    0.0009f,  "-inf" },
        { K::gain,    1.0f,     "0.0 dB" },
        { K::gain,    1.99526f, "+6.0 dB" },
        { K::gain,    0.50119f, "-6.0 dB" },
        { K::hz1,     9.96f,    "10.0 Hz" },
        { K::hz1,     10.0f,    "10 Hz" },
        { K::hz1,     8.0f,     "8.0 Hz" },
        { K::pctPlus, -0.3f,    "-30 %" },
        { K::pctPlus, 0.45f,    "+45 %" },
        { K::dB0Plus, 0.4f,     "0 dB" },
        { K::dB0Plus, 2.6f,     "+3 dB" },
        { K::dB0,     2.5f,     "2 dB" },     // halves round to even
        { K::dB1,     -0.3f,    "-0.3 dB" },
        { K::pct,     0.15f,    "15 %" },
        { K::hz,      400.0f,   "400 Hz" },
        { K::ms,      40.0f,    "40 ms" },
    };

    for (const auto& r : rules)
        EXPECT_EQ (ValueText::toText (r.kind, r.value), r.text) << r.text;

    // And through the parameters as a host asks for them.

    const struct { const char* id; float value; const char* text; } cases[] = {
        { "rmb_mix",        0.0f,     "-inf" },
        { "rmb_mix",        1.0f,     "0.0 dB" },
        { "rmb_mix",        1.99526f, "+6.0 dB" },
        { "mix_lvl",        0.50119f, "-6.0 dB" },
        { "nz_density",     9.5f,     "9.5 Hz" },
        { "nz_density",     10.0f,    "10 Hz" },
        { "env_curve",      -0.3f,    "-30 %" },
        { "env_curve",      0.45f,    "+45 %" },
        { "env_curve",      0.0f,     "0 %" },
        { "kick_out",       0.4f,     "0 dB" },
        { "kick_out",       2.6f,     "+3 dB" },
        { "kick_out",       -6.0f,    "-6 dB" },
        { "kick_out",       0.5f,     "0 dB" },     // halves round to even
        { "kick_out",       1.5f,     "+2 dB" },
        { "kick_clip_ceil", -0.3f,    "-0.3 dB" },
        { "env_thresh",     -28.0f,   "-28 dB" },
        { "flt_cutoff",     400.0f,   "400 Hz" },
        { "nz_size",        40.0f,    "40 ms" },
        { "rmb_size",       0.8f,     "80 %" },
    };

    // Each value goes through convertTo0to1 and then getText, the path a host takes, so the
    // parameter's interval and skew apply before the text rule: kick_out 0.5 and 1.5 round half to
    // even to "0 dB" and "+2 dB", and rmb_mix 0 prints "-inf".
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + c.text);
        auto& r = param (p, c.id);
        EXPECT_EQ (r.getText (r.convertTo0to1 (c.value), 100), c.text);
    }
}

TEST (ProcessorLayout, TypedTextsReadBackToTheirValues)
{
    DrumvaneVoveAudioProcessor p;

    // Typed text may leave out the unit: "80" reads as 0.8 on a percent knob and "-6" as -6 dB of
    // gain. "1.5 kHz" reads as 1500 Hz on flt_cutoff, and 0.501 stands for -6 dB, about 0.50119.
    const struct { const char* id; const char* text; float value; } cases[] = {
        { "rmb_size",   "80 %",    0.8f },
        { "rmb_size",   "80",      0.8f },
        { "rmb_mix",    "-6.0 dB", 0.501f },
        { "rmb_mix",    "-6",      0.501f },
        { "rmb_mix",    "+6.0 dB", 1.99526f },
        { "rmb_mix",    "-inf",    0.0f },
        { "mix_lvl",    "0.0 dB",  1.0f },
        { "flt_cutoff", "1.5 kHz", 1500.0f },
        { "flt_cutoff", "400 Hz",  400.0f },
        { "env_curve",  "+45 %",   0.45f },
        { "env_curve",  "-30",     -0.3f },
        { "kick_out",   "+3 dB",   3.0f },
        { "env_thresh", "-28 dB",  -28.0f },
        { "nz_size",    "40 ms",   40.0f },
        { "nz_density", "9.5 Hz",  9.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " '" + c.text + "'");
        auto& r = param (p, c.id);
        // The tolerance is 0.1 % of the expected value with a floor of 1e-3, e.g. ±1.5 Hz at 1500
        // Hz and ±1e-3 at 0.8.
        EXPECT_NEAR (r.convertFrom0to1 (r.getValueForText (c.text)), c.value, 1.0e-3f * juce::jmax (1.0f, std::abs (c.value)));
    }

    // Every float parameter reads its own displayed text back to (about) the same value.
    for (auto* raw : p.getParameters())
    {
        // Choice and bool parameters are skipped; only float parameters are round-tripped.
        if (dynamic_cast<juce::AudioParameterFloat*> (raw) == nullptr)
            continue;

        auto* f = dynamic_cast<juce::RangedAudioParameter*> (raw);

        SCOPED_TRACE (f->getParameterID().toStdString());

        // Three normalised points inside the range. Comparing the text of the read-back value with
        // the original text, not the values, lets the value move by as much as the display rounds
        // away.
        for (float norm : { 0.13f, 0.5f, 0.77f })
        {
            const auto text = f->getText (norm, 100);
            const auto back = f->getValueForText (text);
            EXPECT_EQ (f->getText (back, 100), text);
        }
    }
}

TEST (ProcessorBuses, DefaultsAndLayoutRules)
{
    DrumvaneVoveAudioProcessor p;

    // Two input buses, main and sidechain, and one output bus.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::mono());
    EXPECT_TRUE (p.getBus (true, 1)->isEnabledByDefault());

    using S = juce::AudioChannelSet;
    // With twoInputs false the layout has no sidechain bus at all. The rows accept a mono or
    // stereo main input with an output no narrower than the input, so stereo to mono is refused.
    // They accept a sidechain that is disabled, mono or stereo, and refuse quadraphonic main buses
    // and a 5.1 sidechain.
    const struct { S in, out, side; bool twoInputs, accepted; } cases[] = {
        { S::stereo(),     S::stereo(), S::mono(),         true,  true },
        { S::mono(),       S::mono(),   S::mono(),         true,  true },
        { S::mono(),       S::stereo(), S::mono(),         true,  true },
        { S::stereo(),     S::mono(),   S::mono(),         true,  false },
        { S::disabled(),   S::stereo(), S::mono(),         true,  false },
        { S::quadraphonic(), S::quadraphonic(), S::mono(), true,  false },
        { S::stereo(),     S::stereo(), S::disabled(),     true,  true },
        { S::stereo(),     S::stereo(), S::stereo(),       true,  true },
        { S::stereo(),     S::stereo(), S::create5point1(), true, false },
        { S::stereo(),     S::stereo(), S::disabled(),     false, true },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        if (c.twoInputs)
            layout.inputBuses.add (c.side);
        layout.outputBuses.add (c.out);

        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription() << ", side " << c.side.getDescription();
    }
}

TEST (ProcessorIdentity, SimpleOverrides)
{
    DrumvaneVoveAudioProcessor p;

    EXPECT_EQ (p.getName(), "Drumvane Vove");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 5.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());

    // The bypass the processor reports to the host must be the host_bypass row of the layout
    // table.
    auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (p.getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "host_bypass");

    // getEnvelope returns nullptr for indices the module does not have, negative ones included.
    ASSERT_EQ (p.getModules().size(), 2u);
    EXPECT_EQ (p.getModules()[0]->getName(), "Rumble");
    EXPECT_EQ (p.getModules()[1]->getName(), "Strip");
    EXPECT_EQ (p.getModules()[1]->getEnvelope (0), nullptr);
    EXPECT_EQ (p.getModules()[0]->getEnvelope (2), nullptr);
    EXPECT_EQ (p.getModules()[0]->getEnvelope (-1), nullptr);

    // The default snapshot is the freshly built state.
    EXPECT_TRUE (p.getDefaultState().isEquivalentTo (p.getValueTreeState().copyState()));

    const auto& t = p.getTelemetry();
    // A fresh processor reports these telemetry values before any audio has been processed.
    EXPECT_FLOAT_EQ (t.clipInputDb.load(), -100.0f);
    EXPECT_FLOAT_EQ (t.clipOverDb.load(), -120.0f);
    EXPECT_FLOAT_EQ (t.laneLevel.load(), 0.0f);
    EXPECT_EQ (t.onsetCount.load(), 0);
}
