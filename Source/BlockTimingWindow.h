#pragma once

#include <array>
#include <cstdint>

/** Statistics of about one second of host blocks, gathered on the audio thread and handed to
    the timer through the block-timing log's snapshot ring. Times are in microseconds, positions
    ("at") in seconds from the window start.
*/
struct BlockTimingWindow
{
    /** Number of load buckets: below 10, 20, 40, 60, 80, 100 % of the budget, and 100 % or more. */
    static constexpr int numBuckets = 7;

    int32_t blocks = 0;             ///< host blocks measured in the window
    int32_t standbyBlocks = 0;      ///< blocks after which the processor was in standby
    int32_t smallestSize = 0;       ///< smallest host block length in samples
    int32_t largestSize = 0;        ///< largest host block length in samples
    double totalTime = 0.0;         ///< sum of the block durations
    double longestTime = 0.0;       ///< longest block duration
    double longestAt = 0.0;         ///< start of the longest block
    double longestGap = 0.0;        ///< longest time between one block's end and the next one's start
    double longestGapAt = 0.0;      ///< start of the block after the longest gap
    double budget = 0.0;            ///< real-time budget of the window's first block
    std::array<int32_t, numBuckets> histogram {};
    double length = 0.0;            ///< window start to the start of the block that closed it
};
