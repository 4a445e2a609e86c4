#include "Platform/CoreFoundation/CFInternal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool IsUnreserved(unsigned char c)
{
    // The RFC 3986 unreserved set; these characters and '/' stay as they are in a file URL's path.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string PercentEncodePath(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path)
    {
        if (IsUnreserved(c) || c == '/')
            out += static_cast<char>(c);
        else
        {
            // Every other byte becomes '%' and two upper-case hex digits, one byte at a time, so
            // "/a b" gives "/a%20b" and each byte of a multi-byte UTF-8 character is encoded
            // separately.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Collapses repeated '/', drops "." components and a trailing '/'; the path must be absolute.
std::string NormalisePath(const std::string& path)
{
    std::string out;
    size_t i = 0;
    // Each pass skips a run of slashes, then takes the part up to the next one; "/a//./b/" gives
    // "/a/b". ".." is kept as a component, and a result with no parts is "/".
    while (i < path.size())
    {
        while (i < path.size() && path[i] == '/')
            ++i;
        size_t end = path.find('/', i);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(i, end - i);
        if (!part.empty() && part != ".")
            out += "/" + part;
        i = end;
    }
    return out.empty() ? "/" : out;
}

// Text of an absolute URL with a scheme, in the characters a URL may hold; false otherwise.
bool IsURLText(const std::string& s)
{
    size_t colon = s.find(':');
    // The scheme must be non-empty, begin with a letter and then hold only letters, digits, '+',
    // '-' and '.'.
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i)
    {
        unsigned char c = s[i];
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
            return false;
    }
    for (size_t i = colon + 1; i < s.size(); ++i)
    {
        unsigned char c = s[i];
        if (c <= 0x20 || c >= 0x7F || std::strchr("<>\"{}|\\^`", c))
            return false;
        // Each '%' must be followed by two hex digits, which CFURLCreateWithString relies on when
        // it decodes without further checks.
        if (c == '%' && (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0))
            return false;
    }
    return true;
}
}  // namespace

__CFURL::__CFURL(std::string path, bool bDirectory)
    : __CFType(kVTCFURLTypeID), m_bFile(true), m_path(std::move(path)), m_bDirectory(bDirectory)
{
    std::string text = "file://" + PercentEncodePath(m_path);
    if (m_bDirectory && m_path != "/")
        text += '/';
    m_string = VTCFStringCreate(std::move(text));
}

__CFURL::__CFURL(std::string urlText)
    : __CFType(kVTCFURLTypeID), m_bFile(false), m_bDirectory(!urlText.empty() && urlText.back() == '/')
{
    m_string = VTCFStringCreate(std::move(urlText));
}

__CFURL::~__CFURL()
{
    // The URL owns the text string made in either constructor and releases it here.
    CFRelease(m_string);
}

bool __CFURL::Equal(const __CFType& other) const
{
    return CFEqual(m_string, static_cast<const __CFURL&>(other).m_string);
}

CFHashCode __CFURL::Hash() const
{
    return CFHash(m_string);
}

CFTypeID CFURLGetTypeID()
{
    return kVTCFURLTypeID;
}

CFURLRef VTCFURLCreateFile(const std::string& path, bool bDirectory)
{
    // Empty paths and paths holding NUL are refused, since a NUL would cut the path short when
    // handed to the system.
    if (path.empty() || path.find('\0') != std::string::npos)
        return nullptr;
    std::string absolute = path;
    if (path[0] != '/')
    {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return nullptr;
        // A relative path is joined to the working directory before normalising, so "x/y" under
        // "/home" becomes "/home/x/y".
        absolute = std::string(cwd) + "/" + path;
    }
    return new __CFURL(NormalisePath(absolute), bDirectory);
}

static const __CFURL* URL(CFURLRef url, const char* pszFunction)
{
    return VTCFCast<const __CFURL>(url, kVTCFURLTypeID, pszFunction);
}

const std::string& VTCFURLPath(CFURLRef url, const char* pszFunction)
{
    const __CFURL* p = URL(url, pszFunction);
    if (!p->m_bFile)
        VTCFRefuse(pszFunction, "only file URLs are supported");
    return p->m_path;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory)
{
    if (!buffer || bufLen <= 0)
        return nullptr;
    const char* p = reinterpret_cast<const char*>(buffer);
    // The path ends at the first NUL within bufLen, or at bufLen if there is none.
    return VTCFURLCreateFile(std::string(p, strnlen(p, static_cast<size_t>(bufLen))), isDirectory);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory)
{
    if (pathStyle != kCFURLPOSIXPathStyle)
        VTCFRefuse("CFURLCreateWithFileSystemPath", "only kCFURLPOSIXPathStyle is supported");
    return VTCFURLCreateFile(VTCFStringText(filePath, "CFURLCreateWithFileSystemPath"), isDirectory);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL)
{
    if (baseURL)
        VTCFRefuse("CFURLCreateWithString", "base URLs are not supported");
    const std::string& text = VTCFStringText(URLString, "CFURLCreateWithString");
    if (!IsURLText(text))
        return nullptr;
    static const char kFile[] = "file://";
    if (text.compare(0, sizeof kFile - 1, kFile) != 0)
        return new __CFURL(text);
    std::string rest = text.substr(sizeof kFile - 1);
    // An optional "localhost" host is dropped; what remains must then be an absolute path with no
    // query or fragment.
    if (rest.compare(0, 9, "localhost") == 0)
        rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/' || rest.find_first_of("?#") != std::string::npos)
        return nullptr;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] == '%')
        {
            // IsURLText has already checked that each '%' has two hex digits, so these reads stay
            // in range; "%C3%A9" decodes to the two bytes of "é".
            path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
        }
        else
            path += rest[i];
    }
    // Decoded bytes may include NUL or form invalid UTF-8, either of which makes the text unusable
    // as a path.
    if (path.find('\0') != std::string::npos || !VTCFIsValidUTF8(path.data(), path.size()))
        return nullptr;
    // The directory flag comes from a trailing '/' in the text, which NormalisePath then drops
    // from the stored path.
    return VTCFURLCreateFile(path, rest.back() == '/');
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url)
{
    const std::string& path = VTCFURLPath(url, "CFURLCreateCopyDeletingLastPathComponent");
    if (path == "/")
        return nullptr;
    size_t slash = path.rfind('/');
    // The stored path never ends in '/', so "/a/b" gives "/a" and "/a" gives "/"; the result is
    // always marked as a directory.
    return new __CFURL(slash == 0 ? std::string("/") : path.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory)
{
    const std::string& path = VTCFURLPath(url, "CFURLCreateCopyAppendingPathComponent");
    const std::string& component = VTCFStringText(pathComponent, "CFURLCreateCopyAppendingPathComponent");
    if (component.find('\0') != std::string::npos)
        return nullptr;
    // Normalising after joining removes the doubled slash when path is "/" and any extra slashes
    // or "." inside the component, so "/a" with "b/" gives "/a/b".
    return new __CFURL(NormalisePath(path + "/" + component), isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen)
{
    const __CFURL* p = URL(url, "CFURLGetFileSystemRepresentation");
    // As in CFStringGetCString, the path and its NUL must both fit in maxBufLen.
    if (!p->m_bFile || !buffer || maxBufLen <= 0 || p->m_path.size() >= static_cast<size_t>(maxBufLen))
        return false;
    std::memcpy(buffer, p->m_path.c_str(), p->m_path.size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle)
{
    if (pathStyle != kCFURLPOSIXPathStyle)
        VTCFRefuse("CFURLCopyFileSystemPath", "only kCFURLPOSIXPathStyle is supported");
    return VTCFStringCreate(VTCFURLPath(anURL, "CFURLCopyFileSystemPath"));
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url)
{
    const std::string& path = VTCFURLPath(url, "CFURLCopyLastPathComponent");
    // The root's last component is "/"; otherwise it is everything after the final '/'.
    return VTCFStringCreate(path == "/" ? path : path.substr(path.rfind('/') + 1));
}

CFStringRef CFURLCopyScheme(CFURLRef anURL)
{
    const std::string& text = VTCFStringText(URL(anURL, "CFURLCopyScheme")->m_string, "CFURLCopyScheme");
    // Everything before the first ':'; for a file URL this is "file".
    return VTCFStringCreate(text.substr(0, text.find(':')));
}

CFStringRef CFURLGetString(CFURLRef anURL)
{
    return URL(anURL, "CFURLGetString")->m_string;
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL)
{
    return URL(anURL, "CFURLHasDirectoryPath")->m_bDirectory;
}

Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url, CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef desiredProperties,
                                                 SInt32* errorCode)
{
    if (properties || desiredProperties)
        VTCFRefuse("CFURLCreateDataAndPropertiesFromResource", "resource properties are not supported");
    // Every failure sets *errorCode and nulls *resourceData, each only when its pointer is given.
    auto fail = [&](SInt32 code) {
        if (errorCode)
            *errorCode = code;
        if (resourceData)
            *resourceData = nullptr;
        return Boolean(false);
    };
    const __CFURL* p = URL(url, "CFURLCreateDataAndPropertiesFromResource");
    if (!p->m_bFile)
        return fail(kCFURLImproperArgumentsError);
    std::vector<UInt8> bytes;
    const VTCFFileRead read = VTCFReadFile(p->m_path, &bytes);
    if (read != VTCFFileRead::kRead)
        return fail(read == VTCFFileRead::kMissing ? kCFURLResourceNotFoundError : kCFURLUnknownError);
    if (resourceData)
        *resourceData = new __CFData(std::move(bytes));
    if (errorCode)
        *errorCode = 0;
    return true;
}

// Reads a regular file whole into *pBytes, which must not be null; on any failure it clears
// *pBytes, sets *pWhy if given, and reports the file as missing, refused or failed.
VTCFFileRead VTCFReadFile(const std::string& path, std::vector<UInt8>* pBytes, std::string* pWhy)
{
    auto fail = [&](VTCFFileRead result, const std::string& why) {
        if (pWhy)
            *pWhy = why;
        pBytes->clear();
        return result;
    };
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, so such a file reaches the
    // regular-file check and is refused there.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? VTCFFileRead::kMissing : VTCFFileRead::kFailed,
                    std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0)
    {
        // errno is saved before close, which may change it.
        const int error = errno;
        close(fd);
        return fail(VTCFFileRead::kFailed, std::strerror(error));
    }
    if (!S_ISREG(st.st_mode))
    {
        close(fd);
        const char* pszKind = S_ISDIR(st.st_mode)                          ? " (a folder)"
                              : S_ISFIFO(st.st_mode)                       ? " (a FIFO)"
                              : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? " (a device)"
                              : S_ISSOCK(st.st_mode)                       ? " (a socket)"
                                                                           : "";
        return fail(VTCFFileRead::kRefused, std::string("it is no regular file") + pszKind);
    }
    // One byte more than is taken tells a file that is, or grew, past the limit.
    pBytes->resize(kVTCFLongestFile + 1);
    size_t got = 0;
    ssize_t n = 0;
    // Reading stops when the buffer is full, at end of file or on an error; EINTR is retried
    // without advancing.
    while (got < pBytes->size() && ((n = read(fd, pBytes->data() + got, pBytes->size() - got)) > 0 || (n < 0 && errno == EINTR)))
        got += n > 0 ? static_cast<size_t>(n) : 0;
    // n is negative only when the loop ended on a read error other than EINTR.
    const int error = n < 0 ? errno : 0;
    close(fd);
    if (error)
        return fail(VTCFFileRead::kFailed, std::strerror(error));
    if (got > kVTCFLongestFile)
        return fail(VTCFFileRead::kRefused, "it is larger than " + std::to_string(kVTCFLongestFile) + " bytes");
    pBytes->resize(got);
    return VTCFFileRead::kRead;
}

Boolean VTCFMakeFolders(const char* pszPath)
{
    if (!pszPath)
        return false;
    const std::string path = pszPath;
    // Each prefix ending just before a '/' is created in turn, then the whole path, so "/a/b"
    // makes "/a" and then "/a/b"; starting at one skips the empty prefix of an absolute path.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        // An entry that already exists is accepted only if stat finds a directory, so a file in
        // the way makes the call fail.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        struct stat st;
        if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    // An empty path creates nothing and returns false.
    return !path.empty();
}
