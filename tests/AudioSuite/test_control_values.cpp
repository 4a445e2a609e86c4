// The two conversions between effect parameter values and the library's control values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"

namespace
{

TEST(ControlValues, NormalizedValuesSpreadOverTheWholeRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float v;
        int32_t value;
    } cases[] = {
        {0.5f, 0},         {1.0f, INT32_MAX},  {0.0f, INT32_MIN}, {-3.0f, INT32_MIN},   {nan, INT32_MAX},
        {7.0f, INT32_MAX}, {inf, INT32_MAX},   {-inf, INT32_MIN}, {0.25f, -1073741824}, {0.75f, 1073741823},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizedToControlValue(c.v), c.value) << c.v;
}

TEST(ControlValues, ControlValuesComeBackThroughSinglePrecision)
{
    struct Case
    {
        int32_t value;
        float v;
    } cases[] = {
        {INT32_MIN, 0.0f}, {0, 0.5f}, {INT32_MAX, 1.0f}, {-1073741824, 0.25f}, {1073741824, 0.75f},
        // 2147483600 rounds to 2^31 in single precision.
        {2147483600, 1.0f},
        // Near the bottom single precision moves the value by 2^-9 of its size, which shows: in
        // double precision throughout the result would be 2.32202001e-06.
        {-2147473675, 2.32458115e-06f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlValueToNormalized(c.value), c.v) << c.value;
}

TEST(ControlValues, ARoundTripKeepsTheOrderAndStaysClose)
{
    int32_t lastValue = INT32_MIN;
    float lastBack = 0.0f;
    for (int i = 0; i <= 4096; ++i)
    {
        const float v = static_cast<float>(i) / 4096.0f;
        const int32_t value = NormalizedToControlValue(v);
        const float back = ControlValueToNormalized(value);
        EXPECT_GE(value, lastValue) << v;
        EXPECT_GE(back, lastBack) << v;
        EXPECT_NEAR(back, v, 1e-7) << v;
        EXPECT_GE(back, 0.0f);
        EXPECT_LE(back, 1.0f);
        lastValue = value;
        lastBack = back;
    }
}

}
