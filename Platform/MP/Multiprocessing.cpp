#include "Platform/MP/Multiprocessing.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

struct OpaqueMPCriticalRegionID
{
    std::recursive_mutex mutex;
};

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* pRegion)
{
    if (!pRegion)
        return paramErr;
    *pRegion = new (std::nothrow) OpaqueMPCriticalRegionID;
    return *pRegion ? noErr : memFullErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID region)
{
    if (!region)
        return paramErr;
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
    region->mutex.lock();
    return noErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID region)
{
    if (!region)
        return paramErr;
    region->mutex.unlock();
    return noErr;
}
