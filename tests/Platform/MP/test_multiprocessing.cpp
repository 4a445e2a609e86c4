/*
 * Tests the critical-region calls of the multiprocessing layer through its public functions only.
 * Each test creates a region, enters and exits it from one or more threads, and then deletes it.
 * The tests check five behaviours: the owning thread can enter again, other threads are held out,
 * only the owner may exit, null handles yield paramErr, and a waiting real-time thread raises the
 * holder's priority. A last test checks that a finite timeout ends the process. The tests pair
 * each enter with an exit on the same thread before deleting the region.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/MP/Multiprocessing.h"

namespace
{

// Entering twice from the same thread returns at once, so the region counts nested entries, and
// two exits are needed to release it.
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
    // Four threads of 20000 increments each reach 80000 only if no increment is lost.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                MPEnterCriticalRegion(region, kDurationForever);
                long lSeen = lCounter;
                // The signal fence keeps the compiler from folding the read and the write into one
                // increment, so unserialised interleaving would show up as a lower count.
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

// Each of the four calls answers a null handle or a null out-pointer with paramErr.
TEST(CriticalRegion, NullArgumentsAreRefused)
{
    EXPECT_EQ(MPCreateCriticalRegion(nullptr), paramErr);
    EXPECT_EQ(MPEnterCriticalRegion(nullptr, kDurationForever), paramErr);
    EXPECT_EQ(MPExitCriticalRegion(nullptr), paramErr);
    EXPECT_EQ(MPDeleteCriticalRegion(nullptr), paramErr);
}

TEST(CriticalRegion, OnlyTheOwnerMayExit)
{
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    ASSERT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);
    OSStatus otherExit = noErr;
    // The exit runs on a thread that never entered, so it is refused and the main thread keeps the
    // region.
    std::thread other([&] { otherExit = MPExitCriticalRegion(region); });
    other.join();
    EXPECT_EQ(otherExit, paramErr);
    // The owner still holds it, once.
    EXPECT_EQ(MPExitCriticalRegion(region), noErr);
    // The only entry is already released, so this extra exit finds nothing held and is refused.
    EXPECT_EQ(MPExitCriticalRegion(region), paramErr);
    MPDeleteCriticalRegion(region);
}

// The scheduler's priority of the calling thread, as /proc shows it: 20 for an ordinary thread at
// nice 0, below 0 while it runs at a real-time priority (its own or one it inherits).
int EffectivePriority()
{
    // gettid selects this thread's own task directory, so the value read is per thread rather than
    // per process.
    std::ifstream stat("/proc/self/task/" + std::to_string(gettid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name field sits in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string field;
    // The fields after the name start with the state (the third); the priority is the eighteenth.
    for (int i = 3; i <= 18 && fields >> field; ++i)
    {
    }
    return std::stoi(field);
}

TEST(CriticalRegion, ARealTimeWaiterLiftsTheThreadInside)
{
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    // A region that cannot inherit priority on this system skips the test instead of failing it,
    // after the region is deleted.
    if (!MPCriticalRegionInheritsPriority(region))
    {
        MPDeleteCriticalRegion(region);
        GTEST_SKIP() << "this system refuses priority inheritance";
    }
    // A positive value shows the main thread starts at an ordinary priority, so a later negative
    // reading can only come from inheritance.
    ASSERT_GT(EffectivePriority(), 0) << "the test runs at a real-time priority already";
    ASSERT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);
    std::atomic<int> waiter{0};  // 1 once it runs at its real-time priority, -1 if it may not
    std::thread realTime([&] {
        const sched_param param{10};
        // Without the needed privilege the policy change fails; the waiter then reports -1 and the
        // test is skipped rather than failed.
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        {
            waiter = -1;
            return;
        }
        waiter = 1;
        // The main thread holds the region, so this call blocks, and while it waits the holder
        // should be raised.
        MPEnterCriticalRegion(region, kDurationForever);
        MPExitCriticalRegion(region);
    });
    bool bLifted = false;
    // Polls every millisecond for up to 20 seconds and stops early once the holder's priority
    // turns negative or the waiter could not become real-time.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         waiter >= 0 && !bLifted && std::chrono::steady_clock::now() < deadline;)
    {
        bLifted = EffectivePriority() < 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Exiting lets the waiter enter and leave. Joining before deleting keeps the region alive
    // while that thread still uses it.
    MPExitCriticalRegion(region);
    realTime.join();
    MPDeleteCriticalRegion(region);
    if (waiter < 0)
        GTEST_SKIP() << "this process may not run a thread at a real-time priority";
    EXPECT_TRUE(bLifted) << "the thread inside kept its own priority while a real-time thread waited";
    // Once the waiter has left, the holder must drop back to a positive priority.
    EXPECT_GT(EffectivePriority(), 0) << "the lift outlasted the wait";
}

// A finite timeout such as 10 is not supported, so the enter call must end the process with a
// message containing the quoted text rather than return an error.
TEST(CriticalRegionDeathTest, BoundedWaitIsRefusedLoudly)
{
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    EXPECT_DEATH(MPEnterCriticalRegion(region, 10), "only kDurationForever");
    MPDeleteCriticalRegion(region);
}

}
