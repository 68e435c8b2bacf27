/*
 * Measures host blocks on the audio thread and writes one statistics line per window from the
 * timer thread. The audio side folds each measured block into a running window. When the timer
 * raises the snapshot request, the audio side closes that window into a four-slot ring indexed by
 * ever-growing write and read counts. The timer checks the marker about once a second, raises the
 * request, and formats and appends the oldest waiting window. beginBlock has to run before
 * recordBlockTiming in each block, so that a fresh switch-on restarts the window clock.
 */
#include "BlockTimingLog.h"

#include <chrono>
#include <iterator>
#include <cmath>

namespace
{
    constexpr const char* markerName = "spikelog.on";
    constexpr const char* logName = "spikelog.txt";
    constexpr size_t logBufferSize = 16384;
}

BlockTimingLog::BlockTimingLog (const juce::File& logFolder)
    : folder (logFolder)
{
}

juce::File BlockTimingLog::getDefaultFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // No usable home folder gives a default File, which writeBlockTimingLog compares against to
    // skip the marker check.
    if (home.getFullPathName().isEmpty() || ! home.isDirectory())
        return {};

    return home.getChildFile ("Library").getChildFile ("OBRUN").getChildFile ("Drumvane Vove");
}

juce::int64 BlockTimingLog::nowNanoseconds() noexcept
{
    // The steady clock is used so that wall-clock adjustments cannot stretch or shrink a measured
    // duration.
    return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

//==============================================================================
bool BlockTimingLog::beginBlock() noexcept
{
    const bool on = loggingOn.load (std::memory_order_relaxed);

    // On the block where logging switches on, the window clock and gap reference restart;
    // otherwise the first gap would span the whole time logging was off.
    if (on && ! loggingWasOn)
        havePreviousBlock = false;

    loggingWasOn = on;
    return on;
}

int BlockTimingLog::bucketFor (double load) noexcept
{
    // Returns the index of the first limit above the load: 35 % gives 2 (below 40), and 100 % or
    // more gives 6. NaN fails every comparison and also lands in 6.
    static constexpr double limits[] = { 10.0, 20.0, 40.0, 60.0, 80.0, 100.0 };

    for (int i = 0; i < (int) std::size (limits); ++i)
        if (load < limits[i])
            return i;

    return BlockTimingWindow::numBuckets - 1;   // also a load that is not a number
}

void BlockTimingLog::recordBlockTiming (juce::int64 startNs, juce::int64 endNs, int numSamples,
                                        double sampleRate, bool standby) noexcept
{
    // The exchange consumes the request, so one request closes one window; it pairs with the
    // timer's release store.
    if (snapshotRequested.exchange (false, std::memory_order_acq_rel))
    {
        // Window length in microseconds, from the window start to the start of this block, which
        // is not counted in it.
        current.length = havePreviousBlock ? (double) (startNs - windowStart) / 1000.0 : 0.0;

        const auto written = writeCount.load (std::memory_order_relaxed);

        // The unsigned difference is the number of waiting slots and stays right across uint32
        // wrap. For example, 7 written and 3 read means 4 waiting, so the window is dropped, but
        // it is still reset below.
        if (written - readCount.load (std::memory_order_acquire) < (juce::uint32) ringSize)
        {
            ring[written % ringSize] = current;
            // The release store makes the slot contents visible before the timer's acquire load
            // can see the new count.
            writeCount.store (written + 1, std::memory_order_release);
        }

        current = {};
        windowStart = startNs;
    }

    // This is the first measured block since start or since switch-on, so its gap is 0 and its
    // "at" positions count from here.
    if (! havePreviousBlock)
    {
        windowStart = startNs;
        previousBlockEnd = startNs;
        havePreviousBlock = true;
    }

    // Budget in microseconds: 512 samples at 48000 Hz gives 10666.7 us.
    const double rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
    const double budget = (double) numSamples * 1000000.0 / rate;

    // Duration and gap are in microseconds, while "since" is in seconds, matching the window's
    // fields.
    const double duration = (double) (endNs - startNs) / 1000.0;
    const double since = (double) (startNs - windowStart) / 1.0e9;
    const double gap = (double) (startNs - previousBlockEnd) / 1000.0;
    previousBlockEnd = endNs;

    // The window's budget comes from its first block alone; later blocks only widen the size
    // range.
    if (current.blocks == 0)
    {
        current.budget = budget;
        current.smallestSize = numSamples;
        current.largestSize = numSamples;
    }

    current.smallestSize = juce::jmin (current.smallestSize, numSamples);
    current.largestSize = juce::jmax (current.largestSize, numSamples);
    ++current.blocks;

    if (standby)
        ++current.standbyBlocks;

    current.totalTime += duration;

    if (duration > current.longestTime)
    {
        current.longestTime = duration;
        current.longestAt = since;
    }

    if (gap > current.longestGap)
    {
        current.longestGap = gap;
        current.longestGapAt = since;
    }

    // Load is measured against the window's budget. A 5333 us block with a 10666.7 us budget is 50
    // %, which falls in bucket 3.
    ++current.histogram[(size_t) bucketFor (duration * 100.0 / budget)];
}

//==============================================================================
void BlockTimingLog::writeBlockTimingLog (double sampleRate, int editorsOpen, int scopeReaders)
{
    // Only ticks 5, 10, 15, … go on.
    if (++tickCount % ticksPerCheck != 0)
        return;

    const bool on = folder != juce::File() && folder.getChildFile (markerName).existsAsFile();
    loggingOn.store (on, std::memory_order_relaxed);

    if (! on)
        return;

    // The window closed by this request is written at a later check, so each line trails its
    // request by at least one check.
    snapshotRequested.store (true, std::memory_order_release);

    const auto read = readCount.load (std::memory_order_relaxed);

    // Nothing is waiting, for example at the first check after switching on.
    if (read == writeCount.load (std::memory_order_acquire))
        return;

    // The slot is copied before the read count is published, because the audio thread may refill
    // the slot once it sees the new count.
    const auto snapshot = ring[read % ringSize];
    readCount.store (read + 1, std::memory_order_release);

    // A window closed before any block was added to it would divide by zero in formatLine, so it
    // is skipped.
    if (snapshot.blocks == 0)
        return;

    appendLine (formatLine (snapshot, sampleRate, editorsOpen, scopeReaders, juce::Time::getCurrentTime()));
}

void BlockTimingLog::appendLine (const juce::String& line) const
{
    // The stream is opened per line and appends to the existing file; it is flushed and closed
    // when it goes out of scope.
    juce::FileOutputStream out (folder.getChildFile (logName), logBufferSize);

    if (! out.openedOk())
        return;

    // CR bytes are dropped so every line ends with a bare LF; writing stops at the first failed
    // byte.
    for (auto* p = line.toRawUTF8(); *p != 0; ++p)
    {
        if (*p == '\r')
            continue;

        if (! out.writeByte (*p))
            break;
    }
}

juce::String BlockTimingLog::formatLine (const BlockTimingWindow& w, double sampleRate,
                                         int editorsOpen, int scopeReaders, juce::Time now)
{
    // juce::String from a double gives general notation with six significant digits; with a
    // count of decimals it gives fixed notation with exactly that many.
    const auto general = [] (double v)             { return juce::String (v); };
    const auto fixed   = [] (double v, int places) { return juce::String (v, places); };

    // Equal sizes print as "512", and differing sizes as "256-512".
    juce::String sizes (w.smallestSize);

    if (w.smallestSize != w.largestSize)
        sizes << "-" << w.largestSize;

    juce::StringArray buckets;

    for (auto count : w.histogram)
        buckets.add (juce::String (count));

    juce::String line;
    // Example: 100 blocks totalling 500000 us with a 10666.7 us budget give "avg 5000us (46.9%)".
    // Milliseconds are zero-padded, so 7 becomes "007".
    line << now.formatted ("%H:%M:%S") << "." << juce::String (now.getMilliseconds()).paddedLeft ('0', 3)
         << "  blk " << w.blocks << " (" << general (w.length * 0.001) << " ms)"
         << "  sz " << sizes
         << "  sr " << general (sampleRate)
         << "  avg " << general (w.totalTime / w.blocks) << "us ("
                     << fixed (w.totalTime * 100.0 / w.blocks / w.budget, 1) << "%)"
         << "  max " << general (w.longestTime) << "us ("
                     << fixed (w.longestTime * 100.0 / w.budget, 1) << "%) @+"
                     << fixed (w.longestAt, 3) << "s"
         << "  gapmax " << fixed (w.longestGap * 0.001, 2) << "ms @+" << fixed (w.longestGapAt, 3) << "s"
         << "  hist<10/20/40/60/80/100/>= " << buckets.joinIntoString ("/")
         << "  ui " << editorsOpen
         << " scope " << scopeReaders
         << "  standby " << w.standbyBlocks
         << "\n";

    return line;
}
