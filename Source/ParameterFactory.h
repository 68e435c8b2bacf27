/*
 * Static builders that wrap the framework's float, choice and bool parameters with an ID version,
 * which defaults to 1. The template argument lets a caller build a subclass with the same
 * constructor, such as Setup<juce::AudioParameterBool>, instead of the plain framework type.
 */
#pragma once

#include "Setup.h"
#include "ValueText.h"

#include <cmath>
#include <memory>

/** Builders for the layout's parameters, so each module states its table in one line a row. */
struct ParameterFactory
{
    /** Skew that puts the value centre at mid-travel of start..end. */
    static float skewForCentre (float start, float end, float centre)
    {
        /* Solves ((centre - start) / (end - start))^skew = 0.5, the proportion a skewed range
           gives the centre. For 0..1 with centre 0.25, log 0.5 / log 0.25 = 0.5. The centre must
           lie strictly between start and end. */
        return (float) (std::log (0.5) / std::log ((double) (centre - start) / (double) (end - start)));
    }

    template <typename Parameter = juce::AudioParameterFloat>
    static std::unique_ptr<Parameter> floatParam (const char* id, const char* name,
                                                  float start, float end, float step, float skew,
                                                  float defaultValue, ValueText::Kind text, int version = 1)
    {
        return std::make_unique<Parameter> (juce::ParameterID { id, version }, name,
                                            juce::NormalisableRange<float> (start, end, step, skew),
                                            defaultValue, ValueText::attributes (text));
    }

    template <typename Parameter = juce::AudioParameterChoice>
    static std::unique_ptr<Parameter> choiceParam (const char* id, const char* name,
                                                   const juce::StringArray& choices, int defaultIndex, int version = 1)
    {
        return std::make_unique<Parameter> (juce::ParameterID { id, version }, name, choices, defaultIndex);
    }

    template <typename Parameter = juce::AudioParameterBool>
    static std::unique_ptr<Parameter> boolParam (const char* id, const char* name, bool defaultValue, int version = 1)
    {
        return std::make_unique<Parameter> (juce::ParameterID { id, version }, name, defaultValue);
    }
};
