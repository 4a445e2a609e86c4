/*
 * Tests CFilter's preset store and current parameter record, using CTwoValues, a filter whose
 * current record holds two values and which counts ActivatePreset calls. CFilterPreset holds a
 * name and a float array sized by Init, AddParameter and RemoveParameter. Presets are added,
 * indexed, edited and removed, and SetPreset copies one into the current record. SetParameter
 * writes the current record, and both calls lead to ActivatePreset. The tests check every indexed
 * call at both ends, and finish with Copy, the sample rate setter and concurrent SetPreset calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "Common/filter.h"

namespace
{

// Two current values; counts activations.
class CTwoValues : public CFilter
{
public:
    CTwoValues()
    {
        // Sizes the current record to two values, so indices outside 0 .. 1 are out of range for
        // SetParameter and GetParameter.
        m_CurrentPreset.Init(2);
        m_CurrentPreset.SetName("Current");
    }
    void ActivatePreset() override { ++m_nActivations; }
    const CFilterPreset& Current() const { return m_CurrentPreset; }
    int m_nActivations = 0;
};

std::string PresetName(CFilter& f, int32_t n)
{
    char sz[64];
    std::strcpy(sz, "<none>");
    f.GetPresetNameIndexed(n, sz);
    return sz;
}

TEST(PresetRecord, InitAddRemove)
{
    CFilterPreset preset;
    EXPECT_STREQ(preset.GetName(), "Init");
    EXPECT_EQ(preset.GetParameterCount(), 0);

    preset.Init(3);
    EXPECT_EQ(preset.GetParameterCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(preset.GetParameter(i), 0.0f);
    preset.SetParameter(1, 0.5f);
    preset.SetParameter(3, 0.7f);   // outside: ignored
    preset.SetParameter(-1, 0.7f);  // outside: ignored
    EXPECT_EQ(preset.GetParameter(1), 0.5f);
    EXPECT_EQ(preset.GetParameter(3), 0.0f);
    EXPECT_EQ(preset.GetParameter(-1), 0.0f);

    // AddParameter appends a zero and keeps the existing values; RemoveParameter drops values from
    // the end.
    preset.AddParameter();
    EXPECT_EQ(preset.GetParameterCount(), 4);
    EXPECT_EQ(preset.GetParameter(1), 0.5f);
    EXPECT_EQ(preset.GetParameter(3), 0.0f);
    preset.RemoveParameter();
    preset.RemoveParameter();
    EXPECT_EQ(preset.GetParameterCount(), 2);
    EXPECT_EQ(preset.GetParameter(1), 0.5f);

    CFilterPreset single;
    single.Init(1);
    single.RemoveParameter();
    EXPECT_EQ(single.GetParameterCount(), 0);
    // Removing the last value leaves a null array, and a negative Init count gives an empty
    // record.
    EXPECT_EQ(single.m_pfParams, nullptr);
    single.Init(-4);
    EXPECT_EQ(single.GetParameterCount(), 0);
}

TEST(PresetRecord, CopyResizesAndTakesTheName)
{
    CFilterPreset source, target;
    source.Init(3);
    source.SetParameter(2, 0.75f);
    source.SetName("Source");
    target.Init(1);
    // CopyPreset resizes the target from one value to three and takes the source's name.
    EXPECT_TRUE(target.CopyPreset(&source));
    EXPECT_EQ(target.GetParameterCount(), 3);
    EXPECT_EQ(target.GetParameter(2), 0.75f);
    EXPECT_STREQ(target.GetName(), "Source");
    // Values are never shared.
    source.SetParameter(2, 0.1f);
    EXPECT_EQ(target.GetParameter(2), 0.75f);
}

TEST(Presets, AddNamesAndSizes)
{
    CTwoValues f;
    // AddPreset returns the new index; the values of a new preset start at zero.
    EXPECT_EQ(f.AddPreset("Brighten"), 0);
    EXPECT_TRUE(f.SetPresetParameter(0, 1, 0.4f));
    EXPECT_EQ(f.AddPreset("Darken"), 1);
    EXPECT_EQ(f.GetPresetCount(), 2);
    EXPECT_EQ(PresetName(f, 0), "Brighten");
    EXPECT_EQ(f.GetPresetParameterIndexed(0, 0), 0.0f);
    EXPECT_EQ(f.GetPresetParameterIndexed(0, 1), 0.4f);
    EXPECT_EQ(PresetName(f, 1), "Darken");

    EXPECT_EQ(f.AddPreset("A thirty character preset name"), 2);
    // Only the first 23 characters of a name are kept.
    EXPECT_EQ(PresetName(f, 2), "A thirty character pres");
    EXPECT_EQ(PresetName(f, 3), "<none>");
    EXPECT_EQ(PresetName(f, -1), "<none>");
}

TEST(Presets, IndexChecksOnBothSides)
{
    CTwoValues f;
    f.AddPreset("P0");
    struct Case
    {
        int32_t lIndex;
        bool bValid;
    } cases[] = {{-1, false}, {0, true}, {1, false}, {INT32_MIN, false}, {INT32_MAX, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lIndex);
        EXPECT_EQ(f.SetPresetParameter(c.lIndex, 0, 0.5f), c.bValid);
        EXPECT_EQ(f.SetPresetName(c.lIndex, "Renamed"), c.bValid);
        float afValues[2] = {0.1f, 0.2f};
        EXPECT_EQ(f.CreatePreset(c.lIndex, "Created", afValues), c.bValid);
        EXPECT_EQ(f.GetPresetParameterIndexed(c.lIndex, 1), c.bValid ? 0.2f : 0.0f);
        int nBefore = f.m_nActivations;
        f.SetPreset(c.lIndex);
        // SetPreset activates only for a valid index.
        EXPECT_EQ(f.m_nActivations, nBefore + (c.bValid ? 1 : 0));
        // Removing index 5 or an invalid index leaves the count at 1.
        f.RemovePreset(c.lIndex == 0 ? 5 : c.lIndex);  // never remove the valid one here
        EXPECT_EQ(f.GetPresetCount(), 1);
    }
}

TEST(Presets, SetPresetCopiesValuesAndName)
{
    CTwoValues f;
    f.AddPreset("First");
    f.AddPreset("Second");
    f.SetPresetParameter(1, 0, 0.25f);
    f.SetPresetParameter(1, 1, 0.75f);
    f.SetPreset(1);
    EXPECT_EQ(f.GetPreset(), 1);
    EXPECT_EQ(f.GetParameter(0), 0.25f);
    EXPECT_EQ(f.GetParameter(1), 0.75f);
    char sz[32];
    f.GetPresetName(sz);
    EXPECT_STREQ(sz, "Second");

    // Editing the current values leaves the stored preset alone.
    f.SetParameter(0, 0.9f);
    EXPECT_EQ(f.GetPresetParameterIndexed(1, 0), 0.25f);
}

TEST(Presets, SetPresetParameterSkipsValuesBeyondThePreset)
{
    CTwoValues f;
    f.AddPreset("P");
    // A valid preset makes the call return true even when the value index lies outside it; nothing
    // is written.
    EXPECT_TRUE(f.SetPresetParameter(0, 5, 0.3f));
    EXPECT_TRUE(f.SetPresetParameter(0, -1, 0.3f));
    EXPECT_EQ(f.GetPresetParameterIndexed(0, 0), 0.0f);
    EXPECT_EQ(f.GetPresetParameterIndexed(0, 1), 0.0f);
}

TEST(Presets, RemoveKeepsTheOthersInOrder)
{
    CTwoValues f;
    const char* apszNames[] = {"Zero", "One", "Two"};
    for (int i = 0; i < 3; ++i)
    {
        f.AddPreset(apszNames[i]);
        f.SetPresetParameter(i, 0, 0.1f * (i + 1));
    }
    f.SetParameter(1, 0.6f);
    // Later presets shift down by one, and the current record keeps 0.6.
    f.RemovePreset(1);
    ASSERT_EQ(f.GetPresetCount(), 2);
    EXPECT_EQ(PresetName(f, 0), "Zero");
    EXPECT_EQ(PresetName(f, 1), "Two");
    EXPECT_EQ(f.GetPresetParameterIndexed(1, 0), 0.3f);
    EXPECT_EQ(f.GetParameter(1), 0.6f);  // the current record is untouched

    // After the removal, 2 is past the end as well.
    f.RemovePreset(-1);  // ignored like an index that is too high
    f.RemovePreset(2);
    EXPECT_EQ(f.GetPresetCount(), 2);
    f.RemovePreset(0);
    f.RemovePreset(0);
    EXPECT_EQ(f.GetPresetCount(), 0);
}

TEST(Presets, CountWriteAndCreate)
{
    CTwoValues f;
    // SetPresetCount fills the store with default records named Init.
    f.SetPresetCount(3);
    ASSERT_EQ(f.GetPresetCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(PresetName(f, i), "Init");

    f.SetParameter(0, 0.4f);
    f.SetPresetName("Mine");
    // WritePreset stores the current values and the current name at the given index.
    f.WritePreset(2);
    EXPECT_EQ(PresetName(f, 2), "Mine");
    EXPECT_EQ(f.GetPresetParameterIndexed(2, 0), 0.4f);

    float afValues[2] = {0.8f, 0.9f};
    EXPECT_TRUE(f.CreatePreset(0, "Made", afValues));
    EXPECT_EQ(PresetName(f, 0), "Made");
    EXPECT_EQ(f.GetPresetParameterIndexed(0, 1), 0.9f);

    f.SetPresetCount(0);
    EXPECT_EQ(f.GetPresetCount(), 0);
}

TEST(Parameters, OutOfRangeStillActivates)
{
    CTwoValues f;
    int nBefore = f.m_nActivations;
    // SetParameter activates even when it ignores the index, so each of the two calls counts once.
    f.SetParameter(7, 0.5f);
    f.SetParameter(-1, 0.5f);
    EXPECT_EQ(f.m_nActivations, nBefore + 2);
    EXPECT_EQ(f.GetParameter(0), 0.0f);
    EXPECT_EQ(f.GetParameter(1), 0.0f);
    EXPECT_EQ(f.GetParameter(7), 0.0f);
    EXPECT_EQ(f.GetParameter(-1), 0.0f);
}

// Records what Copy passes through the virtual setters.
class CSettingsRecorder : public CTwoValues
{
public:
    // Each override records its argument and forwards it to CFilter, so the base behaviour is
    // unchanged.
    bool SetSampleRate(uint32_t r) override
    {
        m_dwRate = r;
        return CFilter::SetSampleRate(r);
    }
    bool SetChannels(uint32_t n) override
    {
        m_dwChannelsSeen = n;
        return CFilter::SetChannels(n);
    }
    bool SetBlockSize(uint32_t n) override
    {
        m_dwBlock = n;
        return CFilter::SetBlockSize(n);
    }
    uint32_t m_dwRate = 0, m_dwChannelsSeen = 0, m_dwBlock = 0;
};

TEST(Parameters, CopyTakesSettingsAndCurrentValuesNotPresets)
{
    CTwoValues source;
    source.SetSampleRate(44100);
    source.SetChannels(1);
    source.SetBlockSize(256);
    source.SetParameter(0, 0.3f);
    source.SetParameter(1, 0.6f);
    source.SetPresetName("Copied");
    source.AddPreset("Stored");

    CSettingsRecorder target;
    int nBefore = target.m_nActivations;
    // Copy sends the source's rate, channels and block size through the virtual setters, takes its
    // current values and name but not its presets, and activates once.
    EXPECT_TRUE(target.Copy(static_cast<CFilter*>(&source)));
    EXPECT_EQ(target.m_dwRate, 44100u);
    EXPECT_EQ(target.m_dwChannelsSeen, 1u);
    EXPECT_EQ(target.m_dwBlock, 256u);
    EXPECT_EQ(target.GetParameter(0), 0.3f);
    EXPECT_EQ(target.GetParameter(1), 0.6f);
    char sz[32];
    target.GetPresetName(sz);
    EXPECT_STREQ(sz, "Copied");
    EXPECT_EQ(target.GetPresetCount(), 0);
    EXPECT_EQ(target.m_nActivations, nBefore + 1);

    // The interface overload reaches the same copy.
    EXPECT_TRUE(target.Copy(static_cast<IAudioEffect*>(&source)));
}

TEST(Parameters, SampleRateOfZeroKeepsThePreviousRate)
{
    CFilter f;
    f.SetSampleRate(44100);
    // A rate of zero is ignored.
    f.SetSampleRate(0);
    EXPECT_EQ(f.GetSampleRate(), 44100u);
}

TEST(Parameters, ConcurrentPresetAndParameterChangesStayConsistent)
{
    // Preset 0 holds (0.1, 0.1) and preset 1 (0.9, 0.9); an activation must never see a mix.
    class CPairChecker : public CTwoValues
    {
    public:
        void ActivatePreset() override
        {
            // Reads both values under CFilterLock; a nonzero m_nTorn means an activation saw one
            // value from each preset.
            CFilterLock lock(this);
            float a = m_CurrentPreset.GetParameter(0), b = m_CurrentPreset.GetParameter(1);
            if (a != b)
                ++m_nTorn;
        }
        int m_nTorn = 0;
    } f;
    f.AddPreset("Low");
    f.AddPreset("High");
    for (int i = 0; i < 2; ++i)
    {
        f.SetPresetParameter(0, i, 0.1f);
        f.SetPresetParameter(1, i, 0.9f);
    }
    std::thread a([&] {
        for (int i = 0; i < 20000; ++i)
            f.SetPreset(i & 1);
    });
    // The two threads ask for opposite presets at each step, so their SetPreset calls keep
    // crossing.
    std::thread b([&] {
        for (int i = 0; i < 20000; ++i)
            f.SetPreset((i + 1) & 1);
    });
    a.join();
    b.join();
    EXPECT_EQ(f.m_nTorn, 0);
}

}
