#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/MP/Multiprocessing.h"

namespace
{

TEST(CriticalRegion, OwnerMayEnterAgain)
{
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);
    EXPECT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);
    EXPECT_EQ(MPExitCriticalRegion(region), noErr);
    EXPECT_EQ(MPExitCriticalRegion(region), noErr);
    EXPECT_EQ(MPDeleteCriticalRegion(region), noErr);
}

TEST(CriticalRegion, ExcludesOtherThreads)
{
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    // A non-atomic read-modify-write that loses updates unless the region serialises it.
    long lCounter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                MPEnterCriticalRegion(region, kDurationForever);
                long lSeen = lCounter;
                std::atomic_signal_fence(std::memory_order_seq_cst);
                lCounter = lSeen + 1;
                MPExitCriticalRegion(region);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(lCounter, 80000);
    MPDeleteCriticalRegion(region);
}

TEST(CriticalRegion, NullArgumentsAreRefused)
{
    EXPECT_EQ(MPCreateCriticalRegion(nullptr), paramErr);
    EXPECT_EQ(MPEnterCriticalRegion(nullptr, kDurationForever), paramErr);
    EXPECT_EQ(MPExitCriticalRegion(nullptr), paramErr);
    EXPECT_EQ(MPDeleteCriticalRegion(nullptr), paramErr);
}

TEST(CriticalRegionDeathTest, BoundedWaitIsRefusedLoudly)
{
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    EXPECT_DEATH(MPEnterCriticalRegion(region, 10), "only kDurationForever");
    MPDeleteCriticalRegion(region);
}

}
