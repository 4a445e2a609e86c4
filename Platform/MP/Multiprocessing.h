// Critical regions of the Multiprocessing Services, over a recursive mutex that inherits priority:
// while a thread of higher priority (a host's real-time audio thread) waits to enter, the thread
// inside runs at that priority, so no thread of a priority in between keeps the waiter out. Where
// the system refuses priority inheritance, the region is a plain recursive mutex.
// Only the unlimited wait is supported; any other duration is refused.
#pragma once

#include <cstdint>

typedef int32_t OSStatus;
typedef int32_t Duration;
typedef struct OpaqueMPCriticalRegionID* MPCriticalRegionID;

enum : Duration { kDurationForever = 0x7FFFFFFF };
enum : OSStatus
{
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    kMPInsufficientResourcesErr = -29298,
};

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* pRegion);
OSStatus MPDeleteCriticalRegion(MPCriticalRegionID region);
// Blocks until the region is held; the owning thread may enter again. kMPInsufficientResourcesErr
// when the system cannot count one more entry, and the region is not held for it then.
OSStatus MPEnterCriticalRegion(MPCriticalRegionID region, Duration timeout);
// paramErr, changing nothing, from a thread that does not hold the region.
OSStatus MPExitCriticalRegion(MPCriticalRegionID region);
// Whether the region's waiters lift the thread inside to their priority (false where the system
// refused priority inheritance).
bool MPCriticalRegionInheritsPriority(MPCriticalRegionID region);

// Holds a region for one scope.
class CMPRegionLock
{
public:
    explicit CMPRegionLock(MPCriticalRegionID region)
        : m_Region(region), m_bEntered(MPEnterCriticalRegion(region, kDurationForever) == noErr)
    {
    }
    ~CMPRegionLock()
    {
        if (m_bEntered)
            MPExitCriticalRegion(m_Region);
    }
    CMPRegionLock(const CMPRegionLock&) = delete;
    CMPRegionLock& operator=(const CMPRegionLock&) = delete;

private:
    MPCriticalRegionID m_Region;
    bool m_bEntered;
};
