#pragma once

#include "ClipStage.h"
#include "ProcessorModule.h"

#include <atomic>

/** Output gain, DC blocker and the oversampled soft clipper with its ceiling.

    The last stage of the chain. Its latency follows the oversampling factor; the processor
    polls getLatencySamples() from the message thread and passes changes on to the host.
*/
class KickStripModule : public ProcessorModule
{
public:
    /** Length of the pieces a block is cut into; the gain and ceiling ramps step once a piece. */
    static constexpr int pieceLength = 32;

    KickStripModule() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::dsp::AudioBlock<float> main, juce::dsp::AudioBlock<float> sidechain) override;
    void reset() override;

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void bindParameters (juce::AudioProcessorValueTreeState& state) override;
    void setTelemetry (EngineTelemetry* t) override    { telemetry = t; }

    /** The clipper's latency for the factor in use (0, 55, 60 or 62); safe while audio runs.
        Before the first prepare() it is the latency of the factor the parameter asks for, so a
        host that reads it early (or after restoring a state) is told what playback will have. */
    int getLatencySamples() const override;

    juce::String getName() const override    { return "Strip"; }

    /** The oversampling factor a raw "kick_clip_os" value selects (8 when there is none). */
    static int factorForChoice (const std::atomic<float>* value) noexcept;

    /** The stage, for inspection. */
    const ClipStage& getStage() const noexcept    { return stage; }

private:
    ClipStage::Settings readParameters() const noexcept;

    double sampleRate = 48000.0;
    EngineTelemetry* telemetry = nullptr;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ceilingRamp, outputRamp;
    std::atomic<float>* clipOnValue = nullptr;
    std::atomic<float>* ceilingValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* factorValue = nullptr;
    std::atomic<bool> prepared { false };
    ClipStage stage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KickStripModule)
};
