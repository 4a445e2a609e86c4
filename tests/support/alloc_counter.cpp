/*
 * Replaces the global operator new and delete so that every allocation made through new, in any of
 * its plain, array, nothrow or aligned forms, adds one to a process-wide atomic counter, which
 * AllocationCount reads and CAllocationScope subtracts from. Every form takes its memory from
 * malloc or aligned_alloc and each delete returns it with free.
 */
#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<uint64_t> g_ullAllocations{0};

void* CountedAlloc(std::size_t n)
{
    ++g_ullAllocations;
    // malloc(0) may return null, which operator new would turn into bad_alloc, so a request for
    // zero bytes asks for one.
    return std::malloc(n ? n : 1);
}

void* CountedAlignedAlloc(std::size_t n, std::align_val_t a)
{
    ++g_ullAllocations;
    std::size_t align = static_cast<std::size_t>(a);
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 10 bytes
    // at 16 become 16, and 0 becomes one whole alignment.
    std::size_t size = (n + align - 1) / align * align;
    return std::aligned_alloc(align, size ? size : align);
}
}

namespace vttest
{
uint64_t AllocationCount() { return g_ullAllocations.load(); }
}

// Everything still goes through malloc, so the address sanitizer keeps watching it.
void* operator new(std::size_t n)
{
    // A throwing new may never return null, so a failed malloc becomes bad_alloc.
    if (void* p = CountedAlloc(n))
        return p;
    throw std::bad_alloc();
}
// The array form forwards to the single form, so each array is counted once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void* operator new(std::size_t n, std::align_val_t a)
{
    if (void* p = CountedAlignedAlloc(n, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
