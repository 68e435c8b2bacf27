/*
 * Runs the rumble effect block by block. A trigger detector and two envelope runners follow the
 * kick. The selected reverb (through ReverbFeed) or noise source makes the rumble, which is
 * driven, filtered, shaped by the first envelope's level, scaled by the rumble level and automatic
 * gain, and mixed with the trimmed dry kick. Parameters come from atomics bound in bindParameters,
 * with fallbacks. prepare must run before process, which splits blocks into chunks no longer than
 * the prepared size. Scope columns, analysis samples and meter levels go to the telemetry object
 * whenever one is set.
 */
#include "RumbleEngine.h"

#include "EngineTelemetry.h"
#include "ParamID.h"
#include "ParameterFactory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    float gainFromDb (float db) noexcept
    {
        // Anything at or below −100 dB counts as silence.
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    /** One setting handed to a reverb or noise by the parameter ID its slot names. */
    struct NamedValue
    {
        const char* id;
        float value;
    };

    template <typename Source, size_t n>
    void handOver (Source& source, const std::array<NamedValue, n>& table) noexcept
    {
        // Walks the four slots a source describes. Slots with a null or empty id are skipped, an
        // id missing from the table leaves that slot as it was, and only the first matching entry
        // is used.
        for (int index = 0; index < 4; ++index)
        {
            const char* id = source.paramInfo (index).id;

            if (id == nullptr || *id == 0)
                continue;

            for (const auto& entry : table)
            {
                if (std::strcmp (id, entry.id) == 0)
                {
                    source.setParam (index, entry.value);
                    break;
                }
            }
        }
    }

    /** Mean of a block's channels at one sample. */
    float channelMean (const juce::dsp::AudioBlock<float>& block, size_t sample) noexcept
    {
        const auto channels = block.getNumChannels();
        float sum = 0.0f;

        for (size_t ch = 0; ch < channels; ++ch)
            sum += block.getSample ((int) ch, (int) sample);

        // Callers pass only blocks with channels: process returns early on an empty main block,
        // and the sidechain is averaged only when it has channels.
        return sum / (float) channels;
    }
}

RumbleEngine::RumbleEngine()
    : reverbs { &modalReverb, &wallReverb, &bloomReverb },
      noises { &classicNoise, &gritNoise, &rubbleNoise }
{
    // Every smoother starts at 0; prepare then sets each one to its parameter's current value.
    for (auto* s : { &kickMix, &highCut, &lowCut, &rumbleLevel, &drive, &depth, &kickTrimGain })
        s->setCurrentAndTargetValue (0.0f);
}

void RumbleEngine::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using F = ParameterFactory;
    using T = ValueText::Kind;

    // Shared skew for the two gain parameters, whose top of 1.99526 is +6 dB.
    const auto gainSkew = 0.41647f;

    layout.add (F::floatParam (ParamID::envThresh, "Threshold", -60.0f, 0.0f, 1.0f, 1.0f, -28.0f, T::dB0),
                F::choiceParam (ParamID::trigSource, "Trigger Source", { "Internal", "Sidechain" }, 0),
                F::choiceParam (ParamID::env1Div, "Length", { "1/1", "1/2", "1/4", "1/6", "1/8", "1/12", "1/16" }, 2),
                F::floatParam (ParamID::rmbSize, "Size", 0.0f, 1.0f, 0.01f, 1.0f, 0.8f, T::pct),
                F::floatParam (ParamID::fltCutoff, "High Cut", 20.0f, 20000.0f, 1.0f, 0.25f, 400.0f, T::hz),
                F::floatParam (ParamID::fltRes, "High Cut Reso", 0.0f, 1.0f, 0.01f, 1.0f, 0.15f, T::pct),
                F::floatParam (ParamID::fltLoCut, "Low Cut", 20.0f, 2000.0f, 1.0f, 0.3f, 20.0f, T::hz),
                F::floatParam (ParamID::fltLoRes, "Low Cut Reso", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, T::pct),
                F::floatParam (ParamID::fltDrive, "Drive", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, T::pct),
                F::choiceParam (ParamID::fltChar, "Filter Char", { "Clean", "Comb", "Dirty" }, 0),
                F::floatParam (ParamID::rmbMix, "Kick", 0.0f, 1.99526f, 0.001f, gainSkew, 1.0f, T::gain),
                F::floatParam (ParamID::mixLvl, "Rumble", 0.0f, 1.99526f, 0.001f, gainSkew, 0.50119f, T::gain),
                F::choiceParam (ParamID::srcType, "Source", { "Verb", "Noise" }, 0),
                F::choiceParam (ParamID::verbType, "Verb Type", { "Modal", "Wall", "Bloom" }, 0),
                F::choiceParam (ParamID::nzType, "Noise Type", { "White", "Pink", "Brown" }, 2),
                F::floatParam (ParamID::nzMove, "Noise Move", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, T::pct),
                F::floatParam (ParamID::nzGrain, "Noise Grain", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, T::pct),
                F::choiceParam (ParamID::nzMode, "Noise Mode", { "Classic", "Grit", "Rubble" }, 0),
                F::floatParam (ParamID::nzCrunch, "Grit Crunch", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, T::pct),
                F::floatParam (ParamID::nzCenter, "Grit Center", 150.0f, 3000.0f, 1.0f,
                               F::skewForCentre (150.0f, 3000.0f, 500.0f), 300.0f, T::hz),
                F::floatParam (ParamID::nzBed, "Grit Bed", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, T::pct),
                F::floatParam (ParamID::nzDensity, "Rubble Density", 8.0f, 3000.0f, 0.1f,
                               F::skewForCentre (8.0f, 3000.0f, 100.0f), 12.0f, T::hz1),
                F::floatParam (ParamID::nzSize, "Rubble Size", 2.0f, 200.0f, 0.1f,
                               F::skewForCentre (2.0f, 200.0f, 30.0f), 40.0f, T::ms),
                F::floatParam (ParamID::nzClick, "Rubble Click", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, T::pct),
                F::floatParam (ParamID::nzStereo, "Noise Stereo", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, T::pct),
                F::floatParam (ParamID::rmbMotion, "Verb P2", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, T::pct),
                F::floatParam (ParamID::vbFocus, "Verb Focus", 40.0f, 200.0f, 1.0f, 0.5f, 80.0f, T::hz),
                F::floatParam (ParamID::rmbWidth, "Verb Width", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, T::pct),
                F::floatParam (ParamID::envStart, "Start", 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, T::pct),
                F::floatParam (ParamID::envAtk, "Attack", 0.0f, 0.5f, 0.0f, 1.0f, 0.05f, T::pct),
                F::floatParam (ParamID::envHold, "Hold", 0.0f, 1.0f, 0.0f, 1.0f, 0.2f, T::pct),
                F::floatParam (ParamID::envRel, "Release", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, T::pct),
                F::floatParam (ParamID::envCurve, "Curve", -1.0f, 1.0f, 0.0f, 1.0f, 0.0f, T::pctPlus));
}

void RumbleEngine::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    struct Binding
    {
        Param param;
        const char* id;
        float fallback;
    };

    // The layout defaults, except a full rumble level and automatic gain off when missing.
    static constexpr Binding bindings[] = {
        { envThresh, ParamID::envThresh, -28.0f },  { trigSource, ParamID::trigSource, 0.0f },
        { env1Div, ParamID::env1Div, 2.0f },        { rmbSize, ParamID::rmbSize, 0.8f },
        { fltCutoff, ParamID::fltCutoff, 400.0f },  { fltRes, ParamID::fltRes, 0.15f },
        { fltLoCut, ParamID::fltLoCut, 20.0f },     { fltLoRes, ParamID::fltLoRes, 0.0f },
        { fltDrive, ParamID::fltDrive, 0.0f },      { fltChar, ParamID::fltChar, 0.0f },
        { rmbMix, ParamID::rmbMix, 1.0f },          { mixLvl, ParamID::mixLvl, 1.0f },
        { srcType, ParamID::srcType, 0.0f },        { verbType, ParamID::verbType, 0.0f },
        { nzType, ParamID::nzType, 2.0f },          { nzMove, ParamID::nzMove, 0.0f },
        { nzGrain, ParamID::nzGrain, 0.0f },        { nzMode, ParamID::nzMode, 0.0f },
        { nzCrunch, ParamID::nzCrunch, 0.5f },      { nzCenter, ParamID::nzCenter, 300.0f },
        { nzBed, ParamID::nzBed, 0.5f },            { nzDensity, ParamID::nzDensity, 12.0f },
        { nzSize, ParamID::nzSize, 40.0f },         { nzClick, ParamID::nzClick, 0.5f },
        { nzStereo, ParamID::nzStereo, 0.0f },      { rmbMotion, ParamID::rmbMotion, 1.0f },
        { vbFocus, ParamID::vbFocus, 80.0f },       { rmbWidth, ParamID::rmbWidth, 0.0f },
        { rmbAuto, ParamID::rmbAuto, 0.0f },        { autoHoldDb, ParamID::autoHoldDb, 0.0f },
        { autoMeas, ParamID::autoMeas, 2.0f },      { kickTrim, ParamID::kickTrim, 0.0f },
        { env2Depth, ParamID::env2Depth, 0.2f },    { envStart, ParamID::envStart, 0.0f },
        { envAtk, ParamID::envAtk, 0.05f },         { envHold, ParamID::envHold, 0.2f },
        { envRel, ParamID::envRel, 0.5f },          { envCurve, ParamID::envCurve, 0.0f },
    };

    static_assert (std::size (bindings) == numParams, "every parameter the engine reads is bound");

    // An id the state does not know gives a null pointer, so read falls back to the binding's
    // value.
    for (const auto& b : bindings)
        parameters[(size_t) b.param] = { state.getRawParameterValue (b.id), b.fallback };

    // Force the envelopes to be rebuilt from the bound values in the next block.
    cachedShape = { -1.0f, -1.0f, -1.0f, -1.0f, -99.0f };
}

float RumbleEngine::read (Param p) const noexcept
{
    const auto& b = parameters[(size_t) p];

    if (b.value == nullptr)
        return b.fallback;

    // A relaxed load is enough because only the value itself is used; NaN or infinity falls back.
    const float v = b.value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : b.fallback;
}

int RumbleEngine::readChoice (Param p, int count) const noexcept
{
    const float v = read (p);

    // Zero and negative values give choice 0.
    if (! (v > 0.0f))
        return 0;

    // Values at or above the last index clamp to it, and others truncate, so 1.7 with count 3
    // gives 1.
    if (v >= (float) (count - 1))
        return count - 1;

    return (int) v;
}

ModEnvelope* RumbleEngine::getEnvelope (int index)
{
    // The unsigned compare rejects negative indices as well as ones at or above numEnvelopes.
    return (unsigned int) index < (unsigned int) numEnvelopes ? &envelopes[(size_t) index] : nullptr;
}

void RumbleEngine::applyAhr (ModEnvelope& envelope, float start, float attack, float hold, float release, float curve) noexcept
{
    // k = 1/128 is the least gap between knots. The caps 0.96875, 0.9765625, 0.984375 and
    // 0.9921875 are 1 − 4k down to 1 − k, so each later knot still fits at least k after the one
    // before it and below 1.
    constexpr float k = 1.0f / 128.0f;

    const float s = std::clamp (start, 0.0f, 0.96875f);

    float a = std::min (s + attack, 0.9765625f);
    // An attack shorter than k is pushed out to s + k. With the defaults (start 0, attack 0.05,
    // hold 0.2, release 0.5) the knots land at a = 0.05, h = 0.25 and r = 0.75.
    if (s + k > s + attack)
        a = s + k;

    float h = std::min (a + hold, 0.984375f);
    if (a + k > a + hold)
        h = a + k;

    float r = std::min (h + release, 0.9921875f);
    if (h + k > h + release)
        r = h + k;

    // A curve from −1 to 1 moves the rising bias from 0.05 to 0.95 and the falling bias the
    // opposite way; curve 0 gives 0.5 for both.
    const float rise = std::clamp (0.5f + 0.45f * curve, 0.0001f, 0.9999f);
    const float fall = std::clamp (0.5f - 0.45f * curve, 0.0001f, 0.9999f);

    struct Knot
    {
        float x, y, bias;
    };

    std::array<Knot, 5> knots;
    int count = 0;

    // A start of at least k adds a flat knot at x = 0, so the level stays at 0 until s; a smaller
    // start gives four knots beginning at x = 0.
    if (s >= k)
        knots[(size_t) count++] = { 0.0f, 0.0f, 0.5f };

    knots[(size_t) count++] = { s >= k ? s : 0.0f, 0.0f, rise };
    knots[(size_t) count++] = { a, 1.0f, 0.5f };
    knots[(size_t) count++] = { h, 1.0f, fall };
    knots[(size_t) count++] = { r, 0.0f, 0.5f };

    // Points are stored before pointCount and the dirty flag.
    for (int i = 0; i < count; ++i)
    {
        auto& point = envelope.points[(size_t) i];
        point.x.store (knots[(size_t) i].x);
        point.y.store (knots[(size_t) i].y);
        point.bias.store (knots[(size_t) i].bias);
        point.used.store (true);
    }

    // Later slots are marked unused, so a shorter shape leaves no stale points behind.
    for (int i = count; i < ModEnvelope::maxPoints; ++i)
        envelope.points[(size_t) i].used.store (false);

    envelope.pointCount.store (count);
    envelope.dirty.store (1);
}

//==============================================================================
void RumbleEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    maxBlockSize = (int) spec.maximumBlockSize;
    resetScope();

    // Fixed low shelf at 110 Hz with a gain of 10^0.45, about +9 dB; processChunk rebuilds it if
    // the rate has changed.
    lowShelf = juce::dsp::IIR::Coefficients<float>::makeLowShelf (sampleRate, 110.0f, 0.7071f, std::pow (10.0f, 0.45f));
    lowShelfRate = sampleRate;

    // The rumble keeps two channels whatever the spec says: a stereo main block may still arrive.
    const int channels = std::max (2, (int) spec.numChannels);
    rumbleBuffer.setSize (channels, maxBlockSize);
    // The dry, wet and output buffers always have two channels; in mono the second carries a copy
    // of the first or zeros.
    dryKickBuffer.setSize (2, maxBlockSize);
    wetBuffer.setSize (2, maxBlockSize);
    outputBuffer.setSize (2, maxBlockSize);

    for (auto* b : { &rumbleBuffer, &dryKickBuffer, &wetBuffer, &outputBuffer })
        b->clear();

    // Per-sample envelope levels and kick-mix values, sized to the block so the later passes can
    // index them by sample.
    level1Values.assign ((size_t) maxBlockSize, 0.0f);
    level2Values.assign ((size_t) maxBlockSize, 0.0f);
    kickMixValues.assign ((size_t) maxBlockSize, 0.0f);

    // Every source and the filter section run in stereo, whatever the host layout.
    const juce::dsp::ProcessSpec sourceSpec { sampleRate, spec.maximumBlockSize, 2 };

    for (auto* r : reverbs)
        r->prepare (sourceSpec);

    reverbFeed.prepare (sampleRate);
    trigger.prepare (sampleRate);

    for (auto* n : noises)
        n->prepare (sourceSpec);

    decorrelator.prepare (sampleRate);

    filters.prepare (sourceSpec);
    filters.jumpToCharacter (readChoice (fltChar, 3));
    filters.setLowShelf (lowShelf);

    for (auto& f : sideHighPass)
    {
        f.prepare ({ sampleRate, spec.maximumBlockSize, 1 });
        f.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        f.setCutoffFrequency (120.0f);
        f.setResonance (0.7071f);
        f.reset();
    }

    // Each smoother glides over 20 ms and starts at its parameter's value, so the first block has
    // no ramp up from 0.
    const std::pair<Smoother*, Param> smoothed[] = { { &kickMix, rmbMix }, { &highCut, fltCutoff }, { &lowCut, fltLoCut },
                                                     { &rumbleLevel, mixLvl }, { &drive, fltDrive }, { &depth, env2Depth } };

    for (auto [smoother, param] : smoothed)
    {
        smoother->reset (sampleRate, 0.02);
        smoother->setCurrentAndTargetValue (read (param));
    }

    autoGain.prepare (sampleRate, read (autoHoldDb), readBool (rmbAuto));

    // The cached dB value lets processChunk rescale the held kick-in peak when the trim moves.
    cachedKickTrimDb = read (kickTrim);
    kickTrimGain.reset (sampleRate, 0.02);
    kickTrimGain.setCurrentAndTargetValue (gainFromDb (cachedKickTrimDb));

    const bool noise = readChoice (srcType, 2) == 1;
    // The selected source's trim is set without a glide.
    reverbFeed.setSourceTrimImmediately (ReverbFeed::sourceTrimFactor (noise, noise ? readChoice (nzMode, 3)
                                                                                     : readChoice (verbType, 3)));
    highCutCounter = 0;
    // reset runs last, so every part starts from clear state after it has been configured.
    reset();
}

void RumbleEngine::reset()
{
    for (auto* r : reverbs)
        r->reset();

    reverbFeed.reset();
    filters.reset();

    for (auto& f : sideHighPass)
        f.reset();

    trigger.reset();

    for (auto* n : noises)
        n->reset();

    decorrelator.reset();

    autoGain.reset();
    // Any trim glide still in progress ends at its target.
    kickTrimGain.setCurrentAndTargetValue (kickTrimGain.getTargetValue());
    kickInHold = 0.0f;
    kickInHoldCounter = 0;

    for (auto& r : runners)
    {
        r.stop();
        r.clearSilhouette();
    }

    level1 = level2 = 0.0f;
    resetScope();
    // A pending transport start is dropped, since the full reset has already cleared the sound
    // path.
    transportStart = false;
}

void RumbleEngine::resetScope() noexcept
{
    lastHostPosition = -1.0;
    scopeColumnPhase = 0.0;
    scopeInitialised = false;
}

// Lighter than reset: the reverbs, automatic gain, kick trim, kick-in hold, runner silhouettes and
// level followers all keep their state, noises only restart their hit, and ReverbFeed keeps its
// trim glide.
void RumbleEngine::restartSoundPath() noexcept
{
    reverbFeed.restart();

    for (auto* n : noises)
        n->hitStart();

    decorrelator.reset();
    trigger.reset();
    filters.reset();

    for (auto& f : sideHighPass)
        f.reset();

    for (auto& r : runners)
        r.stop();
}

void RumbleEngine::setTransport (double bpm, double ppq, bool isPlaying)
{
    // A host that reports no usable tempo keeps the last one in force.
    if (bpm > 1.0 && std::isfinite (bpm))
        tempo = bpm;

    if (std::isfinite (ppq))
        position = ppq;

    playing.store (isPlaying);

    // Only a change from stopped to playing sets transportStart; processChunk consumes it at the
    // start of its next chunk.
    if (isPlaying && ! wasPlaying)
        transportStart = true;

    wasPlaying = isPlaying;
}

float RumbleEngine::clampFrequency (float hz) const noexcept
{
    // The upper bound is 45 % of the rate, for example 21.6 kHz at 48 kHz.
    return std::clamp (hz, 20.0f, (float) (0.45 * sampleRate));
}

//==============================================================================
void RumbleEngine::handOverReverbSettings() noexcept
{
    const std::array<NamedValue, 3> table { { { ParamID::rmbSize, read (rmbSize) },
                                              { ParamID::rmbMotion, read (rmbMotion) },
                                              { ParamID::vbFocus, read (vbFocus) } } };
    // Only the current reverb receives settings; the others keep what they last got until they are
    // selected again.
    handOver (*reverbs[(size_t) currentReverbIndex], table);
}

void RumbleEngine::handOverNoiseSettings() noexcept
{
    const std::array<NamedValue, 9> table { { { ParamID::nzGrain, read (nzGrain) },
                                              { ParamID::nzType, read (nzType) },
                                              { ParamID::nzMove, read (nzMove) },
                                              { ParamID::nzCrunch, read (nzCrunch) },
                                              { ParamID::nzCenter, read (nzCenter) },
                                              { ParamID::nzBed, read (nzBed) },
                                              { ParamID::nzDensity, read (nzDensity) },
                                              { ParamID::nzSize, read (nzSize) },
                                              { ParamID::nzClick, read (nzClick) } } };
    // Only the current noise receives settings, by the same rule.
    handOver (*noises[(size_t) currentNoiseIndex], table);
}

void RumbleEngine::onTrigger (int measure, bool autoOn) noexcept
{
    autoGain.measureAtTrigger (measure, autoOn);

    if (telemetry != nullptr)
        telemetry->onsetCount.fetch_add (1);

    for (auto& r : runners)
        r.trigger();

    reverbFeed.trigger();
    // Only the current noise restarts its hit.
    noises[(size_t) currentNoiseIndex]->hitStart();
}

void RumbleEngine::setUpScope() noexcept
{
    // The scope runs only with an editor open and at least one scope reader; otherwise both
    // increments stay 0.
    scopeRuns = telemetry != nullptr
             && telemetry->editorsOpen.load() >= 1
             && telemetry->scopeReaders.load() >= 1;

    scopeColumnIncrement = 0.0;
    scopePositionIncrement = 0.0;

    if (! scopeRuns)
        return;

    const double bpm = std::clamp (tempo, 60.0, 200.0);
    // 192 columns per beat at a tempo clamped to 60..200 BPM; at 120 BPM and 48 kHz this is 0.008
    // per sample, so one column every 125 samples.
    scopeColumnIncrement = bpm * 192.0 / (sampleRate * 60.0);

    if (playing.load())
    {
        // The scope's beat position advances only while playing.
        scopePositionIncrement = bpm / (sampleRate * 60.0);

        // The host position is taken over only when it has changed since the last chunk; between
        // host updates the scope counts on by itself.
        if (! juce::exactlyEqual (position, lastHostPosition))
            scopePosition = position;
    }

    lastHostPosition = position;

    // Traces are cleared once after each resetScope.
    if (! scopeInitialised)
    {
        traceMin.fill (0.0f);
        traceMax.fill (0.0f);
        traceLast.fill (0.0f);
        scopeInitialised = true;
    }
}

void RumbleEngine::writeScope (float kick, float rumble, float output) noexcept
{
    const float values[3] = { kick, rumble, output };

    for (size_t t = 0; t < 3; ++t)
    {
        // Min and max gather over all samples until a column is emitted.
        traceMin[t] = std::min (traceMin[t], values[t]);
        traceMax[t] = std::max (traceMax[t], values[t]);
        traceLast[t] = values[t];
    }

    scopeColumnPhase += scopeColumnIncrement;
    scopePosition += scopePositionIncrement;

    if (scopeColumnPhase < 1.0)
        return;

    scopeColumnPhase -= 1.0;

    const auto count = telemetry->scopeCount.load (std::memory_order_relaxed);
    // The count wraps into the column ring by masking with scopeSize − 1.
    auto& column = telemetry->scopeColumns[count & (EngineTelemetry::scopeSize - 1)];

    for (size_t t = 0; t < 3; ++t)
    {
        column[t * 2].store (traceMin[t], std::memory_order_relaxed);
        column[t * 2 + 1].store (traceMax[t], std::memory_order_relaxed);
        // The next column starts from the last sample, so consecutive columns join up.
        traceMin[t] = traceMax[t] = traceLast[t];
    }

    telemetry->scopePpq.store (scopePosition, std::memory_order_relaxed);
    // The count is stored last with release order, after the column and the position, so a reader
    // that acquires the count sees both.
    telemetry->scopeCount.store (count + 1, std::memory_order_release);
}

void RumbleEngine::updateKickInPeak (float level, int numSamples) noexcept
{
    // Holds the highest block peak for about one second of samples; a level at or above it, or the
    // hold running out, replaces it.
    if (level >= kickInHold || kickInHoldCounter >= (int) sampleRate)
    {
        kickInHold = level;
        kickInHoldCounter = 0;
    }
    else
    {
        kickInHoldCounter += numSamples;
    }
}

//==============================================================================
void RumbleEngine::process (juce::dsp::AudioBlock<float> main, juce::dsp::AudioBlock<float> sidechain)
{
    const auto numSamples = main.getNumSamples();

    // Nothing runs before a prepare (maxBlockSize 0 or less) or on empty input.
    if (main.getNumChannels() == 0 || numSamples == 0 || maxBlockSize <= 0)
        return;

    // The processor never passes more than the prepared block; split anything longer rather
    // than overrun the work buffers.
    const auto chunk = (size_t) maxBlockSize;

    for (size_t start = 0; start < numSamples; start += chunk)
    {
        const auto length = std::min (chunk, numSamples - start);
        auto mainPart = main.getSubBlock (start, length);
        auto sidePart = sidechain;

        // A sidechain longer than one chunk is cut to match each chunk, starting no later than its
        // last sample. A shorter one is passed whole, and processChunk repeats its last sample.
        if (sidechain.getNumSamples() > chunk)
        {
            const auto sideStart = std::min (start, sidechain.getNumSamples() - 1);
            sidePart = sidechain.getSubBlock (sideStart, std::min (length, sidechain.getNumSamples() - sideStart));
        }

        processChunk (mainPart, sidePart);
    }
}

void RumbleEngine::processChunk (juce::dsp::AudioBlock<float>& main, juce::dsp::AudioBlock<float>& sidechain)
{
    const int numChannels = (int) main.getNumChannels();
    const int numSamples = (int) main.getNumSamples();
    const bool stereo = numChannels >= 2;

    // Detector input and per-block settings.
    const bool useSidechain = readBool (trigSource) && sidechain.getNumChannels() > 0 && sidechain.getNumSamples() > 0;
    // The last sidechain index, which clamps reads when the sidechain is shorter than the main
    // block.
    const auto sidechainLast = sidechain.getNumSamples() > 0 ? sidechain.getNumSamples() - 1 : 0;

    const float thresholdDb = read (envThresh);

    // Targets are set once per chunk, and the smoothers glide toward them sample by sample.
    kickMix.setTargetValue (read (rmbMix));
    highCut.setTargetValue (read (fltCutoff));
    lowCut.setTargetValue (read (fltLoCut));
    drive.setTargetValue (read (fltDrive));
    rumbleLevel.setTargetValue (read (mixLvl));
    depth.setTargetValue (read (env2Depth));

    // The sound path restarts before any sample of this chunk.
    if (transportStart)
    {
        transportStart = false;
        restartSoundPath();
    }

    const std::array<float, 5> shape { read (envStart), read (envAtk), read (envHold), read (envRel), read (envCurve) };

    // The envelopes are rebuilt only when one of the five shape values differs exactly.
    // bindParameters seeds cachedShape with values the parameters cannot take, which forces the
    // first rebuild.
    if (! std::equal (shape.begin(), shape.end(), cachedShape.begin(), [] (float a, float b) { return juce::exactlyEqual (a, b); }))
    {
        for (auto& e : envelopes)
            applyAhr (e, shape[0], shape[1], shape[2], shape[3], shape[4]);

        cachedShape = shape;
    }

    const int sourceType = readChoice (srcType, 2);

    // Switching between reverb and noise restarts the gain measurement, as does a change of noise
    // or reverb type below.
    if (sourceType != cachedSourceType)
    {
        cachedSourceType = sourceType;
        autoGain.restartMeasurement();
    }

    const bool noiseSource = sourceType == 1;

    const int noiseChoice = readChoice (nzMode, 3);

    if (noiseChoice != currentNoiseIndex)
    {
        currentNoiseIndex = noiseChoice;
        // A newly chosen noise restarts its hit before it receives settings.
        noises[(size_t) currentNoiseIndex]->hitStart();
        autoGain.restartMeasurement();
    }

    // Noise settings are handed over every block even while the reverb is the source, so a switch
    // finds current settings.
    handOverNoiseSettings();
    INoise& noise = *noises[(size_t) currentNoiseIndex];

    decorrelator.setWidth (std::clamp (read (nzStereo), 0.0f, 1.0f));
    trigger.setThreshold (thresholdDb);

    const int reverbChoice = readChoice (verbType, 3);

    if (reverbChoice != currentReverbIndex)
    {
        currentReverbIndex = reverbChoice;
        // A newly chosen reverb is reset, so no tail from its last use remains.
        reverbs[(size_t) currentReverbIndex]->reset();
        autoGain.restartMeasurement();
    }

    handOverReverbSettings();
    IReverb& reverb = *reverbs[(size_t) currentReverbIndex];

    reverbFeed.setWidth (std::clamp (read (rmbWidth), 0.0f, 1.0f));
    // The trim follows whichever source is active and glides to the new value through ReverbFeed.
    reverbFeed.setSourceTrim (ReverbFeed::sourceTrimFactor (noiseSource, noiseSource ? noiseChoice : reverbChoice));

    const double beats = EnvelopeRunner::beatsForDivision (readChoice (env1Div, 7));
    const float increment = EnvelopeRunner::incrementFor (beats, tempo, sampleRate);

    for (auto& e : envelopes)
    {
        e.lengthBeats.store ((float) beats);
        e.bpm.store ((float) tempo);
    }

    setUpScope();

    // The low shelf is rebuilt if it is missing or the rate has changed since it was built.
    if (lowShelf == nullptr || ! juce::exactlyEqual (lowShelfRate, sampleRate))
    {
        lowShelf = juce::dsp::IIR::Coefficients<float>::makeLowShelf (sampleRate, 110.0f, 0.7071f, std::pow (10.0f, 0.45f));
        lowShelfRate = sampleRate;
        filters.setLowShelf (lowShelf);
    }

    // Level follower with a 2 ms time constant, never under one sample; at 48 kHz the coefficient
    // is exp(−1/96) ≈ 0.9896.
    const float levelCoefficient = (float) std::exp (-1.0 / std::max (0.002 * sampleRate, 1.0));
    const bool autoOn = readBool (rmbAuto);
    const int measure = readChoice (autoMeas, 3);

    auto* rumble0 = rumbleBuffer.getWritePointer (0);
    auto* rumble1 = rumbleBuffer.getWritePointer (1);
    float keyPeak = 0.0f, level2Max = 0.0f;

    // Pass 1: trigger, envelopes and the source.
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = channelMean (main, (size_t) i);
        // The detector uses the sidechain mean when that is chosen and usable, otherwise the main
        // mean.
        const float d = useSidechain ? channelMean (sidechain, std::min ((size_t) i, sidechainLast)) : x;

        keyPeak = std::max (keyPeak, std::abs (d));
        autoGain.addDetector (d);

        // A detection restarts the runners, gate and noise before this sample's envelope step, so
        // the new cycle starts on this very sample.
        if (trigger.processSample (d))
            onTrigger (measure, autoOn);

        bool ended = false;
        const float w1 = runners[0].step (std::abs (x), increment, ended);

        // Only the first runner's end starts the gate's release; the flag from the second runner
        // is never read.
        if (ended)
            reverbFeed.envelopeEnded();

        const float w2 = runners[1].step (std::abs (x), increment, ended);

        const float depthNow = depth.getNextValue();
        level1 = levelCoefficient * level1 + (1.0f - levelCoefficient) * w1;
        // The second level is scaled by depth and later drives the per-sample cutoff.
        level2 = levelCoefficient * level2 + (1.0f - levelCoefficient) * w2 * depthNow;
        level1Values[(size_t) i] = level1;
        level2Values[(size_t) i] = level2;
        level2Max = std::max (level2Max, level2);

        float left = 0.0f, right = 0.0f;

        // Only the selected source runs, so the other one does not advance this block.
        if (noiseSource)
            decorrelator.process (noise.processSample(), left, right);
        else
            reverbFeed.processSample (x, reverb, left, right);

        const float trim = reverbFeed.nextSourceTrim();
        rumble0[i] = left * trim;

        // In mono only channel 0 of the rumble is filled.
        if (stereo)
            rumble1[i] = right * trim;
    }

    for (auto& r : runners)
        r.publishPhase();

    // Filter settings for the block.
    const float cutoffFactor = noiseSource ? std::pow (2.0f, 2.0f * noise.modulation()) : 1.0f;

    filters.setCharacter (readChoice (fltChar, 3));
    // skip advances the low-cut smoother through the whole chunk and returns its end value, so the
    // low cut changes once per chunk.
    filters.setLowCut (clampFrequency (lowCut.skip (numSamples)), std::clamp (read (fltLoRes), 0.0f, 1.0f));
    filters.setResonance (read (fltRes));

    const auto usesCharacter = [this] (int c)
    {
        return filters.getCurrentCharacter() == c || filters.getTargetCharacter() == c;
    };

    // The cutoff is set per sample when envelope 2 moves it (level peak above 0.0001) or when comb
    // or dirty is the current or target character; otherwise it is set once per chunk.
    const bool highCutPerSample = level2Max > 0.0001f
                               || usesCharacter (RumbleFilterSection::comb)
                               || usesCharacter (RumbleFilterSection::dirty);

    if (! highCutPerSample)
        filters.setCutoff (clampFrequency (highCut.skip (numSamples) * cutoffFactor));

    // Kick trim, automatic gain and the analysis gate.
    const float kickTrimDb = read (kickTrim);

    if (! juce::exactlyEqual (kickTrimDb, cachedKickTrimDb))
    {
        // A trim change rescales the held peak by the dB difference, so +6 dB roughly doubles it.
        kickInHold *= gainFromDb (kickTrimDb - cachedKickTrimDb);
        cachedKickTrimDb = kickTrimDb;
    }

    const float gainInUseDb = autoGain.beginBlock (autoOn, read (autoHoldDb));
    const bool autoActive = autoGain.isActive();

    if (telemetry != nullptr)
    {
        telemetry->suggestedGainDb.store (autoGain.getSuggestedDb(), std::memory_order_relaxed);
        telemetry->autoGainDb.store (gainInUseDb, std::memory_order_relaxed);
    }

    kickTrimGain.setTargetValue (gainFromDb (kickTrimDb));
    // The per-sample trim is skipped only when the smoother has settled within 1e-6 of unity.
    const bool trimActive = kickTrimGain.isSmoothing() || std::abs (kickTrimGain.getCurrentValue() - 1.0f) > 0.000001f;

    const bool analysisOpen = telemetry != nullptr && telemetry->editorsOpen.load() >= 1;

    // Copy step: the dry kick after the kick trim.
    auto* dry0 = dryKickBuffer.getWritePointer (0);
    auto* dry1 = dryKickBuffer.getWritePointer (1);
    const auto* in0 = main.getChannelPointer (0);
    // In mono, channel 0 serves as both dry channels.
    const auto* in1 = main.getChannelPointer (stereo ? 1 : 0);
    float kickInLevel = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float g = trimActive ? kickTrimGain.getNextValue() : 1.0f;
        dry0[i] = g * in0[i];
        dry1[i] = g * in1[i];
        // The kick-in level is measured on trimmed channel 0 only.
        kickInLevel = std::max (kickInLevel, std::abs (dry0[i]));
    }

    // Pass 2: drive, filters, side high-pass, analysis.
    auto* wet0 = wetBuffer.getWritePointer (0);
    auto* wet1 = wetBuffer.getWritePointer (1);
    // The ring count is read once and then advanced locally for each sample.
    auto analysisCount = analysisOpen ? telemetry->analysisCount.load (std::memory_order_relaxed) : 0u;

    for (int i = 0; i < numSamples; ++i)
    {
        if (highCutPerSample)
        {
            const float cut = highCut.getNextValue();

            // On the per-sample path the cutoff is updated every 8 samples, with the counter
            // running across chunks. The cutoff is cut × 2^(4 · level2) × cutoffFactor, so a level
            // of 0.25 doubles it.
            if (--highCutCounter <= 0)
            {
                highCutCounter = 8;
                filters.setCutoff (clampFrequency (std::pow (2.0f, 4.0f * level2Values[(size_t) i]) * cutoffFactor * cut));
            }
        }

        filters.setDrive (drive.getNextValue());
        autoGain.addKick (dry0[i], dry1[i]);

        float y0 = filters.processSample (0, rumble0[i]);
        float y1 = stereo ? filters.processSample (1, rumble1[i]) : 0.0f;
        // The crossfade advances once, after both channels have used the same step.
        filters.advanceCrossfade();

        if (stereo)
        {
            // Everything below 120 Hz leaves the engine in mono.
            const float mid = (y0 + y1) * 0.5f;
            // Two cascaded 120 Hz high-passes on the side signal.
            const float side = sideHighPass[1].processSample (0, sideHighPass[0].processSample (0, (y0 - y1) * 0.5f));
            y0 = mid + side;
            y1 = mid - side;
        }

        if (analysisOpen)
        {
            telemetry->analysisRing[analysisCount & (EngineTelemetry::analysisSize - 1)]
                .store (stereo ? (y0 + y1) * 0.5f : y0, std::memory_order_relaxed);
            // Each analysis sample is published with a release store of the new count.
            telemetry->analysisCount.store (++analysisCount, std::memory_order_release);
        }

        if (autoActive)
        {
            // Applied after the analysis write, so the analysis ring always sees the rumble before
            // the envelope.
            const float e = std::clamp (level1Values[(size_t) i], 0.0f, 1.0f);
            y0 *= e;
            y1 *= e;
        }

        wet0[i] = y0;
        wet1[i] = y1;
    }

    // Pass 3: envelope amplitude, rumble level, automatic gain and the mix.
    auto* out0 = outputBuffer.getWritePointer (0);
    auto* out1 = outputBuffer.getWritePointer (1);
    float lanePeak = 0.0f, kickPeak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float e = std::clamp (level1Values[(size_t) i], 0.0f, 1.0f);
        const float u = rumbleLevel.getNextValue();
        const float t = kickMix.getNextValue();

        // With the gain stage active the wet buffer already carries the envelope amplitude.
        const float shaped0 = autoActive ? wet0[i] : e * wet0[i];
        const float shaped1 = autoActive ? wet1[i] : e * wet1[i];
        // nextGain is drawn only while automatic gain is active.
        const float g = autoActive ? autoGain.nextGain() : 1.0f;

        const float r0 = u * g * shaped0;
        const float r1 = u * g * shaped1;
        const float k0 = t * dry0[i];
        const float k1 = t * dry1[i];

        out0[i] = k0 + r0;
        out1[i] = k1 + r1;

        // The automatic gain measures the shaped rumble, before the rumble level and its own gain.
        autoGain.addRumble (shaped0, shaped1);

        lanePeak = std::max (lanePeak, std::abs (r0));
        kickPeak = std::max (kickPeak, std::abs (k0));

        // Channel 1 counts toward the peaks only in stereo.
        if (stereo)
        {
            lanePeak = std::max (lanePeak, std::abs (r1));
            kickPeak = std::max (kickPeak, std::abs (k1));
        }

        if (scopeRuns)
            kickMixValues[(size_t) i] = t;
    }

    // Pass 4: scope columns, then the result back into the main block.
    for (int i = 0; i < numSamples; ++i)
    {
        if (scopeRuns)
        {
            const float t = kickMixValues[(size_t) i];

            // The three traces are the kick times its mix, the wet signal before the rumble level,
            // and the output.
            if (stereo)
                writeScope (t * (dry0[i] + dry1[i]) * 0.5f, (wet0[i] + wet1[i]) * 0.5f, (out0[i] + out1[i]) * 0.5f);
            else
                writeScope (t * dry0[i], wet0[i], out0[i]);
        }

        // The main block is overwritten only here, after pass 1 and the copy step have read it.
        main.setSample (0, i, out0[i]);

        if (stereo)
            main.setSample (1, i, out1[i]);
    }

    // The peak hold updates once per chunk, with the chunk length as elapsed time.
    updateKickInPeak (kickInLevel, numSamples);

    if (telemetry != nullptr)
    {
        telemetry->laneLevel.store (lanePeak, std::memory_order_relaxed);
        telemetry->kickLevel.store (kickPeak, std::memory_order_relaxed);
        telemetry->keyLevel.store (keyPeak, std::memory_order_relaxed);
        telemetry->kickInLevel.store (kickInLevel, std::memory_order_relaxed);
        telemetry->kickInPeak.store (kickInHold, std::memory_order_relaxed);
    }
}
