// The identity of a filter: its name, ID and parameters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/audioeffect.h"
#include "support/effect_texts.h"

namespace vttest
{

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
