// Small helpers of the filter tests: test signals and texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/audioeffect.h"
#include "Common/test_fx1_util.h"

namespace vttest
{

// Reproducible noise within +-0.5.
inline std::vector<float> Noise(uint32_t n, uint32_t seed)
{
    std::vector<float> v(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 0.5);
    }
    return v;
}

// Name, ID, and every parameter's name, label and initial value; names beyond the parameters leave
// the text untouched and labels beyond them are empty.
struct ParamSpec
{
    const char* pszName;
    const char* pszLabel;
    float fInitial;
};

inline void ExpectIdentity(IAudioEffect& fx, const char* pszName, int32_t lID, const std::vector<ParamSpec>& params)
{
    char sz[80];
    fx.GetEffectName(sz);
    EXPECT_STREQ(sz, pszName);
    EXPECT_EQ(fx.GetUniqueID(), lID);
    const int32_t n = static_cast<int32_t>(params.size());
    ASSERT_EQ(fx.GetParameterCount(), n);
    for (int32_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(Name(fx, i), params[i].pszName) << i;
        EXPECT_EQ(Label(fx, i), params[i].pszLabel) << i;
        EXPECT_EQ(fx.GetParameter(i), params[i].fInitial) << i;
    }
    ExpectTexts(fx, {{-1, kUntouched, "", kUntouched}, {n, kUntouched, "", kUntouched}});
}

}
