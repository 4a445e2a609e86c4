// Test helpers around the Core Foundation stand-in: owning references, temporary folders, files.
#pragma once

#include "Platform/CoreFoundation/CoreFoundation.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace vttest
{
// Releases a Core Foundation reference at the end of a scope.
template <class T>
class CFRef
{
public:
    // Takes over one reference the caller already owns and adds no retain of its own.
    CFRef(T p = nullptr) : m_p(p) {}
    ~CFRef()
    {
        // An empty CFRef releases nothing, so one may be left null.
        if (m_p)
            CFRelease(m_p);
    }
    // Copying is deleted so each reference is released exactly once.
    CFRef(const CFRef&) = delete;
    CFRef& operator=(const CFRef&) = delete;
    T get() const { return m_p; }
    // The implicit conversion lets a CFRef be passed straight to Core Foundation calls while it
    // keeps ownership.
    operator T() const { return m_p; }
    // Gives the slot for a Copy-style output parameter. Anything already held is overwritten
    // without a release, so use this only on an empty CFRef.
    T* out() { return &m_p; }

private:
    T m_p;
};

inline std::string Text(CFStringRef s)
{
    // A null string becomes "<null>", which tests compare against to mean "nothing returned".
    return s ? std::string(CFStringGetCStringPtr(s, kCFStringEncodingUTF8)) : std::string("<null>");
}

inline CFStringRef Str(const std::string& s)
{
    // The caller owns the returned string and must release it, for example by handing it to a
    // CFRef.
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}

inline CFURLRef FileURL(const std::string& path, bool bDirectory = false)
{
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                   static_cast<CFIndex>(path.size()), bDirectory);
}

inline std::string Path(CFURLRef url)
{
    UInt8 buf[4096];
    // A null URL or a failed conversion yields "<null>", the same marker that Text uses.
    return url && CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf) ? std::string(
                                                                                      reinterpret_cast<char*>(buf))
                                                                                : std::string("<null>");
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vttest.XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the pattern's own buffer in place. If no folder can be
        // made, the tests cannot go on, so the process aborts.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& content)
{
    // Parent folders are made first so deep paths inside bundles can be written in one call.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file that may be run, holding text (a script); its path.
inline std::string WriteProgram(const std::string& path, const std::string& text)
{
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
    return path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace vttest
