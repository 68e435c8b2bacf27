#pragma once

#include <juce_core/juce_core.h>

class DrumvaneVoveAudioProcessor;
class BlockTimingLog;

/** Measures one host block for the block-timing log: made at the top of processBlock around the
    whole host block, it reads the steady clock on construction and destruction (also when the
    block is left by an exception) and records the block, but only while logging is on.
    Audio thread; never allocates, locks or touches a file.
*/
class BlockTimingScope
{
public:
    /** Starts measuring a host block of the given length. */
    BlockTimingScope (DrumvaneVoveAudioProcessor& processor, int numSamples) noexcept;

    /** Records the block when it was measured. */
    ~BlockTimingScope();

private:
    DrumvaneVoveAudioProcessor& processor;
    BlockTimingLog& log;
    const int numSamples;
    const bool on;
    juce::int64 startNs = 0;

    JUCE_DECLARE_NON_COPYABLE (BlockTimingScope)
};
