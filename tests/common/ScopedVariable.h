#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

/** An environment variable set (or, given no value, unset) for a scope, then put back as it was:
    for what a test's child processes (the web view's helper among them) are to inherit. */
struct ScopedVariable
{
    ScopedVariable (const char* variableName, const std::optional<juce::String>& value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String (juce::CharPointer_UTF8 (old));

        set (value);
    }

    ~ScopedVariable()    { set (previous); }

    void set (const std::optional<juce::String>& value) const
    {
        if (value.has_value())
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedVariable)
};
