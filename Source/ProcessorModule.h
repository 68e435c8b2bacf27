#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

struct EngineTelemetry;
struct ModEnvelope;

/** One stage of the signal chain.

    The processor owns its stages in processing order and calls every one of them, in that
    order, for each of these operations. process(), setTransport() and onBypass() run on the
    audio thread and must not block, lock or allocate.
*/
class ProcessorModule
{
public:
    virtual ~ProcessorModule() = default;

    /** Sizes every buffer for the host's rate and maximum block; channels is always 2. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    /** Processes the main block in place; the sidechain block may have no channels. */
    virtual void process (juce::dsp::AudioBlock<float> main, juce::dsp::AudioBlock<float> sidechain) = 0;

    /** Clears every tail and running state (host release). */
    virtual void reset() = 0;

    /** Called on the audio thread when bypass completes, on non-finite output and on standby. */
    virtual void onBypass()                                     { reset(); }

    /** Appends this module's parameters to the layout under construction. */
    virtual void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) = 0;

    /** Caches the raw value pointers of the parameters this module reads. */
    virtual void bindParameters (juce::AudioProcessorValueTreeState& state) = 0;

    /** Host tempo, position in quarter notes and play state, before every processed block. */
    virtual void setTransport (double /*bpm*/, double /*ppq*/, bool /*playing*/) {}

    /** Hooks into the state tree as it is saved and after it is installed. */
    virtual void saveState (juce::ValueTree& /*state*/)        {}
    virtual void loadState (const juce::ValueTree& /*state*/)  {}

    /** Latency in samples; read on the message thread while audio runs. */
    virtual int getLatencySamples() const                        { return 0; }

    /** Hands over the processor's telemetry block, which outlives the module. */
    virtual void setTelemetry (EngineTelemetry* telemetry) = 0;

    /** Spare query slot; both modules answer 0. */
    virtual float queryValue() const                             { return 0.0f; }

    virtual juce::String getName() const = 0;

    /** Modulation envelopes the editor shows; pointers stay valid for the module's lifetime. */
    virtual int getNumEnvelopes() const                          { return 0; }
    virtual ModEnvelope* getEnvelope (int /*index*/)             { return nullptr; }
};
