#include "Platform/CoreFoundation/CFInternal.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

struct __CFArrayCallBacks
{
    int unused;
};
struct __CFDictionaryKeyCallBacks
{
    int unused;
};
struct __CFDictionaryValueCallBacks
{
    int unused;
};
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
// Strings are immutable here, so copying a key is retaining it.
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace
{
// True for the CFType call-backs, false for none (the array then holds values it does not own).
bool ArrayRetains(const CFArrayCallBacks* cb, const char* pszFunction)
{
    if (cb && cb != &kCFTypeArrayCallBacks)
        VTCFRefuse(pszFunction, "only kCFTypeArrayCallBacks or no call-backs are supported");
    return cb != nullptr;
}

void RequireDictionaryCallBacks(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb,
                                const char* pszFunction)
{
    if ((kcb != &kCFTypeDictionaryKeyCallBacks && kcb != &kCFCopyStringDictionaryKeyCallBacks) ||
        vcb != &kCFTypeDictionaryValueCallBacks)
        VTCFRefuse(pszFunction, "only the CFType call-backs are supported");
}

__CFArray* Array(CFTypeRef a, const char* pszFunction)
{
    return VTCFCast<__CFArray>(a, kVTCFArrayTypeID, pszFunction);
}

__CFDictionary* Dictionary(CFTypeRef d, const char* pszFunction)
{
    return VTCFCast<__CFDictionary>(d, kVTCFDictionaryTypeID, pszFunction);
}

CFTypeRef RetainValue(const void* value, const char* pszFunction)
{
    if (!value)
        VTCFRefuse(pszFunction, "null value");
    return CFRetain(value);
}
}  // namespace

// Arrays

__CFArray::~__CFArray()
{
    if (m_bRetains)
        for (CFTypeRef v : m_values)
            CFRelease(v);
}

bool __CFArray::Equal(const __CFType& other) const
{
    const auto& o = static_cast<const __CFArray&>(other);
    if (o.m_values.size() != m_values.size())
        return false;
    for (size_t i = 0; i < m_values.size(); ++i)
        if (!CFEqual(m_values[i], o.m_values[i]))
            return false;
    return true;
}

CFTypeID CFArrayGetTypeID()
{
    return kVTCFArrayTypeID;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks)
{
    auto* a = new __CFArray(false, ArrayRetains(callBacks, "CFArrayCreate"));
    for (CFIndex i = 0; i < numValues; ++i)
        a->m_values.push_back(a->m_bRetains ? RetainValue(values[i], "CFArrayCreate") : values[i]);
    return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks)
{
    return new __CFArray(true, ArrayRetains(callBacks, "CFArrayCreateMutable"));
}

CFIndex CFArrayGetCount(CFArrayRef theArray)
{
    return static_cast<CFIndex>(Array(theArray, "CFArrayGetCount")->m_values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx)
{
    __CFArray* a = Array(theArray, "CFArrayGetValueAtIndex");
    if (idx < 0 || static_cast<size_t>(idx) >= a->m_values.size())
        VTCFRefuse("CFArrayGetValueAtIndex", "index out of range");
    return a->m_values[static_cast<size_t>(idx)];
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value)
{
    __CFArray* a = Array(theArray, "CFArrayAppendValue");
    if (!a->m_bMutable)
        VTCFRefuse("CFArrayAppendValue", "the array is immutable");
    a->m_values.push_back(a->m_bRetains ? RetainValue(value, "CFArrayAppendValue") : value);
}

// Dictionaries

__CFDictionary::~__CFDictionary()
{
    for (auto& e : m_entries)
    {
        CFRelease(e.first);
        CFRelease(e.second);
    }
}

ptrdiff_t __CFDictionary::Find(CFTypeRef key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (CFEqual(m_entries[i].first, key))
            return static_cast<ptrdiff_t>(i);
    return -1;
}

void __CFDictionary::Set(CFTypeRef key, CFTypeRef value)
{
    CFTypeRef k = RetainValue(key, "CFDictionarySetValue");
    CFTypeRef v = RetainValue(value, "CFDictionarySetValue");
    ptrdiff_t i = Find(key);
    if (i < 0)
    {
        m_entries.emplace_back(k, v);
        return;
    }
    auto& e = m_entries[static_cast<size_t>(i)];
    CFRelease(e.first);
    CFRelease(e.second);
    e = {k, v};
}

bool __CFDictionary::Equal(const __CFType& other) const
{
    const auto& o = static_cast<const __CFDictionary&>(other);
    if (o.m_entries.size() != m_entries.size())
        return false;
    for (const auto& e : m_entries)
    {
        ptrdiff_t i = o.Find(e.first);
        if (i < 0 || !CFEqual(e.second, o.m_entries[static_cast<size_t>(i)].second))
            return false;
    }
    return true;
}

CFTypeID CFDictionaryGetTypeID()
{
    return kVTCFDictionaryTypeID;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks)
{
    RequireDictionaryCallBacks(keyCallBacks, valueCallBacks, "CFDictionaryCreate");
    auto* d = new __CFDictionary(false);
    for (CFIndex i = 0; i < numValues; ++i)
        d->Set(keys[i], values[i]);
    return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    RequireDictionaryCallBacks(keyCallBacks, valueCallBacks, "CFDictionaryCreateMutable");
    return new __CFDictionary(true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict)
{
    __CFDictionary* src = Dictionary(theDict, "CFDictionaryCreateMutableCopy");
    auto* d = new __CFDictionary(true);
    for (const auto& e : src->m_entries)
        d->m_entries.emplace_back(CFRetain(e.first), CFRetain(e.second));
    return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict)
{
    return static_cast<CFIndex>(Dictionary(theDict, "CFDictionaryGetCount")->m_entries.size());
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value)
{
    __CFDictionary* d = Dictionary(theDict, "CFDictionaryGetValueIfPresent");
    if (!key)
        return false;
    ptrdiff_t i = d->Find(key);
    if (i < 0)
        return false;
    if (value)
        *value = d->m_entries[static_cast<size_t>(i)].second;
    return true;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key)
{
    const void* value = nullptr;
    return CFDictionaryGetValueIfPresent(theDict, key, &value) ? value : nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key)
{
    return CFDictionaryGetValueIfPresent(theDict, key, nullptr);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values)
{
    __CFDictionary* d = Dictionary(theDict, "CFDictionaryGetKeysAndValues");
    for (size_t i = 0; i < d->m_entries.size(); ++i)
    {
        if (keys)
            keys[i] = d->m_entries[i].first;
        if (values)
            values[i] = d->m_entries[i].second;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value)
{
    __CFDictionary* d = Dictionary(theDict, "CFDictionarySetValue");
    if (!d->m_bMutable)
        VTCFRefuse("CFDictionarySetValue", "the dictionary is immutable");
    d->Set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key)
{
    __CFDictionary* d = Dictionary(theDict, "CFDictionaryRemoveValue");
    if (!d->m_bMutable)
        VTCFRefuse("CFDictionaryRemoveValue", "the dictionary is immutable");
    ptrdiff_t i = key ? d->Find(key) : -1;
    if (i < 0)
        return;
    auto e = d->m_entries[static_cast<size_t>(i)];
    d->m_entries.erase(d->m_entries.begin() + i);
    CFRelease(e.first);
    CFRelease(e.second);
}

// Numbers: an integer or a floating-point value, with the type it was created with.

struct __CFNumber : __CFType
{
    __CFNumber(CFNumberType type, bool bFloat, int64_t i, double d)
        : __CFType(kVTCFNumberTypeID), m_type(type), m_bFloat(bFloat), m_int(i), m_double(d)
    {
    }
    bool Equal(const __CFType& other) const override
    {
        const auto& o = static_cast<const __CFNumber&>(other);
        if (m_bFloat || o.m_bFloat)
            return AsDouble() == o.AsDouble();
        return m_int == o.m_int;
    }
    CFHashCode Hash() const override { return std::hash<double>{}(AsDouble()); }
    double AsDouble() const { return m_bFloat ? m_double : static_cast<double>(m_int); }

    const CFNumberType m_type;
    const bool m_bFloat;
    const int64_t m_int;
    const double m_double;
};

namespace
{
struct NumberKind
{
    bool bFloat;
    size_t size;  // bytes
};

NumberKind KindOf(CFNumberType type, const char* pszFunction)
{
    switch (type)
    {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return {false, 1};
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return {false, 2};
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return {false, 4};
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType: return {false, 8};
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return {true, 4};
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return {true, 8};
    default: VTCFRefuse(pszFunction, "unknown number type");
    }
}

template <class T>
T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(void* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Stores an integer in a signed field of the given size; false when it does not fit (then truncated).
bool StoreInt(void* p, size_t size, int64_t v)
{
    switch (size)
    {
    case 1: Store(p, static_cast<int8_t>(v)); return v == static_cast<int8_t>(v);
    case 2: Store(p, static_cast<int16_t>(v)); return v == static_cast<int16_t>(v);
    case 4: Store(p, static_cast<int32_t>(v)); return v == static_cast<int32_t>(v);
    default: Store(p, v); return true;
    }
}
}  // namespace

CFTypeID CFNumberGetTypeID()
{
    return kVTCFNumberTypeID;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr)
{
    NumberKind k = KindOf(theType, "CFNumberCreate");
    if (!valuePtr)
        VTCFRefuse("CFNumberCreate", "null value pointer");
    if (k.bFloat)
        return new __CFNumber(theType, true, 0,
                              k.size == 4 ? static_cast<double>(Load<float>(valuePtr)) : Load<double>(valuePtr));
    int64_t v = k.size == 1 ? Load<int8_t>(valuePtr)
                : k.size == 2 ? Load<int16_t>(valuePtr)
                : k.size == 4 ? Load<int32_t>(valuePtr)
                              : Load<int64_t>(valuePtr);
    return new __CFNumber(theType, false, v, 0.0);
}

static const __CFNumber* Number(CFNumberRef n, const char* pszFunction)
{
    return VTCFCast<const __CFNumber>(n, kVTCFNumberTypeID, pszFunction);
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    return Number(number, "CFNumberGetType")->m_type;
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    return Number(number, "CFNumberIsFloatType")->m_bFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr)
{
    const __CFNumber* n = Number(number, "CFNumberGetValue");
    NumberKind k = KindOf(theType, "CFNumberGetValue");
    if (!valuePtr)
        VTCFRefuse("CFNumberGetValue", "null value pointer");
    if (k.bFloat)
    {
        double d = n->AsDouble();
        if (k.size == 4)
        {
            Store(valuePtr, static_cast<float>(d));
            return std::isnan(d) || static_cast<double>(static_cast<float>(d)) == d;
        }
        Store(valuePtr, d);
        return n->m_bFloat || static_cast<int64_t>(d) == n->m_int;
    }
    if (!n->m_bFloat)
        return StoreInt(valuePtr, k.size, n->m_int);
    // Floating point to integer: defined for every value (NaN gives 0, the ends saturate).
    double d = n->m_double;
    int64_t v = 0;
    if (std::isnan(d))
        v = 0;
    else if (d >= 9223372036854775807.0)
        v = std::numeric_limits<int64_t>::max();
    else if (d <= -9223372036854775808.0)
        v = std::numeric_limits<int64_t>::min();
    else
        v = static_cast<int64_t>(d);
    bool bExact = StoreInt(valuePtr, k.size, v);
    return bExact && static_cast<double>(v) == d;
}

// Booleans: two constant objects.

struct __CFBoolean : __CFType
{
    explicit __CFBoolean(bool b) : __CFType(kVTCFBooleanTypeID, true), m_value(b) {}
    const bool m_value;
};

namespace
{
// Made before any other static object of the module, whose constructor may already use them.
__attribute__((init_priority(101))) __CFBoolean g_true(true);
__attribute__((init_priority(101))) __CFBoolean g_false(false);
}  // namespace

const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;

CFTypeID CFBooleanGetTypeID()
{
    return kVTCFBooleanTypeID;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    return VTCFCast<const __CFBoolean>(boolean, kVTCFBooleanTypeID, "CFBooleanGetValue")->m_value;
}

// Data

bool __CFData::Equal(const __CFType& other) const
{
    return m_bytes == static_cast<const __CFData&>(other).m_bytes;
}

CFHashCode __CFData::Hash() const
{
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()));
}

CFTypeID CFDataGetTypeID()
{
    return kVTCFDataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (!bytes && length > 0))
        VTCFRefuse("CFDataCreate", "no bytes");
    return new __CFData(std::vector<UInt8>(bytes, bytes + length));
}

CFIndex CFDataGetLength(CFDataRef theData)
{
    return static_cast<CFIndex>(VTCFCast<const __CFData>(theData, kVTCFDataTypeID, "CFDataGetLength")->m_bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef theData)
{
    return VTCFCast<const __CFData>(theData, kVTCFDataTypeID, "CFDataGetBytePtr")->m_bytes.data();
}
