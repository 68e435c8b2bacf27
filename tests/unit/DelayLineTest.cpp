/*
 * Checks DelayLine's ring buffer. A read with delay k returns the sample written k calls earlier;
 * integer reads clamp to size - 1 and fractional reads to size - 2. Clear, reallocation and
 * missing buffers behave as zero-filled lines. rampLine makes the expected values plain, because
 * after writing 1 to n the sample k back is n - k + 1. AllocationCounter scopes show that clear,
 * write and read neither allocate nor free, and the last test checks the counter itself.
 */
#include "AllocationCounter.h"
#include "modules/rumble/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // Line of `size` samples after writing 1, 2, 3, ... n (so "k back" reads n - k + 1).
    DelayLine rampLine (int size, int n)
    {
        DelayLine line;
        line.allocate (size);

        for (int i = 1; i <= n; ++i)
            line.write ((float) i);

        return line;
    }
}

TEST (DelayLine, ReadsBackTheSampleWrittenDelayCallsEarlier)
{
    // 25 writes into 10 slots: the buffer has wrapped twice, so reads cross the seam.
    const auto line = rampLine (10, 25);

    // 25 writes into 10 slots leave the write position at 5. readInteger reaches nine back, but
    // readFractional only eight, so the fractional delay is held at 8 here.
    for (int n = 1; n <= 9; ++n)
    {
        EXPECT_FLOAT_EQ (line.readInteger (n), (float) (26 - n)) << "delay " << n;
        EXPECT_FLOAT_EQ (line.readFractional ((float) n > 8.0f ? 8.0f : (float) n),
                         (float) (26 - std::min (n, 8))) << "delay " << n;
    }
}

TEST (DelayLine, FractionalReadInterpolatesAndClamps)
{
    const auto line = rampLine (10, 25);

    struct Case { float delay; float expected; };
    const Case cases[] = {
        { 2.5f,   23.5f },  // mean of the samples written 2 and 3 calls earlier
        { 1.25f,  24.75f },
        { 0.3f,   25.0f },  // below 1 reads with delay 1
        { -7.0f,  25.0f },
        { 8.0f,   18.0f },
        { 8.7f,   18.0f },  // at most size - 2
        { 1.0e9f, 18.0f },
        { std::numeric_limits<float>::quiet_NaN(), 25.0f },
        { std::numeric_limits<float>::infinity(),  18.0f },
    };

    // Delays below 1, and NaN, read the newest sample, 25. Delays above 8, and infinity, read 18,
    // eight back.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (line.readFractional (c.delay), c.expected) << "delay " << c.delay;
}

TEST (DelayLine, IntegerReadClampsToTheBuffer)
{
    const auto line = rampLine (10, 25);

    EXPECT_FLOAT_EQ (line.readInteger (0), 25.0f);
    EXPECT_FLOAT_EQ (line.readInteger (-3), 25.0f);
    // Nine back from 25 is 17, the oldest sample ten slots keep; any larger delay reads it too.
    EXPECT_FLOAT_EQ (line.readInteger (9), 17.0f);
    EXPECT_FLOAT_EQ (line.readInteger (1000), 17.0f);
}

TEST (DelayLine, ClearZeroesAndRewindsWithoutResizing)
{
    auto line = rampLine (10, 13);
    // 13 writes into 10 slots wrap once, leaving the write position at 3.
    ASSERT_EQ (line.getWritePosition(), 3);

    // The scope opens after the line is built, so only clear, the write and the reads are counted.
    AllocationCounter::Scope scope;
    line.clear();
    EXPECT_EQ (line.getSize(), 10);
    EXPECT_EQ (line.getWritePosition(), 0);

    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ (line.readInteger (n), 0.0f);

    line.write (5.0f);
    EXPECT_EQ (line.readFractional (1.0f), 5.0f);
    EXPECT_TRUE (scope.clean());
}

TEST (DelayLine, ShortOrMissingBuffersStaySafe)
{
    DelayLine unallocated;
    unallocated.write (1.0f);
    EXPECT_EQ (unallocated.getSize(), 0);
    EXPECT_EQ (unallocated.readFractional (3.0f), 0.0f);
    EXPECT_EQ (unallocated.readInteger (3), 0.0f);

    DelayLine tiny;
    tiny.allocate (1);
    // A request below four slots still gets four.
    EXPECT_EQ (tiny.getSize(), 4);

    for (int i = 0; i < 10; ++i)
        tiny.write ((float) i);

    // After writing 0 to 9, delay 100 clamps to 3 back and reads 7. The fractional read clamps to
    // size - 2 = 2 back and reads 8.
    EXPECT_FLOAT_EQ (tiny.readInteger (100), 7.0f);
    EXPECT_FLOAT_EQ (tiny.readFractional (100.0f), 8.0f);
}

TEST (DelayLine, ReallocateStartsFromSilence)
{
    auto line = rampLine (10, 7);
    line.allocate (32);
    EXPECT_EQ (line.getSize(), 32);
    EXPECT_EQ (line.getWritePosition(), 0);

    for (int n = 1; n <= 31; ++n)
        ASSERT_EQ (line.readInteger (n), 0.0f);
}

namespace
{
    // Keeps the optimiser from eliding a new/delete pair the test wants to see.
    void* volatile allocationSink = nullptr;
}

TEST (AllocationCounter, SeesOnlyTheCurrentScope)
{
    AllocationCounter::Scope outer;
    std::int64_t innerAllocations = 0, innerDeallocations = 0;
    {
        AllocationCounter::Scope inner;
        auto* p = new int (3);
        allocationSink = p;
        auto* a = new float[16];
        allocationSink = a;
        innerAllocations = inner.allocations();
        delete p;
        delete[] a;
        innerDeallocations = inner.deallocations();
    }

    // The outer scope started on the same thread before the inner one, so it sees the same two
    // allocations.
    const auto outerAllocations = outer.allocations();

    AllocationCounter::Scope quiet;
    volatile int x = 0;
    x = x + 1;
    // All counts are copied into locals before any EXPECT runs, so the test framework's own work
    // cannot change them.
    const bool quietClean = quiet.clean();

    EXPECT_EQ (innerAllocations, 2);
    EXPECT_EQ (innerDeallocations, 2);
    EXPECT_EQ (outerAllocations, 2);
    EXPECT_TRUE (quietClean);
}
