#include "Services/ProductServices.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace
{
constexpr char kMakerPrefix[] = "com.vantrel";
constexpr size_t kIdentifierBytes = 260;
// The knob drag mode's place: "yes" or "no", and any text beginning with 'y' reads as yes.
constexpr char kKnobsSection[] = "Common";
constexpr char kKnobsKey[] = "Knobs Drag Vertical";
constexpr int kKnobsChars = 59;

// "com.vantrel.<normalised section>"; false when either part does not fit its buffer.
bool ApplicationIdentifier(const char* pszSection, char (&szOut)[kIdentifierBytes])
{
    char szSection[kIdentifierBytes] = {};
    if (!CBaseProductServices::Normalize(szSection, sizeof szSection, pszSection))
        return false;
    std::memset(szOut, 0, sizeof szOut);
    int n = std::snprintf(szOut, kIdentifierBytes - 1, "%s.%s", kMakerPrefix, szSection);
    return n >= 0 && n < static_cast<int>(kIdentifierBytes - 1);
}

// The UTF-8 strings of one preference address; ok is false when a text is missing or not UTF-8.
struct CAddress
{
    CFStringRef app = nullptr;
    CFStringRef key = nullptr;
    bool ok = false;

    CAddress(const char* pszSection, const char* pszKey)
    {
        char szApp[kIdentifierBytes];
        if (!pszKey || !ApplicationIdentifier(pszSection, szApp))
            return;
        app = CFStringCreateWithCString(nullptr, szApp, kCFStringEncodingUTF8);
        key = CFStringCreateWithCString(nullptr, pszKey, kCFStringEncodingUTF8);
        ok = app && key;
    }
    ~CAddress()
    {
        if (app)
            CFRelease(app);
        if (key)
            CFRelease(key);
    }
    CAddress(const CAddress&) = delete;
    CAddress& operator=(const CAddress&) = delete;
};

// The domains in the order they are written and read.
const CFStringRef* Users()
{
    static const CFStringRef users[] = {kCFPreferencesAnyUser, kCFPreferencesCurrentUser};
    return users;
}

// What a reader finds: the first domain's string value; a value that is no string counts as none.
std::optional<std::string> ReadValue(const CAddress& a)
{
    for (int i = 0; i < 2; ++i)
    {
        CFPreferencesSynchronize(a.app, Users()[i], kCFPreferencesCurrentHost);
        CFPropertyListRef v = CFPreferencesCopyValue(a.key, a.app, Users()[i], kCFPreferencesCurrentHost);
        if (!v)
            continue;
        std::optional<std::string> text;
        if (CFGetTypeID(v) == CFStringGetTypeID())
            text = CFStringGetCStringPtr(static_cast<CFStringRef>(v), kCFStringEncodingUTF8);
        CFRelease(v);
        if (text)
            return text;
    }
    return std::nullopt;
}
}  // namespace

bool CBaseProductServices::Normalize(char* pszOut, size_t cbOut, const char* pszIn)
{
    if (!pszOut || cbOut == 0)
        return false;
    if (!pszIn || !*pszIn)
        return true;  // left as the caller prepared it
    size_t n = 0;
    for (const char* p = pszIn; *p; ++p)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        char kept;
        if (c >= 'A' && c <= 'Z')
            kept = static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')
            kept = static_cast<char>(c);
        else
            continue;
        if (n + 1 >= cbOut)
        {
            pszOut[0] = '\0';
            return false;
        }
        pszOut[n++] = kept;
        pszOut[n] = '\0';
    }
    if (n == 0)
        pszOut[0] = '\0';
    return true;
}

bool CBaseProductServices::SetRegistryKey(const char* pszSection, const char* pszKey, const char* pszValue)
{
    CAddress a(pszSection, pszKey);
    CFStringRef value = pszValue ? CFStringCreateWithCString(nullptr, pszValue, kCFStringEncodingUTF8) : nullptr;
    bool bStored = false;
    if (a.ok && value)
    {
        for (int i = 0; i < 2 && !bStored; ++i)
        {
            CFPreferencesSetValue(a.key, value, a.app, Users()[i], kCFPreferencesCurrentHost);
            bStored = CFPreferencesSynchronize(a.app, Users()[i], kCFPreferencesCurrentHost);
        }
        // Stored for the current user only, a value for all users would still be what everyone reads.
        if (bStored)
        {
            std::optional<std::string> back = ReadValue(a);
            bStored = back && *back == pszValue;
        }
    }
    if (value)
        CFRelease(value);
    return bStored;
}

bool CBaseProductServices::GetRegistryKey(const char* pszSection, const char* pszKey, char* pszOut, int size)
{
    CAddress a(pszSection, pszKey);
    if (!a.ok || !pszOut || size <= 0)
        return false;
    std::optional<std::string> value = ReadValue(a);
    if (!value || value->size() >= static_cast<size_t>(size))
        return false;
    std::memcpy(pszOut, value->c_str(), value->size() + 1);
    return true;
}

bool CBaseProductServices::KnobsDragVertical()
{
    return m_bDragVertical.load();
}

bool CBaseProductServices::ReadKnobsDragVertical()
{
    char szKnobs[kKnobsChars + 1] = {};
    return GetRegistryKey(kKnobsSection, kKnobsKey, szKnobs, kKnobsChars) && szKnobs[0] == 'y';
}

bool CBaseProductServices::SetDragVertical(bool bVertical)
{
    m_bDragVertical = bVertical;
    return SetRegistryKey(kKnobsSection, kKnobsKey, bVertical ? "yes" : "no");
}
