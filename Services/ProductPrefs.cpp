#include "Services/ProductServices.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Base/vtbase.h"

namespace
{
constexpr char kMakerPrefix[] = "com.vantrel";
constexpr size_t kIdentifierBytes = 260;
// The knob drag mode's place: "yes" or "no", and any text beginning with 'y' reads as yes.
constexpr char kKnobsSection[] = "Common";
constexpr char kKnobsKey[] = "Knobs Drag Vertical";
constexpr int kKnobsChars = 59;

const char* KnobsValue(bool bVertical)
{
    return bVertical ? "yes" : "no";
}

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

// The domain's string value as this process last read or stored it; a value that is no string counts
// as none.
std::optional<std::string> KnownValueIn(const CAddress& a, int domain)
{
    CFPropertyListRef v = CFPreferencesCopyValue(a.key, a.app, Users()[domain], kCFPreferencesCurrentHost);
    if (!v)
        return std::nullopt;
    std::optional<std::string> text;
    if (CFGetTypeID(v) == CFStringGetTypeID())
        text = CFStringGetCStringPtr(static_cast<CFStringRef>(v), kCFStringEncodingUTF8);
    CFRelease(v);
    return text;
}

// What a reader finds: the first domain's string value, as the files hold it now.
std::optional<std::string> ReadValue(const CAddress& a)
{
    for (int i = 0; i < 2; ++i)
    {
        CFPreferencesSynchronize(a.app, Users()[i], kCFPreferencesCurrentHost);
        if (std::optional<std::string> text = KnownValueIn(a, i))
            return text;
    }
    return std::nullopt;
}

// Whether pszValue, stored in the domain (-1: in none), is what a reader finds, by the store's own
// result: stored for all users, or for the current user where the all-users file, as the store read
// it, held no other value. A value another process stored since is no failure of this store.
bool InEffect(const CAddress& a, int domain, const char* pszValue)
{
    if (domain != 1)
        return domain == 0;
    const std::optional<std::string> forAll = KnownValueIn(a, 0);
    return !forAll || *forAll == pszValue;
}

// Why pszValue, which SetRegistryKey was asked to store at the address, is not what a reader finds;
// empty when it is. Told from what the last store found in each file, not from what they hold now.
std::string WhyNotInEffect(const CAddress& a, const char* pszKey, const char* pszValue)
{
    if (!a.ok)
        return std::string();
    std::string file[2], why[2];
    for (int i = 0; i < 2; ++i)
        file[i] = VTCFPreferencesFile(a.app, Users()[i], kCFPreferencesCurrentHost, &why[i]);
    // The store tries the domains in order and stops at the first that takes the value.
    const auto took = [&](int i) { return !file[i].empty() && why[i].empty(); };
    const int domain = took(0) ? 0 : took(1) ? 1 : -1;
    if (InEffect(a, domain, pszValue))
        return std::string();
    const auto because = [](const std::string& text) { return text.empty() ? std::string() : " (" + text + ")"; };
    const std::string change = "the change of " + VTQuoted(pszKey) + " to " + VTQuoted(pszValue);
    if (domain == 1)
        return change + " is stored for this user only, in \"" + VTPrintable(file[1]) + "\"; the all-users file \"" +
               VTPrintable(file[0]) + "\" holds " + VTQuoted(*KnownValueIn(a, 0)) +
               " and decides, and it cannot take the change" + because(why[0]);
    return change + " is stored nowhere: not in \"" + VTPrintable(file[0]) + "\"" + because(why[0]) + ", nor in \"" +
           VTPrintable(file[1]) + "\"" + because(why[1]);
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
        int domain = -1;
        for (int i = 0; i < 2 && domain < 0; ++i)
        {
            CFPreferencesSetValue(a.key, value, a.app, Users()[i], kCFPreferencesCurrentHost);
            if (CFPreferencesSynchronize(a.app, Users()[i], kCFPreferencesCurrentHost))
                domain = i;
        }
        // Stored for the current user only, a value for all users would still be what everyone reads.
        bStored = InEffect(a, domain, pszValue);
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
    return SetRegistryKey(kKnobsSection, kKnobsKey, KnobsValue(bVertical));
}

std::string CBaseProductServices::WhyDragVerticalIsNotInEffect(bool bVertical)
{
    CAddress a(kKnobsSection, kKnobsKey);
    return WhyNotInEffect(a, kKnobsKey, KnobsValue(bVertical));
}
