/*
 * Keeps the exported version record and fills in its build number from the compile date. A static
 * object's constructor calls VTSetVersionBuild while the image loads, and that turns __DATE__ into
 * a YYMMDD number. FormatVersionString turns a record into display text, and GetVersion turns it
 * into a float.
 */
#include "Services/ProductVersion.h"

#include <cstdio>

#include "Base/version.h"
#include "Services/ProductServices.h"

#include <cstring>

VTProductVersion g_VersionInf = {kVTVersionMajor, kVTVersionMinor, 0, kVTCopyrightText};

namespace
{
// The decimal value of the digits in p[0, n), a leading space skipped.
uint32_t Decimal(const char* p, size_t n)
{
    // Reads digits up to the first non-digit, so " 7" gives 7 and an empty field gives 0.
    uint32_t v = 0;
    size_t i = 0;
    while (i < n && p[i] == ' ')
        ++i;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        v = v * 10 + static_cast<uint32_t>(p[i] - '0');
    return v;
}

// Sets the build when the image loads.
struct CBuildNumberAtLoad
{
    CBuildNumberAtLoad() { VTSetVersionBuild(); }
} s_buildNumberAtLoad;
}  // namespace

uint32_t VTBuildNumberFromDate(const char* pszDate)
{
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // In "Mmm dd yyyy" the day sits at offsets 4 and 5 and the year's last two digits at 9 and 10.
    if (!pszDate || strnlen(pszDate, 11) < 11)
        return 0;
    uint32_t month = 0;
    // The loop stops at the first match; when no name matches, month stays 0.
    for (uint32_t m = 0; m < 12 && !month; ++m)
        if (std::memcmp(pszDate, kMonths + 3 * m, 3) == 0)
            month = m + 1;
    uint32_t day = Decimal(pszDate + 4, 2);
    uint32_t year = Decimal(pszDate + 9, 2);
    // Month 2, day 3 and year digits 31 give 31*10000 + 2*100 + 3 = 310203.
    return year * 10000 + month * 100 + day;
}

uint32_t g_VTGetCurrentBuildNumber()
{
    return VTBuildNumberFromDate(__DATE__);
}

void VTSetVersionBuild()
{
    // At most 991231, so the value fits in int32_t.
    g_VersionInf.lBuild = static_cast<int32_t>(g_VTGetCurrentBuildNumber());
}

void CBaseProductServices::FormatVersionString(char* pszOut, int size, VTProductVersion* pVersion)
{
    if (!pVersion || !pszOut || size <= 0)
        return;
    std::snprintf(pszOut, static_cast<size_t>(size), "%s %d.%d Build %d", TranslateCommon(5, "Version", nullptr),
                  pVersion->lMajor, pVersion->lMinor, pVersion->lBuild);
}

float CBaseProductServices::GetVersion(VTProductVersion* pVersion)
{
    if (!pVersion)
        return 1.0f;
    // The divisor is 10 to the power (lMinor/10 + 1): major 1 with minor 5 gives 1 + 5/10 = 1.5,
    // and with minor 12 it gives 1 + 12/100 = 1.12.
    int32_t k = pVersion->lMinor / 10 + 1;
    float scale = 1.0f;
    for (int32_t i = 0; i < k && i < 40; ++i)  // beyond that the fraction is 0 in float anyway
        scale *= 10.0f;
    return static_cast<float>(pVersion->lMajor) + static_cast<float>(pVersion->lMinor) / scale;
}
