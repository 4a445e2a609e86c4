#include "tools/ToolVersion.h"

#include "Services/ProductServices.h"
#include "Services/ProductVersion.h"

std::string VTToolVersion(const char* pszTool)
{
    // The version record of this program's own copy of the services, whose build number is set as
    // the program loads.
    CBaseProductServices services;
    char szVersion[kVTServicesTextChars + 1] = {};
    services.FormatVersionString(szVersion, sizeof szVersion, &g_VersionInf);
    return std::string(pszTool) + ": " + kVTProductDisplayName + ", " + szVersion;
}
