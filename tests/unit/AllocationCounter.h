#pragma once

#include <cstdint>

/** Counts heap allocations, frees and mutex locks made by the calling thread.

    The test executable replaces malloc and its relatives, the global operator new and delete, and
    pthread_mutex_lock (AllocationCounter.cpp) with versions that count per thread and forward to
    the C library, so a check on the test thread is not disturbed by framework threads working at
    the same time, and JUCE's own malloc-based buffers are seen as well. Use a Scope around code
    that must not touch the heap or take a lock:

    @code
    AllocationCounter::Scope scope;
    reverb.processSample (x, l, r);
    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_EQ (scope.locks(), 0);
    @endcode
*/
class AllocationCounter
{
public:
    /** Allocations (malloc, calloc, realloc, aligned forms, operator new) made by the calling thread. */
    static std::int64_t threadAllocations() noexcept;

    /** Frees of non-null pointers made by the calling thread. */
    static std::int64_t threadDeallocations() noexcept;

    /** Mutex locks (blocking or try) taken by the calling thread. */
    static std::int64_t threadLocks() noexcept;

    /** Records the calling thread's counts at construction and reports the difference. */
    class Scope
    {
    public:
        Scope() noexcept
            : startAllocations (threadAllocations()),
              startDeallocations (threadDeallocations()),
              startLocks (threadLocks())
        {
        }

        /** Allocations the constructing thread made since this scope began. */
        std::int64_t allocations() const noexcept      { return threadAllocations() - startAllocations; }

        /** Frees the constructing thread made since this scope began. */
        std::int64_t deallocations() const noexcept    { return threadDeallocations() - startDeallocations; }

        /** Mutex locks the constructing thread took since this scope began. */
        std::int64_t locks() const noexcept            { return threadLocks() - startLocks; }

        /** True when the thread neither allocated nor freed since this scope began. */
        bool clean() const noexcept                    { return allocations() == 0 && deallocations() == 0; }

    private:
        std::int64_t startAllocations, startDeallocations, startLocks;
    };
};
