#pragma once

#include "BlockTimingWindow.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** Opt-in diagnostic of how long host blocks take.

    While the marker file "spikelog.on" exists in the log folder, the audio thread measures every
    host block (through BlockTimingScope) and gathers statistics per window; the processor's timer
    asks for the current window once a second and appends one line about it to "spikelog.txt"
    beside the marker. With the marker absent a block costs one flag test.

    Two threads share the object without a lock: the audio thread owns the current window, the
    clocks, the ring slots it fills and the write count; the timer owns the tick count, the
    logging flag and the read count. The snapshot request is the hand-shake between them.
*/
class BlockTimingLog
{
public:
    /** Slots of the snapshot ring; a window is dropped when the timer is this far behind. */
    static constexpr int ringSize = 4;

    /** Timer ticks between two marker checks (once a second at 200 ms). */
    static constexpr int ticksPerCheck = 5;

    /** Sample rate for budgets while the processor has not been prepared. */
    static constexpr double fallbackSampleRate = 48000.0;

    /** Creates a log whose marker and log file live in the given folder. */
    explicit BlockTimingLog (const juce::File& folder = getDefaultFolder());

    /** "Library/OBRUN/Drumvane Vove" below the user's home folder; an invalid file when there is
        no home folder, so the marker is never found. */
    static juce::File getDefaultFolder();

    /** The folder holding "spikelog.on" and "spikelog.txt". */
    const juce::File& getFolder() const noexcept    { return folder; }

    //==============================================================================
    /** Audio thread, at the start of a host block: whether this block is to be measured. When
        logging has just been switched on, the window's clock restarts with this block. */
    bool beginBlock() noexcept;

    /** Audio thread: adds one measured block (steady-clock times in nanoseconds). The sample
        rate is the prepared one (0 before the first prepare); standby is the processor's flag as
        the block left it. */
    void recordBlockTiming (juce::int64 startNs, juce::int64 endNs, int numSamples,
                            double sampleRate, bool standby) noexcept;

    /** The steady clock in nanoseconds. */
    static juce::int64 nowNanoseconds() noexcept;

    //==============================================================================
    /** Message thread, on every timer tick: once every ticksPerCheck ticks, checks the marker,
        asks the audio thread for its window and writes the line of the oldest waiting one. */
    void writeBlockTimingLog (double sampleRate, int editorsOpen, int scopeReaders);

    /** True while the last marker check found the marker. */
    bool isLoggingOn() const noexcept    { return loggingOn.load (std::memory_order_relaxed); }

    /** One line of the log, ending with LF. */
    static juce::String formatLine (const BlockTimingWindow& window, double sampleRate,
                                    int editorsOpen, int scopeReaders, juce::Time now);

private:
    //==============================================================================
    static int bucketFor (double load) noexcept;
    void appendLine (const juce::String& line) const;

    const juce::File folder;

    // Shared between the threads.
    std::atomic<bool> loggingOn { false };
    std::atomic<bool> snapshotRequested { false };
    std::array<BlockTimingWindow, ringSize> ring {};
    std::atomic<juce::uint32> writeCount { 0 };
    std::atomic<juce::uint32> readCount { 0 };

    // Audio thread only.
    bool loggingWasOn = false;
    bool havePreviousBlock = false;
    juce::int64 windowStart = 0;
    juce::int64 previousBlockEnd = 0;
    BlockTimingWindow current;

    // Timer only.
    int tickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockTimingLog)
};
