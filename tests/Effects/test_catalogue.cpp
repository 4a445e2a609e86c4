/*
 * Holds the effect catalogue to two statements kept apart from it: the README's table of the
 * effects and the tables in effect_tables.h. The first test parses the README section, lists names
 * found on only one side, then checks each row's identity fields against g_VTEffects by index.
 * Another test builds each effect both through VTCreateEffect and through the classes that
 * catalogue.def expands to. The definition tests find each tabled effect by name and compare its
 * controls, presets, nodes and maps, the child values they start with, and the child effects'
 * names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Effects/catalogue.h"
#include "Effects/effect_tables.h"
#include "Effects/effects.h"
#include "support/effect_texts.h"

namespace
{

std::string PresetName(CFilter& f, int32_t p)
{
    char sz[64] = "<none>";
    f.GetPresetNameIndexed(p, sz);
    return sz;
}

// The README's table of the effects, cell by cell without the backticks and quotes around a cell:
// the effects' identities written apart from the catalogue, for people. It is the golden table the
// catalogue is held to; every other test walks the catalogue. Empty, with *pError set, when the
// README has no such table.
std::vector<std::vector<std::string>> ReadmeTable(std::string* pError)
{
    // A missing file sets the error and returns an empty table, which the caller's first assertion
    // reports.
    std::ifstream in(VT_README);
    if (!in)
    {
        *pError = std::string("cannot read ") + VT_README;
        return {};
    }
    std::vector<std::vector<std::string>> rows;
    bool bInSection = false;
    for (std::string line; std::getline(in, line);)
    {
        if (!bInSection)
        {
            // Lines are skipped until a heading that starts with "## The " and ends with "
            // effects"; the heading itself is not parsed.
            bInSection = line.starts_with("## The ") && line.ends_with(" effects");
            continue;
        }
        if (!line.starts_with("|"))
        {
            // Once rows exist, the first line that is not part of the table ends it; a heading met
            // before any row means the section has no table.
            if (!rows.empty())
                break;  // the table ended
            if (line.starts_with("#"))
                break;  // the next section: no table
            continue;
        }
        std::vector<std::string> cells;
        // Dropping the leading pipe keeps the first cell from being empty, and getline makes no
        // cell after the final pipe.
        std::stringstream cellsOf(line.substr(1));
        for (std::string cell; std::getline(cellsOf, cell, '|');)
        {
            const size_t first = cell.find_first_not_of(" \t"), last = cell.find_last_not_of(" \t");
            cell = first == std::string::npos ? "" : cell.substr(first, last - first + 1);
            // Strips one matching pair of backticks or double quotes, so `vths` becomes vths.
            if (cell.size() >= 2 && (cell.front() == '`' || cell.front() == '"') && cell.back() == cell.front())
                cell = cell.substr(1, cell.size() - 2);
            cells.push_back(cell);
        }
        // The separator under the header contains only pipes, dashes, colons and spaces, so it is
        // dropped; the header stays as row 0.
        if (line.find_first_not_of("|-: ") != std::string::npos)  // not the line under the header
            rows.push_back(cells);
    }
    if (rows.empty())
        *pError = std::string(VT_README) + " has no table under a heading \"## The nine effects\"";
    return rows;
}

TEST(Catalogue, EntriesInCatalogueOrder)
{
    std::string error;
    std::vector<std::vector<std::string>> table = ReadmeTable(&error);
    ASSERT_FALSE(table.empty()) << error;
    const std::vector<std::string> header = {"effect",           "class",           "unique ID", "VST bundle",
                                             "Audio Unit entry", "AudioSuite type", "help ID",   "help page"};
    // The header is checked and then erased, so that table[i] lines up with catalogue index i.
    ASSERT_EQ(table[0], header) << "the columns of the README's table of the effects";
    table.erase(table.begin());

    // A row added to the catalogue or taken from it fails here once, naming it.
    std::string missing;
    // Differences are collected both ways before the count assertion, so its message names each
    // effect found on only one side.
    for (const VTEffectInfo& e : g_VTEffects)
        if (std::none_of(table.begin(), table.end(), [&](const auto& r) { return r[0] == e.pszDisplayName; }))
            missing += std::string(" \"") + e.pszDisplayName + "\"";
    std::string extra;
    for (const auto& r : table)
        if (VTFindEffectByName(r[0].c_str()) < 0)
            extra += " \"" + r[0] + "\"";
    ASSERT_EQ(table.size(), static_cast<size_t>(kVTEffectCount))
        << "README.md's table of the effects and Effects/catalogue.def differ in their rows; only in the catalogue:"
        << (missing.empty() ? " none" : missing) << "; only in the README:" << (extra.empty() ? " none" : extra)
        << ". The README's table is the independent statement of the effects' identities: give a new effect its "
           "row there.";

    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        const std::vector<std::string>& r = table[static_cast<size_t>(i)];
        SCOPED_TRACE(r[0]);
        ASSERT_EQ(r.size(), header.size()) << "cells in the README's row";
        const VTEffectInfo& e = g_VTEffects[i];
        EXPECT_STREQ(e.pszDisplayName, r[0].c_str()) << "the README's table lists the effects in catalogue order";
        EXPECT_STREQ(e.pszClass, r[1].c_str());
        ASSERT_EQ(r[2].size(), 4u) << r[2];
        // Packs the four characters with the first in the top byte, the same order the README
        // writes the ID in.
        EXPECT_EQ(e.lUniqueID, (int32_t(r[2][0]) << 24) | (int32_t(r[2][1]) << 16) | (int32_t(r[2][2]) << 8) |
                                   int32_t(r[2][3]));
        EXPECT_EQ(e.lUnitSubtype, e.lUniqueID) << "the component's subtype is the effect's unique ID";
        EXPECT_EQ(std::string(e.pszVSTDeliverable) + ".vst", r[3]);
        EXPECT_STREQ(e.pszUnitEntry, r[4].c_str());
        // "none" must match position 0 and a null creator.
        if (r[5] == "none")
        {
            EXPECT_EQ(e.lAudioSuitePosition, 0);
            EXPECT_EQ(e.pszAudioSuiteCreator, nullptr);
        }
        else
        {
            // Its position and creator, as "1, `NewHighShelfProcess`".
            const size_t comma = r[5].find(", `");
            // Requires leading digits, then ", `", then a name closed by a backtick.
            ASSERT_TRUE(comma != std::string::npos && comma > 0 && r[5].ends_with("`") &&
                        r[5].find_first_not_of("0123456789") == comma)
                << "an AudioSuite type is \"none\" or its position and creator, as \"1, `NewHighShelfProcess`\"";
            EXPECT_EQ(e.lAudioSuitePosition, std::stoi(r[5].substr(0, comma)));
            ASSERT_NE(e.pszAudioSuiteCreator, nullptr);
            // Drops the three characters of ", `" and the trailing backtick, leaving only the
            // creator's name.
            EXPECT_EQ(e.pszAudioSuiteCreator, r[5].substr(comma + 3, r[5].size() - comma - 4));
        }
        EXPECT_EQ(std::to_string(e.lHelpID), r[6]);
        EXPECT_EQ(VTHelpIDForName(r[0].c_str()), std::stoi(r[6]));
        EXPECT_EQ(VTFindEffectByName(r[0].c_str()), i);
        EXPECT_STREQ(e.pszHelpPage, r[7].c_str());
        EXPECT_GT(std::string(e.pszChildren).size(), 0u);
    }
    // Names the catalogue does not hold, including the editor's short names, give the help ID after
    // the last effect's: 11 for nine.
    EXPECT_EQ(kVTHelpIDUnknownEffect, static_cast<int32_t>(table.size()) + 2);
    // A short name, a difference in case, an empty string and a trailing space all miss, so name
    // lookups are exact.
    for (const char* psz : {"Adjust Highs", "Vantrel adjust highs", "", "Vantrel Swirl "})
        EXPECT_EQ(VTHelpIDForName(psz), kVTHelpIDUnknownEffect) << psz;
    EXPECT_EQ(VTHelpIDForName(nullptr), kVTHelpIDUnknownEffect);
    EXPECT_EQ(VTFindEffectByName(nullptr), -1);
}

TEST(Catalogue, EachEffectAnswersItsEntry)
{
    // The classes in the catalogue's order, as the table names them.
    std::unique_ptr<CFilterWrap> byClass[] = {
#define VT_EFFECT(cls, ...) std::make_unique<cls>(),
#include "Effects/catalogue.def"
#undef VT_EFFECT
    };
    ASSERT_EQ(std::size(byClass), static_cast<size_t>(kVTEffectCount));
    for (int32_t i = 0; i < kVTEffectCount; ++i)
    {
        std::unique_ptr<CFilterWrap> made(VTCreateEffect(i));
        ASSERT_NE(made, nullptr);
        for (CFilterWrap* p : {made.get(), byClass[i].get()})
        {
            char sz[64];
            p->GetEffectName(sz);
            EXPECT_STREQ(sz, g_VTEffects[i].pszDisplayName);
            EXPECT_EQ(p->GetUniqueID(), g_VTEffects[i].lUniqueID);
        }
    }
    // Indices just outside the range give null instead of an effect.
    EXPECT_EQ(VTCreateEffect(-1), nullptr);
    EXPECT_EQ(VTCreateEffect(kVTEffectCount), nullptr);
}

// ---- the definitions, table by table -----------------------------------------------------------

TEST(Definitions, IdentityControlsPresetsAndGraph)
{
    // Each effect the tables hold, found in the catalogue by its name.
    for (const vtfx::Effect& x : vtfx::Effects())
    {
        SCOPED_TRACE(x.name);
        // A lookup by name, so the order of the tables does not need to match the catalogue.
        const int32_t i = VTFindEffectByName(x.name.c_str());
        ASSERT_GE(i, 0) << "no row of the catalogue has this name";
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
        char sz[64];
        fx->GetEffectName(sz);
        EXPECT_EQ(sz, x.name);
        EXPECT_EQ(fx->GetUniqueID(), x.id);

        // Controls: names, labels, initial values, displays and maps; the current record holds 0
        // for every control until a preset or parameter is set.
        ASSERT_EQ(fx->GetParameterCount(), static_cast<int32_t>(x.controls.size()));
        for (int32_t c = 0; c < fx->GetParameterCount(); ++c)
        {
            const vtfx::Control& xc = x.controls[c];
            EXPECT_EQ(vttest::Name(*fx, c), xc.name);
            EXPECT_EQ(vttest::Label(*fx, c), xc.label);
            const CControlParam* pc = fx->GetControlParam(c);
            EXPECT_EQ(pc->m_fValue, xc.initial) << xc.name;
            EXPECT_EQ(pc->m_lDisplay, xc.display) << xc.name;
            ASSERT_EQ(pc->m_lMapCount, static_cast<int32_t>(xc.maps.size())) << xc.name;
            for (size_t k = 0; k < xc.maps.size(); ++k)
                EXPECT_EQ(pc->m_lMaps[k], xc.maps[k]) << xc.name;
            // The current record is 0 here even though the controls' initial values differ.
            EXPECT_EQ(fx->GetParameter(c), 0.0f);
        }
        // A name asked for one past the last control comes back empty.
        EXPECT_EQ(vttest::Name(*fx, fx->GetParameterCount()), "");

        // Presets in order, each with a value per control.
        ASSERT_EQ(fx->GetPresetCount(), static_cast<int32_t>(x.presets.size()));
        for (int32_t p = 0; p < fx->GetPresetCount(); ++p)
        {
            // The table's own row is checked first, so a short row fails with its name and is
            // never indexed past its end.
            ASSERT_EQ(x.presets[p].values.size(), x.controls.size()) << "the table's preset " << x.presets[p].name;
            EXPECT_EQ(PresetName(*fx, p), x.presets[p].name);
            for (int32_t c = 0; c < fx->GetParameterCount(); ++c)
                EXPECT_EQ(fx->GetPresetParameterIndexed(p, c), x.presets[p].values[c]) << x.presets[p].name;
        }

        // Nodes on their filter channels, all not exposed, and every map's six fields.
        ASSERT_EQ(fx->GetFilterCount(), static_cast<int32_t>(x.channels.size()));
        for (int32_t n = 0; n < fx->GetFilterCount(); ++n)
            EXPECT_EQ(fx->GetFilterNode(n)->m_lChannel, x.channels[n]) << "node " << n;
        ASSERT_EQ(fx->GetParamMapCount(), static_cast<int32_t>(x.maps.size()));
        for (int32_t m = 0; m < fx->GetParamMapCount(); ++m)
        {
            const CParamMap* pm = fx->GetParamMap(m);
            const vtfx::Map& xm = x.maps[m];
            EXPECT_EQ(pm->m_lFilter, xm.node) << "map " << m;
            EXPECT_EQ(pm->m_lParam, xm.param) << "map " << m;
            EXPECT_EQ(pm->m_fMin, xm.min) << "map " << m;
            EXPECT_EQ(pm->m_fMax, xm.max) << "map " << m;
            EXPECT_EQ(pm->m_fValue, xm.value) << "map " << m;
            EXPECT_EQ(pm->m_lControl, xm.control) << "map " << m;

            // Each child starts where the controls' initial values put it, to four places.
            ASSERT_LT(xm.node, fx->GetFilterCount()) << "map " << m;
            ASSERT_LT(xm.control, static_cast<int32_t>(x.controls.size())) << "map " << m;
            const float fChild = fx->GetFilterNode(xm.node)->m_pFilter->GetParameter(xm.param);
            // For Adjust Highs map 3 this expects 0.59525, from control 1's initial value of
            // 0.627.
            const float fExpected = xm.control < 0 ? xm.value : vtfx::Mapped(xm, x.controls[xm.control].initial);
            EXPECT_NEAR(fChild, fExpected, 1e-4) << "map " << m;
        }

        // A composite cannot be cloned; Create gives an empty composite, not the effect.
        EXPECT_EQ(fx->Clone(), nullptr);
        std::unique_ptr<IObject> created(fx->Create());
        // Create must still give a CFilterWrap, but one with no nodes and the plain composite's
        // name.
        auto* pPlain = dynamic_cast<CFilterWrap*>(created.get());
        ASSERT_NE(pPlain, nullptr);
        EXPECT_EQ(pPlain->GetFilterCount(), 0);
        pPlain->GetEffectName(sz);
        EXPECT_STREQ(sz, "Construct-A-Filter");
    }
}

TEST(Definitions, ChildrenAreTheBuildingBlocksTheCatalogueNames)
{
    // Child effect names per node, in node order; the Graphic EQ expects nine BiQuad nodes and
    // Swirl two Multi Filters followed by two Gains.
    const std::pair<VTEffectIndex, std::vector<std::string>> children[] = {
        {kVTAdjustHighs, {"BiQuad Filter"}},
        {kVTAdjustLows, {"BiQuad Filter"}},
        {kVTFilterSweep, {"Multi Filter"}},
        {kVTGraphicEQ, std::vector<std::string>(9, "BiQuad Filter")},
        {kVTParametricEQ, {"Tone Remover"}},
        {kVTRemoveHighs, {"BiQuad Filter"}},
        {kVTRemoveLows, {"BiQuad Filter"}},
        {kVTSwirl, {"Multi Filter", "Multi Filter", "Gain", "Gain"}},
        {kVTToneEliminator, {"Tone Remover"}},
    };
    for (const auto& [i, names] : children)
    {
        std::unique_ptr<CFilterWrap> fx(VTCreateEffect(i));
        ASSERT_EQ(fx->GetFilterCount(), static_cast<int32_t>(names.size()));
        for (int32_t n = 0; n < fx->GetFilterCount(); ++n)
        {
            char sz[64];
            fx->GetFilterNode(n)->m_pFilter->GetEffectName(sz);
            EXPECT_EQ(sz, names[n]) << g_VTEffects[i].pszDisplayName << " node " << n;
        }
    }
}

}
