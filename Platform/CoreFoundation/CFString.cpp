/*
 * Implements Core Foundation string objects as immutable UTF-8 texts held in __CFString, and every
 * creating function checks for UTF-8, returning null on bad input instead of storing it. Constants
 * made through CFSTR are interned in one locked table keyed by content, while other strings come
 * from VTCFStringCreate. Readers reach the text through VTCFStringText, which checks the type
 * first. Only the UTF-8 encoding is accepted, and other encodings or unsupported options go to
 * VTCFRefuse.
 */
#include "Platform/CoreFoundation/CFInternal.h"

#include "Base/vtbase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Equality compares text only, so an interned constant and a created string with the same bytes
// are equal; Hash uses the same text, so equal strings hash alike.
bool __CFString::Equal(const __CFType& other) const
{
    return m_text == static_cast<const __CFString&>(other).m_text;
}

CFHashCode __CFString::Hash() const
{
    return std::hash<std::string>{}(m_text);
}

CFTypeID CFStringGetTypeID()
{
    return kVTCFStringTypeID;
}

bool VTCFIsValidUTF8(const char* p, size_t n)
{
    const std::string_view text(p, n);
    // Walks one encoded character at a time; a step of zero bytes from VTUTF8CharacterBytes ends
    // the check as invalid, and an empty range passes.
    for (size_t i = 0, k = 0; i < n; i += k)
        if ((k = VTUTF8CharacterBytes(text, i)) == 0)
            return false;
    return true;
}

static void RequireUTF8(CFStringEncoding encoding, const char* pszFunction)
{
    if (encoding != kCFStringEncodingUTF8)
        VTCFRefuse(pszFunction, "only kCFStringEncodingUTF8 is supported");
}

CFStringRef VTCFStringCreate(std::string text)
{
    return new __CFString(std::move(text));
}

const std::string& VTCFStringText(CFStringRef s, const char* pszFunction)
{
    return VTCFCast<const __CFString>(s, kVTCFStringTypeID, pszFunction)->m_text;
}

namespace
{
// The module's constant strings, interned by content, so that the same literal in any source of this
// module is one object. Made before any other static object of the module and let go after all of
// them, so that a constant holds in every static destructor; and let go at all, so that a host that
// unloads the module (as a VST host does after scanning it) gets its memory back.
struct CConstantStrings
{
    std::mutex lock;
    std::map<std::string, std::unique_ptr<__CFString>> table;
};
__attribute__((init_priority(101))) CConstantStrings g_constants;
}  // namespace

CFStringRef __CFStringMakeConstantString(const char* cStr)
{
    std::lock_guard<std::mutex> guard(g_constants.lock);
    // operator[] inserts an empty slot for new text, so the null check below marks a first use;
    // map nodes never move, so the returned pointer stays valid while the table lives.
    auto& slot = g_constants.table[cStr];
    if (!slot)
    {
        if (!VTCFIsValidUTF8(cStr, std::strlen(cStr)))
            VTCFRefuse("CFSTR", "text is not UTF-8");
        slot = std::make_unique<__CFString>(cStr, true);
    }
    return slot.get();
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding)
{
    RequireUTF8(encoding, "CFStringCreateWithCString");
    if (!cStr)
        return nullptr;
    size_t n = std::strlen(cStr);
    if (!VTCFIsValidUTF8(cStr, n))
        return nullptr;
    return VTCFStringCreate(std::string(cStr, n));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean)
{
    RequireUTF8(encoding, "CFStringCreateWithBytes");
    // A null pointer is allowed only with zero bytes, which gives the empty string.
    if (numBytes < 0 || (!bytes && numBytes > 0))
        return nullptr;
    const char* p = reinterpret_cast<const char*>(bytes);
    size_t n = static_cast<size_t>(numBytes);
    // Embedded NUL is refused so the whole text survives CFStringGetCString and
    // CFStringGetCStringPtr, whose callers stop at the first NUL.
    if (!VTCFIsValidUTF8(p, n) || std::memchr(p, 0, n))
        return nullptr;
    return VTCFStringCreate(std::string(p, n));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef, CFDictionaryRef, CFStringRef format, ...)
{
    const std::string& fmt = VTCFStringText(format, "CFStringCreateWithFormat");
    if (fmt.find("%@") != std::string::npos)
        VTCFRefuse("CFStringCreateWithFormat", "the %@ conversion is not supported");
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf pass only measures and consumes its va_list, so it runs on a copy and
    // the original stays for the real write.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
    va_end(copy);
    std::string text;
    if (n > 0)
    {
        // One extra byte for the NUL that vsnprintf writes, trimmed again after; n of zero leaves
        // an empty string.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt.c_str(), args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    // A %s argument may bring in bytes that are not UTF-8, so the formatted result is checked too.
    if (n < 0 || !VTCFIsValidUTF8(text.data(), text.size()))
        return nullptr;
    return VTCFStringCreate(std::move(text));
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    RequireUTF8(encoding, "CFStringGetCString");
    const std::string& text = VTCFStringText(theString, "CFStringGetCString");
    // The text plus its NUL must fit, so "abc" needs a bufferSize of at least 4.
    if (!buffer || bufferSize <= 0 || text.size() >= static_cast<size_t>(bufferSize))
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding)
{
    RequireUTF8(encoding, "CFStringGetCStringPtr");
    return VTCFStringText(theString, "CFStringGetCStringPtr").c_str();
}

CFIndex CFStringGetLength(CFStringRef theString)
{
    CFIndex units = 0;
    for (unsigned char c : VTCFStringText(theString, "CFStringGetLength"))
    {
        // Counts each byte that is not a continuation byte (10xxxxxx); for example "é😀" is C3 A9
        // F0 9F 98 80, giving 1 + 2 = 3 units.
        if ((c & 0xC0) != 0x80)
            units += (c >= 0xF0) ? 2 : 1;  // four-byte forms are surrogate pairs in UTF-16
    }
    return units;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    RequireUTF8(encoding, "CFStringGetMaximumSizeForEncoding");
    // Each UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair's four bytes fit
    // within its six.
    return length < 0 ? 0 : length * 3;
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions)
{
    // Copies are taken so that folding case below leaves the stored texts untouched.
    std::string a = VTCFStringText(theString1, "CFStringCompare");
    std::string b = VTCFStringText(theString2, "CFStringCompare");
    if (compareOptions & ~CFStringCompareFlags(kCFCompareCaseInsensitive))
        VTCFRefuse("CFStringCompare", "only kCFCompareCaseInsensitive is supported");
    if (compareOptions & kCFCompareCaseInsensitive)
    {
        // Only ASCII letters are folded; every other character compares by its bytes.
        for (std::string* s : {&a, &b})
            for (char& c : *s)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
    }
    int r = a.compare(b);
    return r < 0 ? kCFCompareLessThan : (r > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}
