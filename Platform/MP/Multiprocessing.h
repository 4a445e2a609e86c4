// Critical regions of the Multiprocessing Services, over a recursive mutex.
// Only the unlimited wait is supported; any other duration is refused.
#pragma once

#include <cstdint>

typedef int32_t OSStatus;
typedef int32_t Duration;
typedef struct OpaqueMPCriticalRegionID* MPCriticalRegionID;

enum : Duration { kDurationForever = 0x7FFFFFFF };
enum : OSStatus { noErr = 0, paramErr = -50, memFullErr = -108 };

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* pRegion);
OSStatus MPDeleteCriticalRegion(MPCriticalRegionID region);
// Blocks until the region is held; the owning thread may enter again.
OSStatus MPEnterCriticalRegion(MPCriticalRegionID region, Duration timeout);
OSStatus MPExitCriticalRegion(MPCriticalRegionID region);

// Holds a region for one scope.
class CMPRegionLock
{
public:
    explicit CMPRegionLock(MPCriticalRegionID region) : m_Region(region)
    {
        MPEnterCriticalRegion(m_Region, kDurationForever);
    }
    ~CMPRegionLock() { MPExitCriticalRegion(m_Region); }
    CMPRegionLock(const CMPRegionLock&) = delete;
    CMPRegionLock& operator=(const CMPRegionLock&) = delete;

private:
    MPCriticalRegionID m_Region;
};
