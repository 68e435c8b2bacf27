#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace fuzzsupport
{

/** Stops the fuzzer with a message: libFuzzer keeps the input that broke a rule as a crash. */
[[noreturn]] inline void fail (const char* target, const juce::String& what)
{
    std::fprintf (stderr, "%s: %s\n", target, what.toRawUTF8());
    std::abort();
}

/** The input as a size the framework's int-based interfaces take. */
inline int clampedSize (size_t size)
{
    return (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
}

} // namespace fuzzsupport
