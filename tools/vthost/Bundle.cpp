/*
 * Turns a path into a CBundle and reads text out of Core Foundation values. Open resolves the
 * path, then accepts either an ELF regular file as a bare executable, or a folder whose
 * Contents/Info.plist is a dictionary naming a file in Contents/MacOS. Each failed check returns
 * nothing and leaves one message in *pError. The parsed Info.plist sits in a shared_ptr released
 * by VTCFRelease, so copies of a CBundle share one dictionary. Name, Info and InfoValue read what
 * Open stored.
 */
#include "tools/vthost/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Base/vtbase.h"
#include "Platform/CoreFoundation/VTCFHold.h"
#include "tools/vthost/Module.h"
#include "tools/vthost/OutputFile.h"

namespace vthost
{

namespace
{

namespace fs = std::filesystem;

// The hold owns the created string and releases it at scope end; it can be null, which
// DictionaryString and InfoValue check before any lookup.
VTCFHold<CFStringRef> MakeString(const std::string& text)
{
    return VTCFHold<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

// The property list of a file; null with a message that names the file.
CFPropertyListRef ReadPropertyList(const std::string& file, std::string* pError)
{
    std::vector<UInt8> bytes;
    std::string fault;
    if (VTCFReadFile(file, &bytes, &fault) != VTCFFileRead::kRead)
    {
        *pError = "cannot read " + VTPrintable(file) + ": " + fault;
        return nullptr;
    }
    VTCFHold<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
    CFStringRef why = nullptr;
    CFPropertyListRef list =
        data ? CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, &why) : nullptr;
    if (!list)
    {
        // The parser hands back an owned error string on failure; the hold releases it once its
        // text is copied.
        VTCFHold<CFStringRef> heldWhy(why);
        *pError = "cannot read " + VTPrintable(file) + ": " + CFText(why).value_or("it is no property list");
    }
    return list;
}

}

std::optional<std::string> CFText(CFTypeRef s)
{
    if (!s || CFGetTypeID(s) != CFStringGetTypeID())
        return std::nullopt;
    CFStringRef text = static_cast<CFStringRef>(s);
    // The direct pointer may be null for some strings, so the text is then copied into a buffer
    // sized for the worst-case UTF-8 length plus the terminator.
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
    // A null dictionary, a missing key or a value that is no string all give an empty string.
    return dict && key ? CFText(CFDictionaryGetValue(dict, key.get())).value_or("") : std::string();
}

std::optional<CBundle> CBundle::Open(const std::string& path, std::string* pError)
{
    const std::string looksFor = "vthost opens a bundle folder (Contents/Info.plist and the executable its "
                                 "CFBundleExecutable names in Contents/MacOS) or such an executable itself";
    const std::string shown = VTPrintable(path);
    std::error_code ec;
    // Canonicalising fails on a path that does not exist, so every later check works on an
    // absolute path with links resolved.
    const fs::path where = fs::canonical(path, ec);
    if (ec)
    {
        const std::string gone = WorkingFolderFault(path);
        // Only a relative path can overflow because the working folder is prefixed, so only that
        // case gets the PATH_MAX advice.
        const bool bDeep = ec == std::errc::filename_too_long && !path.empty() && path[0] != '/';
        *pError = "no plug-in bundle at " + shown + ": " +
                  (!gone.empty() ? gone
                   : bDeep       ? "the working folder's path is longer than PATH_MAX (" + std::to_string(PATH_MAX) +
                                 " bytes), and a bundle is loaded by its full path; give a shorter one"
                   : ec == std::errc::no_such_file_or_directory ? "it does not exist"
                                                                : ec.message());
        return std::nullopt;
    }
    CBundle bundle;
    // A bare executable leaves m_folder and m_info empty, so Info() is null for it.
    if (fs::is_regular_file(where, ec))
    {
        if (!IsElfFile(where.string()))
        {
            *pError = shown + " is no plug-in bundle and no plug-in's executable (it is no ELF shared library); " + looksFor;
            return std::nullopt;
        }
        bundle.m_executable = where.string();
        return bundle;
    }
    if (!fs::is_directory(where, ec))
    {
        *pError = shown + " is neither a plug-in bundle nor a plug-in's executable; " + looksFor;
        return std::nullopt;
    }
    const fs::path contents = where / "Contents", plist = contents / "Info.plist";
    if (!fs::is_directory(contents, ec))
    {
        *pError = shown + " is no plug-in bundle: it has no Contents folder";
        return std::nullopt;
    }
    if (!fs::exists(plist, ec))
    {
        *pError = shown + " is no plug-in bundle: it has no Contents/Info.plist";
        return std::nullopt;
    }
    // ReadPropertyList has already filled *pError when it returns null, so nothing more is written
    // here.
    bundle.m_info.reset(ReadPropertyList(plist.string(), pError), VTCFRelease());
    if (!bundle.m_info)
        return std::nullopt;
    // Info() casts without checking, so the type is verified before any dictionary lookup.
    if (CFGetTypeID(bundle.m_info.get()) != CFDictionaryGetTypeID())
    {
        *pError = "cannot read " + VTPrintable(plist.string()) + ": it holds no dictionary";
        return std::nullopt;
    }
    const std::string name = DictionaryString(bundle.Info(), "CFBundleExecutable");
    if (name.empty())
    {
        *pError = VTPrintable(plist.string()) + " names no CFBundleExecutable";
        return std::nullopt;
    }
    // Rejecting '/', "." and ".." keeps the executable path a file directly inside Contents/MacOS.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
    {
        *pError = "the CFBundleExecutable of " + VTPrintable(plist.string()) + " is " + VTQuoted(name) +
                  ": it must be a file name in Contents/MacOS, not a path";
        return std::nullopt;
    }
    const fs::path exe = contents / "MacOS" / name;
    if (!fs::exists(exe, ec))
    {
        *pError = "the executable of " + shown + " is missing: " + VTPrintable(exe.string());
        return std::nullopt;
    }
    if (!fs::is_regular_file(exe, ec))
    {
        *pError = "the executable of " + shown + " is no file: " + VTPrintable(exe.string());
        return std::nullopt;
    }
    // The folder is set only on this path, which is what Name() tests to choose between folder and
    // executable.
    bundle.m_folder = where.string();
    bundle.m_executable = exe.string();
    return bundle;
}

std::string CBundle::Name() const
{
    // stem drops the last extension: "Synth.component" gives "Synth", "/x/libfoo.so" gives
    // "libfoo".
    return fs::path(m_folder.empty() ? m_executable : m_folder).stem().string();
}

const void* CBundle::InfoValue(const char* pszKey, CFTypeID type) const
{
    VTCFHold<CFStringRef> key = MakeString(pszKey);
    const void* v = Info() && key ? CFDictionaryGetValue(Info(), key.get()) : nullptr;
    // A value of the wrong type is treated like a missing one, so callers can cast the result to
    // the type they asked for.
    return v && CFGetTypeID(v) == type ? v : nullptr;
}

}
