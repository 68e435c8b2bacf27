/*
 * Processes audio through a chain of modules on the main bus, with an optional sidechain. A short
 * dry delay line keeps the input aligned with the modules' summed latency, so host bypass can
 * crossfade to the dry signal and back. Host blocks larger than the prepared size are split into
 * sub-blocks. Input is sanitised, and long silence puts the processor into a standby that clears
 * the output; non-finite output resets everything. A 200 ms timer refreshes the latency and drives
 * the block-timing log, and loaded state is filtered, completed with defaults and clamped before
 * it replaces the parameters.
 */
#include "DrumvaneVoveAudioProcessor.h"

#include "BlockTimingScope.h"
#include "DrumvaneVoveAudioProcessorEditor.h"
#include "FactoryPresets.h"
#include "HostStateReader.h"
#include "KickStripModule.h"
#include "ParamID.h"
#include "ParameterFactory.h"
#include "RumbleEngine.h"

#include <cmath>

namespace
{
    // Sixty-five slots allow delays of 0 to 64 samples; pushDryDelay clamps a longer latency to
    // 64.
    constexpr int dryLineLength = 65;        // largest usable dry delay: 64 samples
    constexpr float silenceThreshold = 1.0e-7f;
    // Five seconds of continuous silence enter standby; at 48000 Hz that is 240000 samples.
    constexpr double standbySeconds = 5.0;
    constexpr double bypassRampSeconds = 0.02;

    // Replaces NaN and infinite samples with 0 in place and returns the largest magnitude over all
    // channels, or 0 for an empty buffer.
    float sanitiseAndPeak (juce::AudioBuffer<float>& block)
    {
        float peak = 0.0f;

        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            auto* d = block.getWritePointer (c);

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                if (! std::isfinite (d[i]))
                    d[i] = 0.0f;

                peak = juce::jmax (peak, std::abs (d[i]));
            }
        }

        return peak;
    }
}

//==============================================================================
juce::AudioProcessor::BusesProperties DrumvaneVoveAudioProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::mono(), true);
}

DrumvaneVoveAudioProcessor::DrumvaneVoveAudioProcessor()
    : juce::AudioProcessor (makeBuses()),
      modules (createModules()),
      valueTreeState (*this, nullptr, "PARAMS", createParameterLayout())
{
    // createParameterLayout reads modules, so modules must exist before the state object is built.
    for (auto& m : modules)
        m->bindParameters (valueTreeState);

    // This snapshot serves as the root type and the set of known parameter IDs and default
    // children that applyState checks loaded state against.
    defaultState = valueTreeState.copyState();
    bypassValue = valueTreeState.getRawParameterValue (ParamID::hostBypass);

    for (auto& m : modules)
        m->setTelemetry (&telemetry);

    presetManager = std::make_unique<obrun::PresetManager> (valueTreeState, "OBRUN", "Drumvane Vove", "DrvL", "1.0.3",
                                                            [this] { return getFactoryPresets(); });
    presetManager->presetStateProvider = [this] { return getPresetState(); };
    presetManager->presetStateApplier = [this] (const juce::ValueTree& state) { applyPresetState (state); };

    // Hosts may read the latency before they prepare: the first read has to be the one playback
    // will have, not 0 followed by a change.
    refreshLatency();
    // With ticksPerCheck at 5, this interval makes the log check the marker once a second.
    startTimer (200);
}

DrumvaneVoveAudioProcessor::~DrumvaneVoveAudioProcessor()
{
    // The timer is stopped first, so no callback reaches members that are being destroyed.
    stopTimer();
}

std::vector<std::unique_ptr<ProcessorModule>> DrumvaneVoveAudioProcessor::createModules()
{
    std::vector<std::unique_ptr<ProcessorModule>> list;
    list.push_back (std::make_unique<RumbleEngine>());
    list.push_back (std::make_unique<KickStripModule>());
    return list;
}

juce::AudioProcessorValueTreeState::ParameterLayout DrumvaneVoveAudioProcessor::createParameterLayout()
{
    using F = ParameterFactory;
    using T = ValueText::Kind;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (auto& m : modules)
        m->addParameters (layout);

    layout.add (F::boolParam (ParamID::hostBypass, "Bypass", false),
                F::floatParam (ParamID::rmbTrim, "Rumble Trim", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, T::dB0),
                F::boolParam<Setup<juce::AudioParameterBool>> (ParamID::rmbAuto, "Auto Gain", true),
                F::floatParam (ParamID::kickTrim, "Kick Trim", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, T::dB0),
                F::floatParam<Setup<juce::AudioParameterFloat>> (ParamID::autoHoldDb, "Auto Gain Hold",
                                                                  -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, T::dB0, 2),
                F::choiceParam<Setup<juce::AudioParameterChoice>> (ParamID::autoMeas, "Auto Gain Measure",
                                                                   { "Beat Energy", "Peak Loudness", "K Loudness" }, 2, 2),
                F::floatParam (ParamID::env2Depth, "Env Depth", 0.0f, 1.0f, 0.01f, 1.0f, 0.2f, T::pct));

    return layout;
}

juce::AudioProcessorParameter* DrumvaneVoveAudioProcessor::getBypassParameter() const
{
    return valueTreeState.getParameter (ParamID::hostBypass);
}

juce::AudioProcessorEditor* DrumvaneVoveAudioProcessor::createEditor()
{
    return new DrumvaneVoveAudioProcessorEditor (*this);
}

bool DrumvaneVoveAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOut = layouts.getMainOutputChannelSet();
    const auto mainIn = layouts.getMainInputChannelSet();

    // Accepted layouts: main output mono or stereo; main input equal to the output, or mono into
    // stereo; sidechain disabled, mono or stereo. For example, stereo in with mono out is
    // rejected.
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;

    if (mainIn != mainOut
        && ! (mainIn == juce::AudioChannelSet::mono() && mainOut == juce::AudioChannelSet::stereo()))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);

        if (! side.isDisabled() && side != juce::AudioChannelSet::mono() && side != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

//==============================================================================
void DrumvaneVoveAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Modules are always prepared for two channels; a negative block size becomes 0.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (0, maximumExpectedSamplesPerBlock), 2 };

    for (auto& m : modules)
        m->prepare (spec);

    refreshLatency();

    preparedBlockSize = juce::jmax (0, maximumExpectedSamplesPerBlock);
    preparedSampleRate = sampleRate;

    // A non-empty first delay line is what processBlock takes as proof that prepare has run.
    dryDelaySize = dryLineLength;
    for (auto& line : dryDelayLines)
        line.assign ((size_t) dryDelaySize, 0.0f);
    dryWritePos = 0;

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != preparedBlockSize)
        dryBuffer.setSize (2, preparedBlockSize);

    // The ramp starts at the current bypass state, so playback does not begin with a fade.
    const bool bypassOn = bypassValue != nullptr && bypassValue->load() > 0.5f;
    bypassRamp.reset (sampleRate, bypassRampSeconds);
    bypassRamp.setCurrentAndTargetValue (bypassOn ? 1.0f : 0.0f);
    bypassEngaged = bypassOn;

    standby = false;
    silentSamples = 0;

    // From now on host automation may reach the preset manager on the audio thread.
    presetManager->setAudioRunning (true);
}

void DrumvaneVoveAudioProcessor::releaseResources()
{
    for (auto& m : modules)
        m->reset();

    presetManager->setAudioRunning (false);
}

juce::VST3ClientExtensions* DrumvaneVoveAudioProcessor::getVST3ClientExtensions()
{
    return &hostRunLoopKeeper;
}

void DrumvaneVoveAudioProcessor::refreshLatency()
{
    // The lock serialises calls from the constructor, the timer and setStateInformation. The host
    // latency is set only when the sum changes.
    const std::lock_guard<std::mutex> lock (latencyLock);

    int sum = 0;
    for (auto& m : modules)
        sum += m->getLatencySamples();

    if (sum == lastLatencySum)
        return;

    lastLatencySum = sum;
    // Read by the audio thread in pushDryDelay without taking the lock.
    dryDelaySamples.store (sum);
    setLatencySamples (sum);
}

void DrumvaneVoveAudioProcessor::timerCallback()
{
    refreshLatency();
    blockTimingLog.writeBlockTimingLog (preparedSampleRate,
                                        telemetry.editorsOpen.load (std::memory_order_relaxed),
                                        telemetry.scopeReaders.load (std::memory_order_relaxed));
}

//==============================================================================
template <typename Routine>
void DrumvaneVoveAudioProcessor::processInSubBlocks (juce::AudioBuffer<float>& buffer, Routine&& routine)
{
    const int n = buffer.getNumSamples();
    const int m = preparedBlockSize;

    // Example: 1000 samples with a prepared size of 256 run as 256, 256, 256 and 232. A prepared
    // size of 0 passes the whole buffer.
    if (m > 0 && n > m)
    {
        for (int start = 0; start < n; start += m)
        {
            buffer.setNotClear();
            // The view shares the parent's channel pointers at an offset, so the routine writes
            // straight into the host buffer.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                           start, juce::jmin (n - start, m));
            routine (view);
        }
    }
    else
    {
        routine (buffer);
    }
}

void DrumvaneVoveAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Declared first so that every return path, including the pass-through, is measured; the
    // destructor records the block.
    const BlockTimingScope timing (*this, buffer.getNumSamples());

    // Empty delay lines mean prepareToPlay has not run.
    if (dryDelayLines[0].empty())
    {
        // Never prepared: the modules' buffers are not sized, so pass the input through.
        sanitiseAndPeak (buffer);
        const auto mainChannels = getBusBuffer (buffer, true, 0).getNumChannels();
        copyToExtraOutputs (buffer, mainChannels, false);
        return;
    }

    processInSubBlocks (buffer, [this] (juce::AudioBuffer<float>& b) { processInternal (b); });
}

void DrumvaneVoveAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (dryDelayLines[0].empty())
        return;

    processInSubBlocks (buffer, [this] (juce::AudioBuffer<float>& b) { processBypassedInternal (b); });
}

void DrumvaneVoveAudioProcessor::processInternal (juce::AudioBuffer<float>& block)
{
    const float inputPeak = sanitiseAndPeak (block);

    // Standby ends as soon as any input sample reaches the silence threshold.
    if (standby && inputPeak >= silenceThreshold)
        standby = false;

    // Without a play head or position, modules get 120 bpm, position 0 and stopped.
    double bpm = 120.0, ppq = 0.0;
    bool playing = false;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (auto pos = hostPlayHead->getPosition())
        {
            bpm = pos->getBpm().orFallback (120.0);
            ppq = pos->getPpqPosition().orFallback (0.0);
            playing = pos->getIsPlaying();
        }
    }

    for (auto& m : modules)
        m->setTransport (bpm, ppq, playing);

    telemetry.ppqPosition.store (ppq, std::memory_order_relaxed);
    telemetry.isPlaying.store (playing, std::memory_order_relaxed);

    auto mainBuffer = getBusBuffer (block, true, 0);
    juce::dsp::AudioBlock<float> main (mainBuffer);
    juce::dsp::AudioBlock<float> side;

    // The block keeps a pointer into the buffer's own channel list, so the buffer has to live
    // as long as the block is used.
    juce::AudioBuffer<float> sideBuffer;

    if (getBusCount (true) > 1 && getChannelLayoutOfBus (true, 1).size() > 0)
    {
        sideBuffer = getBusBuffer (block, true, 1);
        if (sideBuffer.getNumChannels() > 0)
            side = juce::dsp::AudioBlock<float> (sideBuffer);
    }

    // The dry line is fed on every block, so its contents are current whenever a bypass fade
    // starts.
    pushDryDelay (main);

    bool processModules = true;

    // While bypass is on, modules keep processing until the ramp reaches 1. Then onBypass fires
    // once per engagement and the output becomes pure delayed dry.
    if (bypassValue != nullptr && bypassValue->load() > 0.5f)
    {
        bypassRamp.setTargetValue (1.0f);

        if (! bypassRamp.isSmoothing())
        {
            if (! bypassEngaged)
                for (auto& m : modules)
                    m->onBypass();

            bypassEngaged = true;
            copyDryInto (main, mainBuffer.hasBeenCleared());
            processModules = false;
        }
    }
    else
    {
        bypassRamp.setTargetValue (0.0f);
    }

    if (processModules)
    {
        bypassEngaged = false;

        // In standby the modules are skipped and the main output is cleared.
        if (standby)
        {
            if (! mainBuffer.hasBeenCleared())
                mainBuffer.clear();
        }
        else
        {
            for (auto& m : modules)
                m->process (main, side);
        }
    }

    // The ramp value is the dry share: 1 is all dry and 0 is all processed.
    if (bypassRamp.isSmoothing() || (! bypassEngaged && bypassRamp.getCurrentValue() > 0.0f))
        applyBypassCrossfade (main);

    copyToExtraOutputs (block, (int) main.getNumChannels(), mainBuffer.hasBeenCleared());

    auto output = getBusBuffer (block, false, 0);

    // Any non-finite output sample resets the modules and the dry history and clears the block;
    // setting c also ends the outer loop.
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        auto* d = output.getReadPointer (c);

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            if (! std::isfinite (d[i]))
            {
                resetAll();
                block.clear();
                c = output.getNumChannels();
                break;
            }
        }
    }

    // The silence count restarts on any input or output sample at or above the threshold. It grows
    // by the sub-block length, so splitting does not change the time to standby.
    if (! standby && output.getNumSamples() > 0)
    {
        const float outputPeak = output.hasBeenCleared() ? 0.0f : output.getMagnitude (0, output.getNumSamples());

        if (inputPeak >= silenceThreshold || outputPeak >= silenceThreshold || ! std::isfinite (outputPeak))
        {
            silentSamples = 0;
        }
        else
        {
            silentSamples += block.getNumSamples();

            if ((double) silentSamples >= standbySeconds * preparedSampleRate)
            {
                standby = true;
                silentSamples = 0;
                // The reset on entering standby lets processing resume from a clean state; the
                // meters are zeroed so they do not freeze at their last level.
                resetAll();
                telemetry.laneLevel.store (0.0f, std::memory_order_relaxed);
                telemetry.kickLevel.store (0.0f, std::memory_order_relaxed);
                telemetry.keyLevel.store (0.0f, std::memory_order_relaxed);
            }
        }
    }
}

void DrumvaneVoveAudioProcessor::processBypassedInternal (juce::AudioBuffer<float>& block)
{
    auto mainBuffer = getBusBuffer (block, true, 0);
    juce::dsp::AudioBlock<float> main (mainBuffer);
    pushDryDelay (main);

    if (! bypassEngaged)
    {
        for (auto& m : modules)
            m->onBypass();

        bypassEngaged = true;
    }

    bypassRamp.setCurrentAndTargetValue (1.0f);
    copyDryInto (main, mainBuffer.hasBeenCleared());
    copyToExtraOutputs (block, (int) main.getNumChannels(), mainBuffer.hasBeenCleared());
}

//==============================================================================
void DrumvaneVoveAudioProcessor::pushDryDelay (juce::dsp::AudioBlock<float>& main)
{
    // n is bounded by dryBuffer, which is sized to the prepared block size that sub-blocks never
    // exceed.
    const int n = juce::jmin (dryBuffer.getNumSamples(), (int) main.getNumSamples());
    // For example, a latency of 100 gives a delay of 64.
    const int d = juce::jmin (dryDelaySize - 1, dryDelaySamples.load (std::memory_order_relaxed));
    const int channels = juce::jmin (2, (int) main.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        dryBuffer.setNotClear();
        auto* line = dryDelayLines[c].data();
        auto* in = main.getChannelPointer ((size_t) c);
        auto* out = dryBuffer.getWritePointer (c);
        int w = dryWritePos;
        // The read index trails the write index by d with wrap: w=3 and d=10 in 65 slots give
        // r=58.
        int r = w - d;
        if (r < 0)
            r += dryDelaySize;

        for (int k = 0; k < n; ++k)
        {
            // The sample is written before it is read, so d=0 returns the current input.
            line[w] = in[k];
            out[k] = line[r];
            if (++w == dryDelaySize) w = 0;
            if (++r == dryDelaySize) r = 0;
        }
    }

    // Every channel starts from the same write position, so it is advanced once after all
    // channels.
    if (dryDelaySize > 0)
        dryWritePos = (dryWritePos + n) % dryDelaySize;
}

void DrumvaneVoveAudioProcessor::copyDryInto (juce::dsp::AudioBlock<float>& main, bool mainIsClear)
{
    const int channels = juce::jmin (2, (int) main.getNumChannels());
    const int n = juce::jmin (dryBuffer.getNumSamples(), (int) main.getNumSamples());

    for (int c = 0; c < channels; ++c)
    {
        auto* out = main.getChannelPointer ((size_t) c);

        // A cleared dryBuffer (after resetAll) means the output should be silence; filling is
        // skipped when the main buffer is already clear.
        if (dryBuffer.hasBeenCleared())
        {
            if (! mainIsClear)
                std::fill (out, out + n, 0.0f);
        }
        else
        {
            std::copy (dryBuffer.getReadPointer (c), dryBuffer.getReadPointer (c) + n, out);
        }
    }
}

void DrumvaneVoveAudioProcessor::applyBypassCrossfade (juce::dsp::AudioBlock<float>& main)
{
    const int channels = juce::jmin (2, (int) main.getNumChannels());
    const int n = juce::jmin (dryBuffer.getNumSamples(), (int) main.getNumSamples());

    for (int i = 0; i < n; ++i)
    {
        // One ramp step per sample, shared by both channels, so they fade together.
        const float x = bypassRamp.getNextValue();

        for (int c = 0; c < channels; ++c)
        {
            auto* out = main.getChannelPointer ((size_t) c);
            out[i] = x * dryBuffer.getSample (c, i) + (1.0f - x) * out[i];
        }
    }
}

void DrumvaneVoveAudioProcessor::copyToExtraOutputs (juce::AudioBuffer<float>& block, int mainChannels, bool mainIsClear)
{
    auto output = getBusBuffer (block, false, 0);

    // Output channels past the main input's channel count get a copy of channel 0, or silence when
    // there is nothing to copy.
    for (int c = mainChannels; c < output.getNumChannels(); ++c)
    {
        if (mainIsClear || mainChannels == 0)
            juce::FloatVectorOperations::clear (output.getWritePointer (c), output.getNumSamples());
        else
            juce::FloatVectorOperations::copy (output.getWritePointer (c), output.getReadPointer (0), output.getNumSamples());
    }
}

// onBypass is used here to reset each module's state, together with the dry history.
void DrumvaneVoveAudioProcessor::resetAll()
{
    for (auto& m : modules)
        m->onBypass();

    for (auto& line : dryDelayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    dryBuffer.clear();
}

//==============================================================================
juce::ValueTree DrumvaneVoveAudioProcessor::makeState()
{
    auto tree = valueTreeState.copyState();
    tree.setProperty ("stateVersion", 1, nullptr);

    for (auto& m : modules)
        m->saveState (tree);

    return tree;
}

juce::ValueTree DrumvaneVoveAudioProcessor::getPresetState()
{
    auto tree = makeState();
    // Presets carry no bypass, so loading one never toggles it.
    auto bypass = tree.getChildWithProperty ("id", ParamID::hostBypass);

    if (bypass.isValid())
        tree.removeChild (bypass, nullptr);

    return tree;
}

void DrumvaneVoveAudioProcessor::applyPresetState (const juce::ValueTree& state)
{
    auto copy = state.createCopy();
    // The current bypass value is forced into the applied copy, so applying a preset keeps the
    // bypass as it is.
    const float v = bypassValue != nullptr ? bypassValue->load() : 0.0f;
    auto bypass = copy.getChildWithProperty ("id", ParamID::hostBypass);

    if (bypass.isValid())
    {
        bypass.setProperty ("value", v, nullptr);
    }
    else
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ParamID::hostBypass, nullptr);
        child.setProperty ("value", v, nullptr);
        copy.appendChild (child, nullptr);
    }

    applyState (copy);
}

void DrumvaneVoveAudioProcessor::applyState (const juce::ValueTree& state)
{
    if (! state.isValid() || ! state.hasType (defaultState.getType()))
        return;

    auto copy = state.createCopy();
    HostStateReader::dropRepeatedProperties (copy);

    // Only the first child of each known ID stays. The framework binds a parameter to the last
    // child carrying its ID while every lookup here finds the first, so a duplicate would let a
    // value win that the rules below never saw (a second "kick_trim" would escape the reset).
    juce::StringArray seenIds;

    // i advances only when a child is kept, because removal shifts the following children down.
    for (int i = 0; i < copy.getNumChildren();)
    {
        auto child = copy.getChild (i);
        const auto id = child["id"].toString();

        if (! child.hasProperty ("id")
            || ! defaultState.getChildWithProperty ("id", child["id"]).isValid()
            || seenIds.contains (id))
        {
            copy.removeChild (i, nullptr);
        }
        else
        {
            HostStateReader::dropRepeatedProperties (child);
            seenIds.add (id);
            ++i;
        }
    }

    // Parameters missing from the loaded state get their default child.
    for (const auto& def : defaultState)
    {
        if (def.hasProperty ("id") && ! copy.getChildWithProperty ("id", def["id"]).isValid())
            copy.appendChild (def.createCopy(), nullptr);
    }

    // The framework would hand NaN straight to the parameter and read words as 0, so a value
    // that is not a finite number falls back to the parameter's default; numbers outside the
    // range are clamped into it.
    for (auto child : copy)
    {
        auto* param = valueTreeState.getParameter (child["id"].toString());

        if (param == nullptr)
            continue;

        const auto& range = param->getNormalisableRange();
        // Example: a Rumble Trim stored as 30 is clamped to 12, while a non-numeric value gets the
        // default of 0.
        const auto stored = HostStateReader::readFiniteNumber (child["value"]);
        const double value = stored.has_value()
                               ? juce::jlimit ((double) range.start, (double) range.end, *stored)
                               : (double) param->convertFrom0to1 (param->getDefaultValue());

        child.setProperty ("value", value, nullptr);
    }

    // Whenever applyState runs, Kick Trim is set to 0, whatever the stored value.
    auto kickTrim = copy.getChildWithProperty ("id", ParamID::kickTrim);
    if (kickTrim.isValid())
        kickTrim.setProperty ("value", 0.0, nullptr);

    valueTreeState.replaceState (copy);

    // Modules read their own properties after the parameters have been replaced.
    for (auto& m : modules)
        m->loadState (valueTreeState.state);
}

void DrumvaneVoveAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = makeState();

    // The session child is written after the parameters and is taken out again on load before
    // applyState.
    if (presetManager != nullptr)
        tree.appendChild (presetManager->writeSessionState(), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void DrumvaneVoveAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts may hand over anything: a block that is not one of ours changes nothing at all.
    const auto xml = HostStateReader::readXml (data, sizeInBytes);

    // The root tag must match the default state's type, ignoring case.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (defaultState.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    auto session = tree.getChildWithName ("SESSION");

    // The session is kept aside so it can be handed to the preset manager after the parameters are
    // applied.
    if (session.isValid())
        tree.removeChild (session, nullptr);

    applyState (tree);

    // The history belongs to the state that was just replaced.
    undoStack.clear();
    redoStack.clear();
    lastAppliedState = {};

    // After the parameters, so that the session's modified mark wins over the edits the apply
    // itself caused.
    if (presetManager != nullptr)
        presetManager->readSessionState (session);

    // A restored oversampling factor changes the latency at once for a host that has not
    // prepared yet; while playing, the strip only switches in its next block and the timer
    // passes that on.
    refreshLatency();
}

//==============================================================================
std::vector<obrun::PresetManager::FactoryPreset> DrumvaneVoveAudioProcessor::getFactoryPresets()
{
    // The catalogue is built from the default state, so every factory preset starts from the same
    // known parameters.
    return FactoryPresets::getCatalogue (defaultState);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DrumvaneVoveAudioProcessor();
}
