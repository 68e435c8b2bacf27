#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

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

/** Points HOME (and the config folder below it) at a fresh folder below TMPDIR, so that nothing
    a target reads or writes lands in the real per-user folders; scripts/fuzz.sh points TMPDIR at
    a folder it removes afterwards. */
inline void useTemporaryHome (const char* target)
{
    const auto* tmp = std::getenv ("TMPDIR");
    auto pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/drumvane-fuzz-home-XXXXXX";
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back (0);
    auto* home = mkdtemp (buffer.data());

    if (home == nullptr)
        fail (target, "no temporary home folder");

    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (juce::String (home) + "/.config").toRawUTF8(), 1);
}

} // namespace fuzzsupport
