/*
 * Holds the reference counting and the shared entry points for every object. Each object records
 * its type and whether it is immortal. CFRetain and CFRelease move the count, and the last release
 * deletes the object through its virtual destructor. Immortal objects skip counting entirely. A
 * null object, or a release past zero, ends the process through VTCFRefuse. A global atomic counts
 * the mortal objects that exist.
 */
#include "Platform/CoreFoundation/CFInternal.h"

#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<CFIndex> g_liveObjects{0};
}

// Prints the function and the problem to stderr, flushes so the message is not lost, then aborts,
// so it never returns to its caller.
void VTCFRefuse(const char* pszFunction, const char* pszWhat)
{
    std::fprintf(stderr, "CoreFoundation stand-in: %s: %s\n", pszFunction, pszWhat);
    std::fflush(stderr);
    std::abort();
}

__CFType::__CFType(CFTypeID typeID, bool bImmortal) : m_typeID(typeID), m_bImmortal(bImmortal)
{
    if (!m_bImmortal)
        g_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

__CFType::~__CFType()
{
    if (!m_bImmortal)
        g_liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

// Retains only while the count is still above zero, so an object whose last release is under way
// (count 0) is not revived; on failure compare_exchange_weak reloads n and the loop checks again.
bool __CFType::TryRetain()
{
    if (m_bImmortal)
        return true;
    CFIndex n = m_refs.load(std::memory_order_relaxed);
    while (n > 0)
    {
        if (m_refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

static __CFType* AnyObject(CFTypeRef cf, const char* pszFunction)
{
    if (!cf)
        VTCFRefuse(pszFunction, "null object");
    return static_cast<__CFType*>(const_cast<void*>(cf));
}

CFTypeRef CFRetain(CFTypeRef cf)
{
    __CFType* p = AnyObject(cf, "CFRetain");
    if (!p->m_bImmortal)
        p->m_refs.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    __CFType* p = AnyObject(cf, "CFRelease");
    if (p->m_bImmortal)
        return;
    // fetch_sub returns the count as it was before: 1 means this was the last reference, while 0
    // or less means the count was already spent.
    CFIndex before = p->m_refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1)
        delete p;
    else if (before <= 0)
        VTCFRefuse("CFRelease", "object released more often than retained");
}

CFIndex CFGetRetainCount(CFTypeRef cf)
{
    __CFType* p = AnyObject(cf, "CFGetRetainCount");
    // Immortal objects have no counter of their own, so they report a fixed large count.
    return p->m_bImmortal ? CFIndex(0x7fffffff) : p->m_refs.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf)
{
    return AnyObject(cf, "CFGetTypeID")->m_typeID;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2)
{
    const __CFType* a = AnyObject(cf1, "CFEqual");
    const __CFType* b = AnyObject(cf2, "CFEqual");
    // The same pointer is equal without asking the type; otherwise the types must match first,
    // because each Equal casts the other object to its own type.
    if (a == b)
        return true;
    return a->m_typeID == b->m_typeID && a->Equal(*b);
}

CFHashCode CFHash(CFTypeRef cf)
{
    return AnyObject(cf, "CFHash")->Hash();
}

CFIndex VTCFGetLiveObjectCount()
{
    return g_liveObjects.load(std::memory_order_relaxed);
}
