#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Replacing the global allocation operators here applies them to the whole test executable,
// including the plug-in code linked into it.

namespace
{
    // Plain integers need no dynamic initialisation, so they are safe to touch from inside
    // operator new even while the thread is being set up or torn down.
    thread_local std::int64_t allocationCount = 0;
    thread_local std::int64_t deallocationCount = 0;

    void* allocateOrNull (std::size_t size) noexcept
    {
        ++allocationCount;
        return std::malloc (size == 0 ? 1 : size);
    }

    void* allocateAlignedOrNull (std::size_t size, std::size_t alignment) noexcept
    {
        ++allocationCount;

        if (alignment < sizeof (void*))
            alignment = sizeof (void*);

        void* p = nullptr;

        if (posix_memalign (&p, alignment, size == 0 ? 1 : size) != 0)
            return nullptr;

        return p;
    }

    void release (void* p) noexcept
    {
        if (p == nullptr)
            return;

        ++deallocationCount;
        std::free (p);
    }
}

std::int64_t AllocationCounter::threadAllocations() noexcept    { return allocationCount; }
std::int64_t AllocationCounter::threadDeallocations() noexcept  { return deallocationCount; }

void* operator new (std::size_t size)
{
    if (auto* p = allocateOrNull (size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = allocateOrNull (size))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept     { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept   { return allocateOrNull (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAlignedOrNull (size, static_cast<std::size_t> (alignment)))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAlignedOrNull (size, static_cast<std::size_t> (alignment)))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, static_cast<std::size_t> (alignment));
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedOrNull (size, static_cast<std::size_t> (alignment));
}

void operator delete (void* p) noexcept                                             { release (p); }
void operator delete[] (void* p) noexcept                                           { release (p); }
void operator delete (void* p, std::size_t) noexcept                                { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                              { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                      { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                    { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                           { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                         { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept              { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept            { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept    { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept  { release (p); }
