#include "tools/vthost/Bundle.h"

#include <filesystem>
#include <vector>

#include "Platform/CoreFoundation/VTCFHold.h"

namespace vthost
{

namespace
{

namespace fs = std::filesystem;

VTCFHold<CFStringRef> MakeString(const std::string& text)
{
    return VTCFHold<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

// The property list of a file; null with a message that names the file.
CFPropertyListRef ReadPropertyList(const std::string& file, std::string* pError)
{
    VTCFHold<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(file.c_str()), static_cast<CFIndex>(file.size()), false));
    CFDataRef data = nullptr;
    SInt32 code = 0;
    if (!url || !CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, url.get(), &data, nullptr, nullptr, &code))
    {
        *pError = "cannot read " + file;
        return nullptr;
    }
    VTCFHold<CFDataRef> held(data);
    CFStringRef why = nullptr;
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, &why);
    if (!list)
    {
        VTCFHold<CFStringRef> heldWhy(why);
        *pError = "cannot read " + file + ": " + CFText(why).value_or("it is no property list");
    }
    return list;
}

}

std::optional<std::string> CFText(CFTypeRef s)
{
    if (!s || CFGetTypeID(s) != CFStringGetTypeID())
        return std::nullopt;
    CFStringRef text = static_cast<CFStringRef>(s);
    if (const char* psz = CFStringGetCStringPtr(text, kCFStringEncodingUTF8))
        return std::string(psz);
    std::vector<char> buffer(static_cast<size_t>(
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1));
    if (!CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
        return std::nullopt;
    return std::string(buffer.data());
}

std::string DictionaryString(CFDictionaryRef dict, const char* pszKey)
{
    VTCFHold<CFStringRef> key = MakeString(pszKey);
    return dict && key ? CFText(CFDictionaryGetValue(dict, key.get())).value_or("") : std::string();
}

std::optional<CBundle> CBundle::Open(const std::string& path, std::string* pError)
{
    std::error_code ec;
    const fs::path where = fs::canonical(path, ec);
    if (ec)
    {
        *pError = "no plug-in bundle at " + path;
        return std::nullopt;
    }
    CBundle bundle;
    if (fs::is_regular_file(where, ec))
    {
        bundle.m_executable = where.string();
        return bundle;
    }
    if (!fs::is_directory(where, ec))
    {
        *pError = path + " is neither a plug-in bundle nor a plug-in's executable";
        return std::nullopt;
    }
    const fs::path contents = where / "Contents", plist = contents / "Info.plist";
    if (!fs::is_directory(contents, ec))
    {
        *pError = path + " is no plug-in bundle: it has no Contents folder";
        return std::nullopt;
    }
    if (!fs::exists(plist, ec))
    {
        *pError = path + " is no plug-in bundle: it has no Contents/Info.plist";
        return std::nullopt;
    }
    bundle.m_info.reset(ReadPropertyList(plist.string(), pError), VTCFRelease());
    if (!bundle.m_info)
        return std::nullopt;
    if (CFGetTypeID(bundle.m_info.get()) != CFDictionaryGetTypeID())
    {
        *pError = "cannot read " + plist.string() + ": it holds no dictionary";
        return std::nullopt;
    }
    const std::string name = DictionaryString(bundle.Info(), "CFBundleExecutable");
    if (name.empty())
    {
        *pError = plist.string() + " names no CFBundleExecutable";
        return std::nullopt;
    }
    if (name.find('/') != std::string::npos || name == "." || name == "..")
    {
        *pError = "the CFBundleExecutable of " + plist.string() + " is \"" + name +
                  "\": it must be a file name in Contents/MacOS, not a path";
        return std::nullopt;
    }
    const fs::path exe = contents / "MacOS" / name;
    if (!fs::exists(exe, ec))
    {
        *pError = "the executable of " + path + " is missing: " + exe.string();
        return std::nullopt;
    }
    if (!fs::is_regular_file(exe, ec))
    {
        *pError = "the executable of " + path + " is no file: " + exe.string();
        return std::nullopt;
    }
    bundle.m_folder = where.string();
    bundle.m_executable = exe.string();
    return bundle;
}

std::string CBundle::Name() const
{
    return fs::path(m_folder.empty() ? m_executable : m_folder).stem().string();
}

const void* CBundle::InfoValue(const char* pszKey, CFTypeID type) const
{
    VTCFHold<CFStringRef> key = MakeString(pszKey);
    const void* v = Info() && key ? CFDictionaryGetValue(Info(), key.get()) : nullptr;
    return v && CFGetTypeID(v) == type ? v : nullptr;
}

}
