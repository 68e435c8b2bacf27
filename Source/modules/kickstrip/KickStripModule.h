#pragma once

#include "ProcessorModule.h"

/** Output gain, DC blocker and the oversampled soft clipper with its ceiling. */
class KickStripModule : public ProcessorModule
{
public:
    KickStripModule() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::dsp::AudioBlock<float> main, juce::dsp::AudioBlock<float> sidechain) override;
    void reset() override;

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void bindParameters (juce::AudioProcessorValueTreeState& state) override;
    void setTelemetry (EngineTelemetry* t) override    { telemetry = t; }

    juce::String getName() const override    { return "Strip"; }

private:
    EngineTelemetry* telemetry = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KickStripModule)
};
