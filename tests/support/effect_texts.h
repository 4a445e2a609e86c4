// The texts an effect writes into caller buffers, read the way a host reads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Common/audioeffect.h"

namespace vttest
{

inline std::string Text(void (IAudioEffect::*pfn)(int32_t, char*), IAudioEffect& rEffect, int32_t i)
{
    char sz[80];
    std::memset(sz, '#', sizeof(sz));
    sz[79] = '\0';
    (rEffect.*pfn)(i, sz);
    return sz;
}

// What a text call leaves in a buffer it does not write.
inline const std::string kUntouched(79, '#');

inline std::string Name(IAudioEffect& r, int32_t i) { return Text(&IAudioEffect::GetParameterName, r, i); }
inline std::string Label(IAudioEffect& r, int32_t i) { return Text(&IAudioEffect::GetParameterLabel, r, i); }
inline std::string Display(IAudioEffect& r, int32_t i) { return Text(&IAudioEffect::GetParameterDisplay, r, i); }

// A table of expected names, labels and displays, one row per index from -1 to the count.
struct STextRow
{
    int32_t i;
    std::string name, label, display;
};

inline void ExpectTexts(IAudioEffect& rEffect, const std::vector<STextRow>& rows)
{
    for (const STextRow& r : rows)
    {
        EXPECT_EQ(Name(rEffect, r.i), r.name) << "name " << r.i;
        EXPECT_EQ(Label(rEffect, r.i), r.label) << "label " << r.i;
        EXPECT_EQ(Display(rEffect, r.i), r.display) << "display " << r.i;
    }
}

}
