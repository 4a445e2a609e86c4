// The plug-in base classes as a host meets them: through the effect record's entries only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/VST/AudioEffectX.h"

namespace
{

// Holds an (index, value) pair for each audioMasterAutomate the plug-in sends; tests clear it
// before use.
std::vector<std::pair<int32_t, float>> g_automations;

// Serves as the host callback: it records automation and answers 0 to every opcode.
intptr_t RecordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
    if (opcode == audioMasterAutomate)
        g_automations.emplace_back(index, opt);
    return 0;
}

// Records what reaches the virtual operations; texts are longer than any host buffer.
class CProbe : public AudioEffectX
{
public:
    // Passes RecordingHost with 3 programs and 2 parameters, the counts the record test checks.
    // The optional pointer counts destructor runs so that closing can be observed.
    explicit CProbe(int* pDestroyed = nullptr) : AudioEffectX(RecordingHost, 3, 2), m_pDestroyed(pDestroyed) {}
    ~CProbe() override
    {
        if (m_pDestroyed)
            ++*m_pDestroyed;
    }

    // Records the frame count only when the base's guards let the call through. m_bThrow makes it
    // throw, to show that exceptions stop at the entry point.
    void processReplacing(float**, float**, int32_t n) override
    {
        if (m_bThrow)
            throw std::runtime_error("processing failed");
        m_lastFrames = n;
    }
    void setParameter(int32_t i, float v) override
    {
        m_lastParam = i;
        m_lastValue = v;
    }
    float getParameter(int32_t i) override { return 0.5f + static_cast<float>(i); }
    // Counts each call before forwarding, so a count of zero proves the dispatcher dropped the
    // value; forwarding keeps getSampleRate current.
    void setSampleRate(float r) override
    {
        ++m_rateCalls;
        AudioEffectX::setSampleRate(r);
    }
    void setBlockSize(int32_t n) override
    {
        ++m_blockCalls;
        AudioEffectX::setBlockSize(n);
    }
    void setProgramName(char* psz) override { m_programName = psz; }
    void getParameterName(int32_t, char* psz) override { FillLong(psz); }
    void getProgramName(char* psz) override { FillLong(psz); }
    bool getEffectName(char* psz) override { return FillLong(psz), true; }
    bool getVendorString(char* psz) override
    {
        if (m_bThrow)
            throw std::runtime_error("no vendor");
        return FillLong(psz), true;
    }
    void suspend() override { ++m_suspends; }
    void resume() override { ++m_resumes; }
    // Returns 1 only for a terminated text shorter than 256, so a result of 1 shows the host's
    // text arrived as a proper string.
    int32_t canDo(char* psz) override { return std::strlen(psz) < 256 ? 1 : -1; }

    // Writes 200 'a' characters plus a terminator, 201 bytes, which is more than any buffer size
    // the text test allows. Any bound on the result must therefore come from the base class.
    static void FillLong(char* psz)
    {
        std::memset(psz, 'a', 200);
        psz[200] = '\0';
    }

    // Null unless a counter was given; the destructor increments the counter through it.
    int* m_pDestroyed;
    bool m_bThrow = false;
    int32_t m_lastFrames = -1;
    int32_t m_lastParam = -1;
    float m_lastValue = -1.0f;
    int m_rateCalls = 0;
    int m_blockCalls = 0;
    int m_suspends = 0;
    int m_resumes = 0;
    std::string m_programName;
};

class AudioEffectXTest : public ::testing::Test
{
protected:
    // Closing through the dispatcher deletes the plug-in, as the close test shows, so no delete
    // follows.
    void TearDown() override
    {
        if (m_pEffect)
            Dispatch(effClose);
    }
    intptr_t Dispatch(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return m_pEffect->dispatcher(m_pEffect, op, index, value, ptr, opt);
    }

    // Members initialise in declaration order, so m_pProbe exists before m_pEffect reads its
    // record.
    CProbe* m_pProbe = new CProbe;
    AEffect* m_pEffect = m_pProbe->getAeffect();
};

TEST_F(AudioEffectXTest, RecordCarriesTheInterfaceDefaults)
{
    // The object field points back at the probe, and an unknown opcode such as 12345 answers 0.
    EXPECT_EQ(m_pEffect->magic, 0x56737450);
    EXPECT_EQ(m_pEffect->object, m_pProbe);
    EXPECT_EQ(m_pEffect->user, nullptr);
    EXPECT_EQ(m_pEffect->numPrograms, 3);
    EXPECT_EQ(m_pEffect->numParams, 2);
    EXPECT_EQ(m_pEffect->flags, 0);
    ASSERT_NE(m_pEffect->process, nullptr);
    ASSERT_NE(m_pEffect->processReplacing, nullptr);
    ASSERT_NE(m_pEffect->processDoubleReplacing, nullptr);
    EXPECT_EQ(Dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(Dispatch(12345), 0);
    // Until the host sends settings, the base assumes 44100 Hz and 1024 frames.
    EXPECT_EQ(m_pProbe->getSampleRate(), 44100.0f);
    EXPECT_EQ(m_pProbe->getBlockSize(), 1024);

    // These setters write straight into the record that the host reads; the flags combine by
    // bitwise or.
    m_pProbe->canProcessReplacing(true);
    m_pProbe->__hasVuDeprecated(true);
    m_pProbe->setNumInputs(2);
    m_pProbe->setUniqueID(0x76746771);
    EXPECT_EQ(m_pEffect->flags, effFlagsCanReplacing | effFlagsHasVu);
    EXPECT_EQ(m_pEffect->numInputs, 2);
    EXPECT_EQ(m_pEffect->uniqueID, 0x76746771);
}

TEST_F(AudioEffectXTest, ParameterEntriesGuardIndexAndValue)
{
    // Each case gives what setParameter should forward; -1 in the expectations means the call was
    // dropped.
    struct Case
    {
        int32_t index;
        float value;
        int32_t expectIndex;
        float expectValue;
    } cases[] = {
        {0, 0.25f, 0, 0.25f},
        {1, 1.5f, 1, 1.0f},
        {0, -0.5f, 0, 0.0f},
        {1, std::numeric_limits<float>::infinity(), 1, 1.0f},
        {0, std::numeric_limits<float>::quiet_NaN(), -1, -1.0f},
        {2, 0.5f, -1, -1.0f},
        {-1, 0.5f, -1, -1.0f},
    };
    // Values outside 0..1 are clamped, so 1.5 and infinity become 1 and -0.5 becomes 0. NaN and
    // indices outside 0..1 never reach the plug-in.
    for (const Case& c : cases)
    {
        // Resetting both fields to -1 before each case makes a dropped call visible.
        m_pProbe->m_lastParam = -1;
        m_pProbe->m_lastValue = -1.0f;
        m_pEffect->setParameter(m_pEffect, c.index, c.value);
        EXPECT_EQ(m_pProbe->m_lastParam, c.expectIndex) << c.index << " " << c.value;
        EXPECT_EQ(m_pProbe->m_lastValue, c.expectValue) << c.index << " " << c.value;
    }
    // A valid index is forwarded unclamped: the probe returns 0.5 + 1 = 1.5. Index 2 or a negative
    // index answers 0.
    EXPECT_EQ(m_pEffect->getParameter(m_pEffect, 1), 1.5f);
    EXPECT_EQ(m_pEffect->getParameter(m_pEffect, 2), 0.0f);
    EXPECT_EQ(m_pEffect->getParameter(m_pEffect, -7), 0.0f);
}

TEST_F(AudioEffectXTest, ProcessingEntriesIgnoreWhatCannotBeProcessed)
{
    float a[4] = {}, b[4] = {};
    float* in[2] = {a, b};
    float* out[2] = {a, b};
    // Each of these calls lacks a buffer, has a frame count that is not positive, or has a null
    // record, so none of them may reach the probe.
    m_pEffect->processReplacing(m_pEffect, nullptr, out, 4);
    m_pEffect->processReplacing(m_pEffect, in, nullptr, 4);
    m_pEffect->processReplacing(m_pEffect, in, out, 0);
    m_pEffect->processReplacing(m_pEffect, in, out, -3);
    m_pEffect->processReplacing(nullptr, in, out, 4);
    EXPECT_EQ(m_pProbe->m_lastFrames, -1);
    // The deprecated accumulating entry and the double entry do nothing.
    m_pEffect->process(m_pEffect, in, out, 4);
    double d[4] = {};
    double* dio[2] = {d, d};
    m_pEffect->processDoubleReplacing(m_pEffect, dio, dio, 4);
    EXPECT_EQ(m_pProbe->m_lastFrames, -1);
    // Only a complete call forwards its frame count.
    m_pEffect->processReplacing(m_pEffect, in, out, 4);
    EXPECT_EQ(m_pProbe->m_lastFrames, 4);
}

TEST_F(AudioEffectXTest, SettingsFromTheHostAreChecked)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The base drops each of these before the override: zero, negative, NaN, infinite, 0.5 Hz, and
    // anything above kVTMaxSampleRate.
    for (float r : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.5f,
                    static_cast<float>(kVTMaxSampleRate + 1), 1e30f})
        Dispatch(effSetSampleRate, 0, 0, nullptr, r);
    EXPECT_EQ(m_pProbe->m_rateCalls, 0);
    Dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(m_pProbe->getSampleRate(), 96000.0f);
    // The maximum itself is accepted, so the upper bound is inclusive.
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kVTMaxSampleRate));
    EXPECT_EQ(m_pProbe->getSampleRate(), static_cast<float>(kVTMaxSampleRate));

    // A block size must be positive and fit int32_t; 2^31 and INT64_MIN do not.
    for (intptr_t n : {intptr_t(0), intptr_t(-1), intptr_t(INT32_MAX) + 1, intptr_t(INT64_MIN)})
        Dispatch(effSetBlockSize, 0, n);
    EXPECT_EQ(m_pProbe->m_blockCalls, 0);
    Dispatch(effSetBlockSize, 0, 256);
    EXPECT_EQ(m_pProbe->getBlockSize(), 256);

    // A program number that does not fit the interface's integer never reaches the plug-in.
    Dispatch(effSetProgram, 0, intptr_t(1) << 32 | 1);
    // Narrowing 1<<32|1 would give 1, but the program stays 0 because the value is refused.
    EXPECT_EQ(Dispatch(effGetProgram), 0);
    Dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(Dispatch(effGetProgram), 2);

    // Each 'on' calls resume, even when the plug-in is already on, and 'off' calls suspend, giving
    // two resumes and one suspend.
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(m_pProbe->m_resumes, 2);
    EXPECT_EQ(m_pProbe->m_suspends, 1);
}

TEST_F(AudioEffectXTest, TextsIntoHostBuffersAreBoundedAndTerminated)
{
    // bytes is the buffer size the base allows for each text, terminator included; result is the
    // dispatcher's return value.
    struct Case
    {
        int32_t opcode;
        int32_t index;
        size_t bytes;
        intptr_t result;
    } cases[] = {
        {effGetProgramName, 0, 24, 0}, {effGetParamName, 1, 64, 0},   {effGetEffectName, 0, 32, 1},
        {effGetVendorString, 0, 64, 1}, {effGetParamName, 5, 1, 0},   {effGetParamLabel, 0, 1, 0},
        {effGetParamDisplay, 0, 1, 0},  {effGetProgramNameIndexed, 9, 1, 0},
    };
    for (const Case& c : cases)
    {
        char buf[300];
        // Filling the buffer with '#' shows whether anything was written past the limit. For a
        // program name, 24 bytes means 23 'a's, a terminator at index 23, and '#' still at index
        // 24.
        std::memset(buf, '#', sizeof(buf));
        EXPECT_EQ(Dispatch(c.opcode, c.index, 0, buf), c.result) << c.opcode;
        EXPECT_EQ(std::strlen(buf), c.bytes - 1) << c.opcode;
        EXPECT_EQ(buf[c.bytes], '#') << c.opcode;
        // A null buffer is answered with 0.
        EXPECT_EQ(Dispatch(c.opcode, c.index, 0, nullptr), 0) << c.opcode;
    }

    // A host text without a terminator is read only as far as a program name goes.
    char szLong[100];
    std::memset(szLong, 'n', sizeof(szLong));
    Dispatch(effSetProgramName, 0, 0, szLong);
    // 23 characters are copied, which leaves room for the terminator in a 24-byte program name.
    EXPECT_EQ(m_pProbe->m_programName, std::string(23, 'n'));
    char szCanDo[] = "receiveVstEvents";
    // A normal terminated text passes through to the probe's canDo.
    EXPECT_EQ(Dispatch(effCanDo, 0, 0, szCanDo), 1);
}

TEST_F(AudioEffectXTest, NoEditorAndNoExceptionReachTheHost)
{
    // pRect starts out pointing at itself, so the check can tell that the base overwrote it with
    // null.
    void* pRect = &pRect;
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &pRect), 0);
    EXPECT_EQ(pRect, nullptr);
    // With no editor, opening answers 0.
    EXPECT_EQ(Dispatch(effEditOpen, 0, 0, &pRect), 0);

    // Both throwing overrides are caught at their entry points. The vendor query then answers 0,
    // and an escaped exception would crash the test.
    m_pProbe->m_bThrow = true;
    char buf[64];
    EXPECT_EQ(Dispatch(effGetVendorString, 0, 0, buf), 0);
    float a[2] = {};
    float* io[2] = {a, a};
    m_pEffect->processReplacing(m_pEffect, io, io, 2);
}

TEST_F(AudioEffectXTest, AutomationReachesTheHost)
{
    g_automations.clear();
    // Sets the value on the plug-in and also calls the host with audioMasterAutomate, index 1 and
    // value 0.75.
    m_pProbe->setParameterAutomated(1, 0.75f);
    EXPECT_EQ(m_pProbe->m_lastValue, 0.75f);
    ASSERT_EQ(g_automations.size(), 1u);
    EXPECT_EQ(g_automations[0], std::make_pair(1, 0.75f));
}

TEST(AudioEffectXClose, CloseFreesThePlugInAndForeignRecordsAreRefused)
{
    int nDestroyed = 0;
    // Allocated without an owner, so only effClose can destroy it.
    AEffect* pEffect = (new CProbe(&nDestroyed))->getAeffect();
    // The copy has the same fields at a different address, so the dispatcher rejects it as not the
    // object's own record.
    AEffect copy = *pEffect;
    // A record that is not the object's own is not dispatched.
    EXPECT_EQ(copy.dispatcher(&copy, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    // effClose answers 1 and deletes the plug-in exactly once; pEffect must not be used after
    // this.
    EXPECT_EQ(pEffect->dispatcher(pEffect, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(nDestroyed, 1);
}

}
