#pragma once

#include "ProcessorModule.h"

/** The kick trigger, envelopes and rumble tail, mixed with the dry kick. */
class RumbleEngine : public ProcessorModule
{
public:
    RumbleEngine() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::dsp::AudioBlock<float> main, juce::dsp::AudioBlock<float> sidechain) override;
    void reset() override;
    void onBypass() override    { reset(); }

    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override;
    void bindParameters (juce::AudioProcessorValueTreeState& state) override;
    void setTransport (double bpm, double ppq, bool playing) override;
    void setTelemetry (EngineTelemetry* t) override    { telemetry = t; }

    juce::String getName() const override    { return "Rumble"; }

private:
    EngineTelemetry* telemetry = nullptr;
    double tempo = 120.0, position = 0.0;
    bool playing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RumbleEngine)
};
