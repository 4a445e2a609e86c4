/*
 * Tests the build number worked out from a compile-date text in the form "Mmm dd yyyy" as yymmdd,
 * and the version record filled in at load. Also covers the version string, which is cut to the
 * given buffer size and never written past it, and the numeric version made from the major and
 * minor numbers.
 */
#include "Services/ProductServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(BuildNumber, ParsedFromTheCompileDateText)
{
    // Example: "Mar 11 2011" gives year 11, month 3 and day 11, so 11·10000 + 3·100 + 11 = 110311;
    // an unknown month counts as 0, and a text shorter than 11 characters or null gives 0.
    struct Case
    {
        const char* date;
        uint32_t build;
    } cases[] = {
        {"Mar 11 2011", 110311},
        {"Jan  1 2010", 100101},  // a day below 10 has a leading space
        {"Dec 31 1999", 991231},
        {"Jun 30 2024", 240630},
        {"Xyz 15 2012", 120015},  // no month matches: month 0
        {"mar 11 2011", 110011},  // month names are case-sensitive
        {"Mar 11 201", 0},        // shorter than 11 characters
        {"", 0},
        {nullptr, 0},
        {"Mar 11 2011 and more", 110311},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTBuildNumberFromDate(c.date), c.build) << (c.date ? c.date : "null");
}

TEST(BuildNumber, SetInTheRecordAtLoad)
{
    uint32_t build = g_VTGetCurrentBuildNumber();
    EXPECT_EQ(g_VersionInf.lBuild, static_cast<int32_t>(build));
    // Month and day are taken back out of yymmdd: 110311 / 100 % 100 = 3 and 110311 % 100 = 11.
    uint32_t month = build / 100 % 100, day = build % 100;
    EXPECT_GE(month, 1u);
    EXPECT_LE(month, 12u);
    EXPECT_GE(day, 1u);
    EXPECT_LE(day, 31u);
    EXPECT_EQ(g_VersionInf.lMajor, 1);
    EXPECT_EQ(g_VersionInf.lMinor, 3);
    ASSERT_TRUE(g_VersionInf.pszCopyright);
    EXPECT_GT(std::strlen(g_VersionInf.pszCopyright), 0u);
}

TEST(VersionString, FormattedWithinTheGivenSize)
{
    CBaseProductServices services;
    VTProductVersion version = {1, 3, 110311, "c"};
    struct Case
    {
        int size;
        const char* text;
    } cases[] = {
        {99, "Version 1.3 Build 110311"},
        {25, "Version 1.3 Build 110311"},
        {24, "Version 1.3 Build 11031"},
        {8, "Version"},
        {1, ""},
    };
    for (const Case& c : cases)
    {
        // The buffer is filled with 'x' so that an unchanged buf[size] proves nothing was written
        // past the given size.
        char buf[100];
        std::memset(buf, 'x', sizeof buf);
        services.FormatVersionString(buf, c.size, &version);
        EXPECT_STREQ(buf, c.text) << c.size;
        EXPECT_EQ(buf[c.size], 'x') << "wrote beyond the size";
    }
    // A null version or a size of 0 leaves the buffer exactly as it was.
    char untouched[8] = "keep me";
    services.FormatVersionString(untouched, sizeof untouched, nullptr);
    services.FormatVersionString(untouched, 0, &version);
    EXPECT_STREQ(untouched, "keep me");
}

TEST(VersionString, NumericVersion)
{
    CBaseProductServices services;
    VTProductVersion v13 = {1, 3, 0, ""}, v215 = {2, 15, 0, ""};
    // The minor number becomes the digits after the point, so minor 15 gives 2.15, and a null
    // version gives 1.0.
    EXPECT_FLOAT_EQ(services.GetVersion(&v13), 1.3f);
    EXPECT_FLOAT_EQ(services.GetVersion(&v215), 2.15f);
    EXPECT_FLOAT_EQ(services.GetVersion(nullptr), 1.0f);
}
