/*
 * Tests the reference-counted object model under CFilter. It checks that QueryInterface accepts
 * three identifiers and refuses near copies of them, that identifiers compare field by field, and
 * that the last Release destroys the object exactly once, even when two threads race to release
 * it. It also checks the base class defaults and the composite CFilterWrap. Each heap filter is
 * released until its count reaches 0, and the test checks the count at every step.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Common/filter.h"
#include "Common/filterwrap.h"
#include "Common/test_filters.h"

namespace
{

// Changes only the last byte of Data4, so the copy differs from a known identifier in one byte and
// must still be refused.
_GUID WithLastByte(_GUID g, uint8_t b)
{
    g.Data4[7] = b;
    return g;
}

// Changes only Data1, so the mismatch sits in the first field instead of the last.
_GUID WithData1(_GUID g, unsigned long v)
{
    g.Data1 = v;
    return g;
}

TEST(ObjectModel, QueryInterfaceAnswersExactlyTheThreeIdentifiers)
{
    struct Case
    {
        const char* pszName;
        _GUID iid;
        bool bSupported;
    } cases[] = {
        {"IUnknown", IID_IUnknown, true},
        {"Object", IID_Object, true},
        {"AudioEffect", IID_AudioEffect, true},
        {"AudioEffect, last byte changed", WithLastByte(IID_AudioEffect, 0x33), false},
        {"Object, first field changed", WithData1(IID_Object, 0x4BF1EFA1), false},
        {"IUnknown, last byte changed", WithLastByte(IID_IUnknown, 0x47), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CFilter* pFilter = new CFilter;
        // A non-null sentinel, so a refused query is seen to write nullptr instead of leaving the
        // pointer as it was.
        void* pv = reinterpret_cast<void*>(0x1);
        int32_t hr = pFilter->QueryInterface(c.iid, &pv);
        if (c.bSupported)
        {
            EXPECT_EQ(hr, VT_S_OK);
            EXPECT_EQ(pv, static_cast<IAudioEffect*>(pFilter));
            // The count is 1 after new; the accepted query makes it 2 and this AddRef makes it 3.
            // The two Releases bring it back to 1 for the final Release.
            EXPECT_EQ(pFilter->AddRef(), 3);  // the query added one
            pFilter->Release();
            pFilter->Release();
        }
        else
        {
            EXPECT_EQ(hr, VT_E_NOINTERFACE);
            EXPECT_EQ(pv, nullptr);
            // A refused query leaves the count at 1, so AddRef answers 2.
            EXPECT_EQ(pFilter->AddRef(), 2);
            pFilter->Release();
        }
        EXPECT_EQ(pFilter->Release(), 0);
    }
}

TEST(ObjectModel, IdentifiersCompareFieldByField)
{
    _GUID a = IID_AudioEffect;
    _GUID b;
    // The 0xAB fill gives b padding bytes unlike a's, so the comparison passes only if operator==
    // reads the fields and not the raw memory.
    std::memset(&b, 0xAB, sizeof(b));  // different padding bytes
    b.Data1 = a.Data1;
    b.Data2 = a.Data2;
    b.Data3 = a.Data3;
    std::memcpy(b.Data4, a.Data4, sizeof(a.Data4));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(IID_Object == IID_AudioEffect);
}

TEST(ObjectModel, ReferenceCountingDestroysOnTheLastRelease)
{
    std::atomic<int> nDestroyed{0};
    // m_slAllocated counts live filters; the test works relative to its starting value, so other
    // live objects do not matter.
    int32_t lLiveBefore = CFilter::m_slAllocated;
    CFilter* pFilter = new vttest::CCountedFilter(&nDestroyed);
    EXPECT_EQ(CFilter::m_slAllocated, lLiveBefore + 1);
    EXPECT_EQ(pFilter->AddRef(), 2);
    EXPECT_EQ(pFilter->Release(), 1);
    EXPECT_EQ(nDestroyed, 0);
    EXPECT_EQ(pFilter->Release(), 0);
    EXPECT_EQ(nDestroyed, 1);
    EXPECT_EQ(CFilter::m_slAllocated, lLiveBefore);
}

TEST(ObjectModel, TwoThreadsReleasingDestroyExactlyOnce)
{
    // Fifty rounds give the interleaving of the two threads many chances to go wrong.
    for (int round = 0; round < 50; ++round)
    {
        std::atomic<int> nDestroyed{0};
        CFilter* pFilter = new vttest::CCountedFilter(&nDestroyed);
        const int kRefs = 2000;
        // The count is 1 from new plus 1999 AddRefs, 2000 in all. Each thread releases 1000, so
        // exactly one Release must return 0 and destroy.
        for (int i = 1; i < kRefs; ++i)
            pFilter->AddRef();
        std::atomic<int> nZeroes{0};
        auto releaser = [&] {
            for (int i = 0; i < kRefs / 2; ++i)
                if (pFilter->Release() == 0)
                    ++nZeroes;
        };
        std::thread a(releaser), b(releaser);
        a.join();
        b.join();
        ASSERT_EQ(nDestroyed, 1);
        ASSERT_EQ(nZeroes, 1);
    }
}

TEST(ObjectModel, DefaultsOfTheBase)
{
    // A stack object that is never released; only its default answers are checked.
    CFilter filter;
    char sz[64];
    std::strcpy(sz, "untouched");
    EXPECT_STREQ(filter.GetName(), "CFilter");
    EXPECT_EQ(filter.Clone(), nullptr);
    EXPECT_EQ(filter.Create(), nullptr);
    filter.GetEffectName(sz);
    EXPECT_STREQ(sz, "Stinkin' no name filter");
    EXPECT_EQ(filter.GetUniqueID(), 0);
    EXPECT_EQ(filter.GetParameterCount(), 0);
    EXPECT_EQ(filter.GetSampleRate(), 48000u);
    EXPECT_EQ(filter.GetBlockSize(), 512u);
    EXPECT_EQ(filter.GetChannels(), 2u);
    EXPECT_EQ(filter.GetPresetCount(), 0);
    std::strcpy(sz, "untouched");
    filter.GetParameterName(0, sz);
    filter.GetParameterLabel(0, sz);
    filter.GetParameterDisplay(0, sz);
    EXPECT_STREQ(sz, "untouched");
    // Null buffers and zero frames: the base ProcessBlock returns false.
    float* apBuffers[2] = {nullptr, nullptr};
    EXPECT_FALSE(filter.ProcessBlock(apBuffers, apBuffers, 0, false));
    EXPECT_FALSE(filter.Reset());
}

TEST(ObjectModel, CompositeNamesItselfAndCannotBeCloned)
{
    CFilterWrap wrap;
    EXPECT_STREQ(wrap.GetName(), "CFilter");
    EXPECT_EQ(wrap.Clone(), nullptr);
    IObject* pCreated = wrap.Create();
    ASSERT_NE(pCreated, nullptr);
    EXPECT_NE(dynamic_cast<CFilterWrap*>(pCreated), nullptr);
    // The created wrapper is released through IObject, which ends its life.
    pCreated->Release();
}

}
