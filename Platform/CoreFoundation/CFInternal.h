// Object layout shared by the stand-in's sources; not for callers.
#pragma once

#include "Platform/CoreFoundation/CoreFoundation.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

enum : CFTypeID
{
    kVTCFStringTypeID = 7,
    kVTCFURLTypeID,
    kVTCFBundleTypeID,
    kVTCFArrayTypeID,
    kVTCFDictionaryTypeID,
    kVTCFNumberTypeID,
    kVTCFBooleanTypeID,
    kVTCFDataTypeID
};

// Ends the process with a message: a call the stand-in does not support, or a misuse the platform
// would crash on.
[[noreturn]] void VTCFRefuse(const char* pszFunction, const char* pszWhat);

struct __CFType
{
    explicit __CFType(CFTypeID typeID, bool bImmortal = false);
    virtual ~__CFType();
    __CFType(const __CFType&) = delete;
    __CFType& operator=(const __CFType&) = delete;

    virtual bool Equal(const __CFType& other) const { return this == &other; }
    virtual CFHashCode Hash() const { return reinterpret_cast<CFHashCode>(this); }
    // Retains unless the count already reached 0 (an object on its way out).
    bool TryRetain();

    const CFTypeID m_typeID;
    const bool m_bImmortal;
    std::atomic<CFIndex> m_refs{1};
};

// Checks that cf is a live object of the given type (null and wrong types are refused) and casts it.
template <class T>
T* VTCFCast(CFTypeRef cf, CFTypeID typeID, const char* pszFunction)
{
    if (!cf)
        VTCFRefuse(pszFunction, "null object");
    auto* p = static_cast<__CFType*>(const_cast<void*>(cf));
    if (p->m_typeID != typeID)
        VTCFRefuse(pszFunction, "object of another type");
    return static_cast<T*>(p);
}

struct __CFString : __CFType
{
    explicit __CFString(std::string text, bool bImmortal = false)
        : __CFType(kVTCFStringTypeID, bImmortal), m_text(std::move(text))
    {
    }
    bool Equal(const __CFType& other) const override;
    CFHashCode Hash() const override;
    const std::string m_text;
};

// A new string object holding text; the text must be valid UTF-8.
CFStringRef VTCFStringCreate(std::string text);
const std::string& VTCFStringText(CFStringRef s, const char* pszFunction);
bool VTCFIsValidUTF8(const char* p, size_t n);

struct __CFURL : __CFType
{
    __CFURL(std::string path, bool bDirectory);  // a file URL
    explicit __CFURL(std::string urlText);       // any other URL
    ~__CFURL() override;
    bool Equal(const __CFType& other) const override;
    CFHashCode Hash() const override;

    const bool m_bFile;
    const std::string m_path;  // file URLs: absolute, no trailing '/' except for the root
    const bool m_bDirectory;
    CFStringRef m_string;  // the whole URL, owned
};

// A new file URL for an absolute or relative path (relative ones against the current folder).
CFURLRef VTCFURLCreateFile(const std::string& path, bool bDirectory);
// The path of a file URL; refuses other URLs.
const std::string& VTCFURLPath(CFURLRef url, const char* pszFunction);

struct __CFData : __CFType
{
    explicit __CFData(std::vector<UInt8> bytes) : __CFType(kVTCFDataTypeID), m_bytes(std::move(bytes)) {}
    bool Equal(const __CFType& other) const override;
    CFHashCode Hash() const override;
    const std::vector<UInt8> m_bytes;
};

struct __CFArray : __CFType
{
    __CFArray(bool bMutable, bool bRetains = true)
        : __CFType(kVTCFArrayTypeID), m_bMutable(bMutable), m_bRetains(bRetains)
    {
    }
    ~__CFArray() override;
    bool Equal(const __CFType& other) const override;
    CFHashCode Hash() const override { return m_values.size(); }
    bool m_bMutable;
    const bool m_bRetains;            // false: made without call-backs, the values are not owned
    std::vector<CFTypeRef> m_values;
};

// Keys are found by hash (CFHash, then CFEqual among equal hashes) and kept in the order they were
// first set: replacing a value keeps its place, removing one keeps the others' order.
struct __CFDictionary : __CFType
{
    explicit __CFDictionary(bool bMutable) : __CFType(kVTCFDictionaryTypeID), m_bMutable(bMutable) {}
    ~__CFDictionary() override;
    bool Equal(const __CFType& other) const override;
    CFHashCode Hash() const override { return m_count; }
    size_t Count() const { return m_count; }
    // The value of an equal key, or null.
    CFTypeRef Find(CFTypeRef key) const;
    // Stores a retained copy of the pair, replacing an equal key and its value in their place.
    void Set(CFTypeRef key, CFTypeRef value);
    void Remove(CFTypeRef key);
    // Calls f(key, value) for each entry, in order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (const Entry& e : m_entries)
            if (e.key)
                f(e.key, e.value);
    }
    // A mutable dictionary holding the same pairs in the same order.
    __CFDictionary* MutableCopy() const;
    bool m_bMutable;

private:
    struct Entry
    {
        CFTypeRef key;  // null once removed, until the entries are compacted
        CFTypeRef value;
        CFHashCode hash;
    };
    // Index in m_entries of the entry with an equal key, or -1.
    ptrdiff_t IndexOf(CFTypeRef key, CFHashCode hash) const;
    // Appends an entry whose key is not there yet (both retained already).
    void Append(const Entry& e);
    // Drops the removed entries and indexes the rest in a table of at least twice their number.
    void Rebuild(size_t minimumEntries);
    std::vector<Entry> m_entries;  // both retained
    // Open addressing, linear probing: 1 + the index of an entry, 0 for a free slot; never more than
    // half full, counting the removed entries, which keep their slots until a rebuild.
    std::vector<size_t> m_slots;
    size_t m_count = 0;
};

// The dictionary an XML property-list file holds; an empty immutable one for a missing file, one that
// VTCFReadFile refuses, an unreadable one, or one whose root is no dictionary. *pRead, when asked,
// tells which: kMissing, kRefused, kFailed for a file there that gave no dictionary, else kRead;
// *pWhy says why a file gave none.
CFDictionaryRef VTCFReadDictionaryFile(const std::string& path, VTCFFileRead* pRead = nullptr,
                                       std::string* pWhy = nullptr);
