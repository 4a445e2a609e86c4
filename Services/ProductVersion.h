// The version record every module carrying the services owns, and the build number of the module.
#pragma once

#include <cstdint>

#include "Services/IProductServices.h"

struct VTProductVersion
{
    int32_t lMajor;
    int32_t lMinor;
    int32_t lBuild;  // 0 in the image; the build number once the image has loaded
    const char* pszCopyright;
};

// The copyright text of the build.
constexpr const char* kVTCopyrightText = "Copyright (c) 2011 Vantrel. All rights reserved.";

VT_SERVICES_EXPORT VTProductVersion g_VersionInf;

// The compile date "Mmm dd yyyy" as the number YYMMDD; 0 for a text shorter than 11 characters,
// month 0 for a month name that is not one of the twelve.
uint32_t VTBuildNumberFromDate(const char* pszDate);
// The build number of this module, from its compile date.
uint32_t g_VTGetCurrentBuildNumber();
// Stores the build number in g_VersionInf; image load does it, calling it again changes nothing.
void VTSetVersionBuild();
