/*
 * Connects the ClipStage to the module interface. It declares four parameters, keeps raw atomic
 * pointers to them, and reads them into a ClipStage::Settings on every block. prepare() must run
 * before process(): it seeds the stage and both linear ramps with the current values. process()
 * then cuts each block into pieces of pieceLength samples and steps the ramps once per piece. It
 * also publishes the loudest input and over levels of the block to the telemetry. The latency
 * comes from the parameter until the prepared flag says the stage has been set up.
 */
#include "KickStripModule.h"

#include "EngineTelemetry.h"
#include "ParamID.h"
#include "ParameterFactory.h"

#include <cmath>

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float meterFloorDb = -120.0f;

    // A parameter that is unbound (null) or holds NaN or infinity yields the fallback, so a bad
    // value never reaches the gain or ceiling maths.
    float readFloat (const std::atomic<float>* value, float fallback) noexcept
    {
        if (value == nullptr)
            return fallback;

        const float v = value->load (std::memory_order_relaxed);
        return std::isfinite (v) ? v : fallback;
    }
}

//==============================================================================
void KickStripModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using F = ParameterFactory;
    using T = ValueText::Kind;

    // The oversampling choice defaults to index 3, which factorForChoice turns into 8x.
    layout.add (F::boolParam (ParamID::kickClipOn, "Clip On", true),
                F::floatParam (ParamID::kickClipCeil, "Ceiling", -24.0f, 0.0f, 0.1f, 1.0f, 0.0f, T::dB1),
                F::floatParam (ParamID::kickOut, "Output", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, T::dB0Plus),
                F::choiceParam<Setup<juce::AudioParameterChoice>> (ParamID::kickClipOs, "Clip Oversampling",
                                                                   { "1x", "2x", "4x", "8x" }, 3));
}

void KickStripModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    clipOnValue = state.getRawParameterValue (ParamID::kickClipOn);
    ceilingValue = state.getRawParameterValue (ParamID::kickClipCeil);
    outputValue = state.getRawParameterValue (ParamID::kickOut);
    factorValue = state.getRawParameterValue (ParamID::kickClipOs);
}

// The index becomes the factor through 1 << index: 0, 1 and 2 give 1, 2 and 4, and 3 or more gives
// 8. Fractions truncate, so 2.7 gives 4. An unbound parameter gives 8, the same as the default
// choice.
int KickStripModule::factorForChoice (const std::atomic<float>* value) noexcept
{
    if (value == nullptr)
        return 8;

    const float v = value->load (std::memory_order_relaxed);

    if (! (v >= 0.0f))    // negative or NaN: the first choice
        return 1;

    return 1 << (int) juce::jmin (v, 3.0f);
}

// The acquire load pairs with the release store at the end of prepare(), so a true flag means the
// stage already holds the prepared factor.
int KickStripModule::getLatencySamples() const
{
    // The unprepared clipper still holds its built-in factor; the parameter is what counts.
    if (! prepared.load (std::memory_order_acquire))
        return OversampledClipper::latencyForFactor (factorForChoice (factorValue));

    return stage.getLatencySamples();
}

ClipStage::Settings KickStripModule::readParameters() const noexcept
{
    ClipStage::Settings s;
    s.outputGainDb = readFloat (outputValue, 0.0f);
    // The ceiling is held to the parameter's range of -24 to 0 dB even if the raw value strays
    // outside it.
    s.ceilingDb = juce::jlimit (-24.0f, 0.0f, readFloat (ceilingValue, 0.0f));
    // Clipping counts as on when the parameter is unbound; otherwise a raw value above 0.5 means
    // on.
    s.clipOn = clipOnValue == nullptr || clipOnValue->load (std::memory_order_relaxed) > 0.5f;
    s.factor = factorForChoice (factorValue);
    return s;
}

//==============================================================================
void KickStripModule::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A zero, negative or non-finite rate falls back to 48 kHz.
    sampleRate = (std::isfinite (spec.sampleRate) && spec.sampleRate > 0.0) ? spec.sampleRate : 48000.0;

    // Start from the current parameter values, so that nothing glides in from old settings
    // when playback starts (a clipper that is off must not clip the first few hundred ms).
    const auto s = readParameters();
    stage.setSettings (s);
    // The channel count and block size are raised to at least 1, so the stage is never prepared
    // with zero.
    stage.prepare (sampleRate, (int) juce::jmax (spec.numChannels, (juce::uint32) 1),
                   (int) juce::jmax (spec.maximumBlockSize, (juce::uint32) 1));

    // The ramp length is set first, then both ramps jump to the current values. With 20 ms at 48
    // kHz a ramp spans 960 samples, which is 30 pieces.
    ceilingRamp.reset (sampleRate, rampSeconds);
    outputRamp.reset (sampleRate, rampSeconds);
    ceilingRamp.setCurrentAndTargetValue (s.ceilingDb);
    outputRamp.setCurrentAndTargetValue (s.outputGainDb);

    // Stored last, so another thread only switches to the stage's latency once the stage is fully
    // prepared.
    prepared.store (true, std::memory_order_release);
}

void KickStripModule::reset()
{
    stage.reset();
}

void KickStripModule::process (juce::dsp::AudioBlock<float> main, juce::dsp::AudioBlock<float>)
{
    const int numSamples = (int) main.getNumSamples();

    // An empty block returns at once and leaves the telemetry untouched.
    if (main.getNumChannels() == 0 || numSamples == 0)
        return;

    const auto params = readParameters();
    ceilingRamp.setTargetValue (params.ceilingDb);
    outputRamp.setTargetValue (params.outputGainDb);

    // Only the first two channels are clipped; any further channels pass through unchanged.
    auto channels = main.getSubsetChannelBlock (0, juce::jmin ((size_t) 2, main.getNumChannels()));
    // Both meters start at the -120 dB floor and keep the maximum over the pieces. A 100-sample
    // block runs as pieces of 32, 32, 32 and 4.
    float blockInputDb = meterFloorDb, blockOverDb = meterFloorDb;

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const int n = juce::jmin (pieceLength, numSamples - start);

        auto s = params;
        // skip(n) advances a ramp by n samples and returns the value it reaches, and the whole
        // piece uses that one value.
        s.outputGainDb = outputRamp.skip (n);
        s.ceilingDb = ceilingRamp.skip (n);
        stage.setSettings (s);

        stage.process (channels.getSubBlock ((size_t) start, (size_t) n));

        blockInputDb = juce::jmax (blockInputDb, stage.getInputDb());
        blockOverDb = juce::jmax (blockOverDb, stage.getOverDb());
    }

    // Telemetry is optional; without it the levels are computed but not published.
    if (telemetry != nullptr)
    {
        telemetry->clipInputDb.store (blockInputDb, std::memory_order_relaxed);
        telemetry->clipOverDb.store (blockOverDb, std::memory_order_relaxed);
    }
}
