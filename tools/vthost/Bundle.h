// A plug-in bundle as our host finds it: the folder, its Info.plist (read with the Core Foundation
// stand-in) and the executable the Info.plist names. Every format's opener starts from one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreFoundation/CoreFoundation.h"

namespace vthost
{

class CBundle
{
public:
    // A bundle folder <Name>.<ext>/Contents/{Info.plist, MacOS/<CFBundleExecutable>}, or a
    // plug-in's executable given as a file. Paths are made absolute, with links, "." and ".."
    // resolved. Nothing with a message in *pError that tells which part is wrong.
    static std::optional<CBundle> Open(const std::string& path, std::string* pError);

    // The folder; empty for an executable given as a file.
    const std::string& Folder() const { return m_folder; }
    const std::string& Executable() const { return m_executable; }
    // The folder's name without its extension, else the executable's.
    std::string Name() const;
    // The Info.plist dictionary; null for an executable given as a file.
    CFDictionaryRef Info() const { return static_cast<CFDictionaryRef>(m_info.get()); }
    // A value of Info.plist when it has that type, else null.
    const void* InfoValue(const char* pszKey, CFTypeID type) const;

private:
    CBundle() = default;
    std::string m_folder;
    std::string m_executable;
    std::shared_ptr<const void> m_info;
};

// A Core Foundation text as UTF-8; nothing for null or what is no string.
std::optional<std::string> CFText(CFTypeRef s);
// The string under a key of a dictionary; empty when there is none.
std::string DictionaryString(CFDictionaryRef dict, const char* pszKey);

}
