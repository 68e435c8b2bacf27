#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// Defining these in the executable interposes them for the whole process, including the plug-in
// code linked into it and the shared libraries it loads. Each forwards to the C library's own
// implementation, so behaviour is unchanged apart from the counting.
//
// Under AddressSanitizer (scripts/sanitize.sh) the sanitizer owns the heap: memory from the C
// library's allocator handed to its free would abort the program. There the sanitizer's own
// allocation hooks do the counting instead, for malloc and operator new alike.

#if defined (__SANITIZE_ADDRESS__)
 #define DRUMVANE_ADDRESS_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define DRUMVANE_ADDRESS_SANITIZER 1
 #endif
#endif

#ifndef DRUMVANE_ADDRESS_SANITIZER
 #define DRUMVANE_ADDRESS_SANITIZER 0
#endif

#if DRUMVANE_ADDRESS_SANITIZER
// The sanitizer runtime's own interface (GCC ships the runtime without this header).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));
#endif

#if ! DRUMVANE_ADDRESS_SANITIZER
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}
#endif

namespace
{
    // Plain integers need no dynamic initialisation, so they are safe to touch from inside the
    // allocator even while a thread is being set up or torn down.
    thread_local std::int64_t allocationCount = 0;
    thread_local std::int64_t deallocationCount = 0;
    thread_local std::int64_t lockCount = 0;

    using MutexFn = int (*) (pthread_mutex_t*);

    // Looked up on first use: a static initialiser elsewhere may lock before this file's run.
    MutexFn realMutex (const char* name, MutexFn& cache) noexcept
    {
        if (cache == nullptr)
            cache = (MutexFn) dlsym (RTLD_NEXT, name);

        return cache;
    }

    MutexFn realMutexLock = nullptr;
    MutexFn realMutexTryLock = nullptr;

   #if DRUMVANE_ADDRESS_SANITIZER
    void countAllocation (const volatile void*, size_t) noexcept    { ++allocationCount; }
    void countFree (const volatile void* p) noexcept                 { if (p != nullptr) ++deallocationCount; }

    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, countFree);
   #else
    void* alignedOrNull (std::size_t size, std::size_t alignment) noexcept
    {
        if (alignment < sizeof (void*))
            alignment = sizeof (void*);

        ++allocationCount;
        return __libc_memalign (alignment, size == 0 ? 1 : size);
    }
   #endif
}

extern "C"
{
   #if ! DRUMVANE_ADDRESS_SANITIZER
    void* malloc (size_t size)
    {
        ++allocationCount;
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        ++allocationCount;
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        ++allocationCount;
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            ++deallocationCount;

        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size)
    {
        ++allocationCount;
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        ++allocationCount;
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        ++allocationCount;
        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr && size != 0)
            return ENOMEM;

        *result = p;
        return 0;
    }
   #endif

    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        ++lockCount;
        return realMutex ("pthread_mutex_lock", realMutexLock) (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        ++lockCount;
        return realMutex ("pthread_mutex_trylock", realMutexTryLock) (m);
    }
}

std::int64_t AllocationCounter::threadAllocations() noexcept    { return allocationCount; }
std::int64_t AllocationCounter::threadDeallocations() noexcept  { return deallocationCount; }
std::int64_t AllocationCounter::threadLocks() noexcept          { return lockCount; }

#if ! DRUMVANE_ADDRESS_SANITIZER

// operator new and delete go through the counted malloc and free above.

void* operator new (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept     { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept   { return std::malloc (size == 0 ? 1 : size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = alignedOrNull (size, static_cast<std::size_t> (alignment)))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = alignedOrNull (size, static_cast<std::size_t> (alignment)))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedOrNull (size, static_cast<std::size_t> (alignment));
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedOrNull (size, static_cast<std::size_t> (alignment));
}

void operator delete (void* p) noexcept                                             { std::free (p); }
void operator delete[] (void* p) noexcept                                           { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                                { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                              { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                      { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                    { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                           { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                         { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept              { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept            { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept    { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept  { std::free (p); }

#endif
