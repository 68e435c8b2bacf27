#pragma once

#include <cstdint>

/** Counts heap allocations and frees made through the global operator new and delete.

    The test executable replaces the global allocation operators (AllocationCounter.cpp) with
    versions that count per thread, so a check on the test thread is not disturbed by framework
    threads that allocate at the same time. Use a Scope around code that must not touch the heap:

    @code
    AllocationCounter::Scope scope;
    reverb.processSample (x, l, r);
    EXPECT_EQ (scope.allocations(), 0);
    @endcode

    malloc and friends called directly are not seen; JUCE and the standard library allocate
    through operator new.
*/
class AllocationCounter
{
public:
    /** Allocations (any form of operator new) made by the calling thread since it started. */
    static std::int64_t threadAllocations() noexcept;

    /** Frees (any form of operator delete of a non-null pointer) made by the calling thread. */
    static std::int64_t threadDeallocations() noexcept;

    /** Records the calling thread's counts at construction and reports the difference. */
    class Scope
    {
    public:
        Scope() noexcept
            : startAllocations (threadAllocations()),
              startDeallocations (threadDeallocations())
        {
        }

        /** Allocations the constructing thread made since this scope began. */
        std::int64_t allocations() const noexcept      { return threadAllocations() - startAllocations; }

        /** Frees the constructing thread made since this scope began. */
        std::int64_t deallocations() const noexcept    { return threadDeallocations() - startDeallocations; }

        /** True when the thread neither allocated nor freed since this scope began. */
        bool clean() const noexcept                    { return allocations() == 0 && deallocations() == 0; }

    private:
        std::int64_t startAllocations, startDeallocations;
    };
};
