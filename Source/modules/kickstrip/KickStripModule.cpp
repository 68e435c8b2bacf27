#include "KickStripModule.h"

#include "EngineTelemetry.h"
#include "ParamID.h"
#include "ParameterFactory.h"

void KickStripModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using F = ParameterFactory;
    using T = ValueText::Kind;

    layout.add (F::boolParam (ParamID::kickClipOn, "Clip On", true),
                F::floatParam (ParamID::kickClipCeil, "Ceiling", -24.0f, 0.0f, 0.1f, 1.0f, 0.0f, T::dB1),
                F::floatParam (ParamID::kickOut, "Output", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, T::dB0Plus),
                F::choiceParam<Setup<juce::AudioParameterChoice>> (ParamID::kickClipOs, "Clip Oversampling",
                                                                   { "1x", "2x", "4x", "8x" }, 3));
}

void KickStripModule::bindParameters (juce::AudioProcessorValueTreeState&)
{
}

void KickStripModule::prepare (const juce::dsp::ProcessSpec&)
{
}

void KickStripModule::reset()
{
}

void KickStripModule::process (juce::dsp::AudioBlock<float>, juce::dsp::AudioBlock<float>)
{
}
