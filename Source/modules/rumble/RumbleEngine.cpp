#include "RumbleEngine.h"

#include "EngineTelemetry.h"
#include "ParamID.h"
#include "ParameterFactory.h"

void RumbleEngine::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using F = ParameterFactory;
    using T = ValueText::Kind;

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

void RumbleEngine::bindParameters (juce::AudioProcessorValueTreeState&)
{
}

void RumbleEngine::prepare (const juce::dsp::ProcessSpec&)
{
}

void RumbleEngine::reset()
{
}

void RumbleEngine::setTransport (double bpm, double ppq, bool isPlaying)
{
    tempo = bpm;
    position = ppq;
    playing = isPlaying;
}

void RumbleEngine::process (juce::dsp::AudioBlock<float>, juce::dsp::AudioBlock<float>)
{
}
