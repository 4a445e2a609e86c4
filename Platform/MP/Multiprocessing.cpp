#include "Platform/MP/Multiprocessing.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

struct OpaqueMPCriticalRegionID
{
    pthread_mutex_t mutex;
    bool bInheritsPriority;
    // The thread inside and how often it entered: an exit from any other thread is refused before
    // it reaches the mutex.
    std::atomic<std::thread::id> owner;
    int32_t lDepth;
};

namespace
{

// A recursive mutex, with priority inheritance when bInherit; the error of the system otherwise.
int InitRegionMutex(pthread_mutex_t* pMutex, bool bInherit)
{
    pthread_mutexattr_t attr;
    int error = pthread_mutexattr_init(&attr);
    if (error)
        return error;
    error = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (!error && bInherit)
        error = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    if (!error)
        error = pthread_mutex_init(pMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return error;
}

}

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* pRegion)
{
    if (!pRegion)
        return paramErr;
    *pRegion = nullptr;
    auto* pNew = new (std::nothrow) OpaqueMPCriticalRegionID{};
    if (!pNew)
        return memFullErr;
    // A system without priority inheritance (or one that refuses it here) still has the plain
    // recursive mutex; only a lack of memory or resources fails.
    pNew->bInheritsPriority = InitRegionMutex(&pNew->mutex, true) == 0;
    if (!pNew->bInheritsPriority && InitRegionMutex(&pNew->mutex, false) != 0)
    {
        delete pNew;
        return memFullErr;
    }
    *pRegion = pNew;
    return noErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID region)
{
    if (!region)
        return paramErr;
    pthread_mutex_destroy(&region->mutex);
    delete region;
    return noErr;
}

OSStatus MPEnterCriticalRegion(MPCriticalRegionID region, Duration timeout)
{
    if (!region)
        return paramErr;
    if (timeout != kDurationForever)
    {
        // A bounded wait would let a caller run unlocked; nothing here asks for one.
        std::fprintf(stderr, "MPEnterCriticalRegion: only kDurationForever is supported (got %d)\n", timeout);
        std::abort();
    }
    // EAGAIN: the owner's count of entries is at its limit.
    if (pthread_mutex_lock(&region->mutex) != 0)
        return kMPInsufficientResourcesErr;
    if (region->lDepth++ == 0)
        region->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return noErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID region)
{
    if (!region)
        return paramErr;
    if (region->owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return paramErr;
    if (--region->lDepth == 0)
        region->owner.store(std::thread::id(), std::memory_order_relaxed);
    return pthread_mutex_unlock(&region->mutex) == 0 ? noErr : paramErr;
}

bool MPCriticalRegionInheritsPriority(MPCriticalRegionID region) { return region && region->bInheritsPriority; }
