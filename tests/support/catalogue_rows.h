// What the tests read off the effect catalogue, each written here once. The tests walk g_VTEffects
// and take their counts from it; the one statement of the effects' identities apart from it is the
// README's table of the effects, which Catalogue.EntriesInCatalogueOrder holds to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Effects/catalogue.h"

namespace vttest
{

// A four-character code as its text, the most significant byte first.
inline std::string FourCCText(int32_t lCode)
{
    const auto u = static_cast<uint32_t>(lCode);
    return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

// The rows that have an AudioSuite type, in the order of their positions.
inline std::vector<int32_t> AudioSuiteRows()
{
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < kVTEffectCount; ++i)
        if (g_VTEffects[i].lAudioSuitePosition > 0)
            rows.push_back(i);
    std::sort(rows.begin(), rows.end(),
              [](int32_t a, int32_t b) { return g_VTEffects[a].lAudioSuitePosition < g_VTEffects[b].lAudioSuitePosition; });
    return rows;
}

}  // namespace vttest
