// The dynamic symbols a built module defines, as nm -D --defined-only lists them.
#pragma once

#include <cstdio>
#include <set>
#include <string>

namespace vttest
{

inline std::set<std::string> ExportedNames(const std::string& path)
{
    std::set<std::string> names;
    FILE* pPipe = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    char szLine[1024];
    while (pPipe && std::fgets(szLine, sizeof(szLine), pPipe))
    {
        std::string line(szLine);
        std::string name = line.substr(line.find_last_of(' ') + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        names.insert(name);
    }
    if (pPipe)
        pclose(pPipe);
    return names;
}

// What every VST bundle exports: its entries, the loader's globals and functions, and the
// identifiers of the object model.
inline const std::set<std::string> kVstBundleExports = {
    "main_macho",    "VSTPluginMain", "fpRoutine",  "rPakCentral",     "oome",
    "DllInitialize", "DllFinilize",   "OpenPakCentralBundle", "SetRegistryKey", "GetRegistryKey",
    "IID_IUnknown",  "IID_Object",    "IID_AudioEffect",
};

}
