#include "tools/vthost/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Far beyond what a bundle's Info.plist holds.
constexpr size_t kMaxPropertyListBytes = 1 << 20;

// The bytes of a regular file of at most kMaxPropertyListBytes; false with a message that names
// it. A FIFO would block the read and a device could give bytes without end, so neither is read.
bool ReadSmallFile(const std::string& file, std::vector<UInt8>* pBytes, std::string* pError)
{
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        *pError = "cannot read " + file + (fd < 0 ? ": " + std::string(std::strerror(errno)) : ": it is no regular file");
        if (fd >= 0)
            close(fd);
        return false;
    }
    // One byte more than is taken tells a file that grew past the limit.
    pBytes->resize(kMaxPropertyListBytes + 1);
    size_t got = 0;
    ssize_t n = 0;
    while (got < pBytes->size() && (n = read(fd, pBytes->data() + got, pBytes->size() - got)) > 0)
        got += static_cast<size_t>(n);
    const int readError = n < 0 ? errno : 0;
    close(fd);
    pBytes->resize(got);
    if (readError)
        *pError = "cannot read " + file + ": " + std::strerror(readError);
    else if (got > kMaxPropertyListBytes)
        *pError = "cannot read " + file + ": it is larger than " + std::to_string(kMaxPropertyListBytes) + " bytes";
    return !readError && got <= kMaxPropertyListBytes;
}

// The property list of a file; null with a message that names the file.
CFPropertyListRef ReadPropertyList(const std::string& file, std::string* pError)
{
    std::vector<UInt8> bytes;
    if (!ReadSmallFile(file, &bytes, pError))
        return nullptr;
    VTCFHold<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
    CFStringRef why = nullptr;
    CFPropertyListRef list =
        data ? CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, &why) : nullptr;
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
