#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Base/vtbase.h"
#include "support/quoted_text.h"

namespace
{

TEST(Base, FourCharacterCodesPutTheFirstCharacterHighest)
{
    static_assert(VTFourCC("vtgq") == 0x76746771);
    static_assert(VTFourCC("VTbq") == 0x56546271);
    static_assert(VTFourCC("\xff\xff\xff\xff") == -1);
}

TEST(Base, TextsAreBoundedAndTerminated)
{
    struct Case
    {
        const char* pszIn;
        size_t maxChars;
        const char* pszOut;
    } cases[] = {
        {"Frequency", 19, "Frequency"},
        {"A name that is far too long", 19, "A name that is far "},
        {"", 19, ""},
        {nullptr, 19, ""},
        {"abc", 0, ""},
    };
    for (const Case& c : cases)
    {
        char sz[32];
        std::memset(sz, '#', sizeof(sz));
        VTCopyText(sz, c.pszIn, c.maxChars);
        EXPECT_STREQ(sz, c.pszOut);
        EXPECT_EQ(sz[c.maxChars + 1], '#') << "wrote past the bound";
    }
    char sz[8];
    std::memset(sz, '#', sizeof(sz));
    VTFormatText(sz, 4, "%d", 1234567);
    EXPECT_STREQ(sz, "1234");
    EXPECT_EQ(sz[5], '#');
}

TEST(Base, JsonStringsEscapeWhatJsonForbids)
{
    struct Case
    {
        std::string in;
        const char* out;
    } cases[] = {
        {"Q", "\"Q\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"a\nb\tc", "\"a\\nb\\tc\""},
        {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
        {"\xc2\xb0 dB", "\"\xc2\xb0 dB\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTJsonQuoted(c.in), c.out);
}

TEST(Base, PrintableTextsEscapeWhatCouldBreakOrSteerATerminalLine)
{
    struct Case
    {
        std::string in;
        const char* out;
    } cases[] = {
        {"Gain 1.0 dB", "Gain 1.0 dB"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"C:\\x", "C:\\\\x"},
        {std::string("\x1b[2J\x07\0\x7f", 7), "\\x1b[2J\\x07\\x00\\x7f"},
        // U+009B starts a control sequence and U+0085 breaks the line; U+00A0 and U+00E9 are text.
        {"\xc2\x9b" "31m\xc2\x85", "\\xc2\\x9b31m\\xc2\\x85"},
        {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        // Characters of three and four bytes are text too.
        {"\xe2\x82\xac \xf0\x9f\x8e\xb5", "\xe2\x82\xac \xf0\x9f\x8e\xb5"},
        // What is no UTF-8: a character cut short, a lone continuation byte, Latin-1, an overlong
        // form, a surrogate, beyond U+10FFFF, a byte no character begins with.
        {"end\xc2", "end\\xc2"},
        {"\xe2\x82 x", "\\xe2\\x82 x"},
        {"\x80y", "\\x80y"},
        {"caf\xe9", "caf\\xe9"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTPrintable(c.in), c.out) << c.in;
}

// The control characters end where text begins: DEL and all of C1 (U+0080 to U+009F) are escaped,
// U+00A0 is kept.
TEST(Base, PrintableTextsEscapeTheWholeC1RangeAndNothingBeyondIt)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"~", "~"},
        {"\x7f", "\\x7f"},
        {"\xc2\x80", "\\xc2\\x80"},
        {"\xc2\x9f", "\\xc2\\x9f"},
        {"\xc2\xa0", "\xc2\xa0"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VTPrintable(c.in), c.out) << VTPrintable(c.in);
        EXPECT_EQ(VTQuoted(c.in), std::string("\"") + c.out + "\"");
    }
}

// A refused text is quoted back at a readable length, whatever its length or bytes.
TEST(Base, QuotedTextsAreCutToAReadableLengthThatSaysHowLongTheTextWas)
{
    const std::string accent = "\xc3\xa9", bell = "\x07";
    const auto times = [](const std::string& unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += unit;
        return s;
    };
    struct Case
    {
        std::string in;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"0.5 x", "\"0.5 x\""},
        {std::string(200, 'x'), vttest::QuotedAs(std::string(200, 'x'))},
        {std::string(201, 'x'), vttest::QuotedAs(std::string(200, 'x'), 201)},
        {std::string(102400, 'v'), vttest::QuotedAs(std::string(200, 'v'), 102400)},
        // A character of several bytes, and an escaped byte, count as one.
        {times(accent, 200), vttest::QuotedAs(times(accent, 200))},
        {times(accent, 201), vttest::QuotedAs(times(accent, 200), 402)},
        {times(bell, 300), vttest::QuotedAs(times("\\x07", 200), 300)},
        {times("\xff", 300), vttest::QuotedAs(times("\\xff", 200), 300)},
        {"a\nb", "\"a\\nb\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in.size());
        EXPECT_EQ(VTQuoted(c.in), c.quoted);
    }
    // Unquoted, cut where asked.
    EXPECT_EQ(VTPrintable(std::string(500, 'o'), 3), "ooo... (500 bytes in all)");
    EXPECT_EQ(VTPrintable("--gain", 200), "--gain");
}

TEST(Base, TruncationIsDefinedForEveryValue)
{
    struct Case
    {
        double v;
        int32_t lExpected;
    } cases[] = {
        {0.0, 0},
        {45.6, 45},
        {-45.6, -45},
        {99.999, 99},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
        {3e9, INT32_MAX},
        {-3e9, INT32_MIN},
        {2147483646.5, 2147483646},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTTruncToInt(c.v), c.lExpected) << c.v;
}

// What every host format makes of a value its host hands over: held to 0..1, NaN refused.
TEST(Base, HostParameterValuesAreHeldToTheRangeAndNaNIsNone)
{
    const float kInf = std::numeric_limits<float>::infinity();
    const float kTiny = std::numeric_limits<float>::denorm_min();
    struct Case
    {
        float v;
        float fExpected;
    } cases[] = {
        {0.0f, 0.0f},   {0.25f, 0.25f}, {1.0f, 1.0f},    {kTiny, kTiny},        {std::nextafter(1.0f, 2.0f), 1.0f},
        {-0.5f, 0.0f},  {1.5f, 1.0f},   {kInf, 1.0f},    {-kInf, 0.0f},         {-kTiny, 0.0f},
        {1e30f, 1.0f},  {-1e30f, 0.0f}, {0.7f, 0.7f},    {std::nextafter(0.0f, -1.0f), 0.0f},
    };
    for (const Case& c : cases)
    {
        const std::optional<float> held = VTHostParameterValue(c.v);
        ASSERT_TRUE(held.has_value()) << c.v;
        EXPECT_EQ(*held, c.fExpected) << c.v;
    }
    for (float fNaN : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::signaling_NaN()})
        EXPECT_FALSE(VTHostParameterValue(fNaN).has_value());
}

// The rates every host format takes, in whole hertz: 1 to the highest the effects are made for.
TEST(Base, HostSampleRatesAreWholeHertzUpToTheHighest)
{
    static_assert(kVTMaxSampleRate == 384000, "the highest rate a host offers");
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kMax = kVTMaxSampleRate;
    struct Case
    {
        double dRate;
        std::optional<uint32_t> expected;
    } cases[] = {
        {1.0, 1u},        {1.99, 1u},          {44100.7, 44100u}, {48000.0, 48000u},           {kMax, kVTMaxSampleRate},
        {kMax + 0.9, kVTMaxSampleRate},        {kMax + 1.0, std::nullopt}, {384001.0, std::nullopt}, {0.99, std::nullopt},
        {192000.0, 192000u},                   {352800.0, 352800u},        {384000.0, 384000u},     {768000.0, std::nullopt},
        {0.0, std::nullopt},                   {-5.0, std::nullopt},       {2147483648.0, std::nullopt},
        {1e30, std::nullopt}, {kInf, std::nullopt}, {-kInf, std::nullopt}, {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTHostSampleRate(c.dRate), c.expected) << c.dRate;
}

// The block sizes every host format takes: 1 to 2^31 - 1 frames.
TEST(Base, HostBlockSizesAreOneToTheLargestInt32)
{
    struct Case
    {
        int64_t lFrames;
        bool bTaken;
    } cases[] = {
        {1, true},   {512, true},        {INT32_MAX, true}, {0, false}, {-1, false},
        {int64_t(INT32_MAX) + 1, false}, {INT64_MIN, false}, {INT64_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTIsHostBlockSize(c.lFrames), c.bTaken) << c.lFrames;
}

// Every text for a host buffer: formed in a scratch whatever the buffer, then copied bounded and terminated.
TEST(Base, TextsForHostBuffersAreCutToTheBufferAndTerminated)
{
    const auto fill = [](size_t n) {
        return [n](char* psz) {
            std::memset(psz, 'a', n);
            return 7;
        };
    };
    struct Case
    {
        size_t cbOut;     // the host buffer's bytes
        size_t filled;    // the characters the fill writes, without a terminator
        size_t expected;  // the text's length
    } cases[] = {
        {24, 5, 5}, {24, 200, 23}, {1, 200, 0}, {300, 100, 100},
        // A fill that writes the whole scratch is cut at its last byte.
        {300, kVTHostTextScratchBytes, kVTHostTextScratchBytes - 1},
    };
    for (const Case& c : cases)
    {
        char buf[320];
        std::memset(buf, '#', sizeof(buf));
        EXPECT_EQ(VTWriteHostText(buf, c.cbOut, fill(c.filled)), 7);
        EXPECT_EQ(std::strlen(buf), c.expected) << c.cbOut << " " << c.filled;
        EXPECT_EQ(buf[c.expected + 1], '#') << c.cbOut << " " << c.filled;
    }
    // No buffer, or one of no bytes, gets nothing; the fill still answers.
    char buf[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(VTWriteHostText(buf, 0, fill(3)), 7);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(VTWriteHostText(nullptr, 24, fill(3)), 7);
}

int g_nDraws = 0;
int CountingRand()
{
    ++g_nDraws;
    return 42;
}

TEST(Base, RandomDrawsGoThroughTheHook)
{
    std::srand(7);
    int a = VTRand();
    std::srand(7);
    EXPECT_EQ(VTRand(), a);

    EXPECT_EQ(VTSetRandHook(&CountingRand), nullptr);
    g_nDraws = 0;
    EXPECT_EQ(VTRand(), 42);
    EXPECT_EQ(VTRand(), 42);
    EXPECT_EQ(g_nDraws, 2);
    EXPECT_EQ(VTSetRandHook(nullptr), &CountingRand);
    std::srand(7);
    EXPECT_EQ(VTRand(), a);
}

TEST(BaseDeathTest, AssertionReportsFileLineAndExpression)
{
    int lPreset = -1;
    EXPECT_DEATH(VT_ASSERT(lPreset >= 0), "Assertion failed: .*test_vtbase.cpp, line [0-9]+: \"lPreset >= 0\"");
}

}
