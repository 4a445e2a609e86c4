/*
 * Provides arrays, hashed dictionaries, numbers, booleans and byte data. Arrays keep a vector of
 * values, retained only when made with kCFTypeArrayCallBacks. Dictionaries keep their entries in
 * insertion order in one vector, plus an open-addressing slot table of entry indexes plus one that
 * is probed linearly. A removal blanks the entry's key, and the table is rebuilt once blanks
 * outnumber live entries. Numbers keep either an int64 or a double, together with their requested
 * type, and conversions out report whether the value survived exactly. Call-back tables other than
 * the listed ones, and unknown number types, end the process.
 */
#include "Platform/CoreFoundation/CFInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

// The call-back tables carry no behaviour: only their addresses are compared, to tell which
// supported kind the caller asked for.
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
    // A null pointer is allowed and means the values are not retained; any table other than
    // kCFTypeArrayCallBacks aborts.
    if (cb && cb != &kCFTypeArrayCallBacks)
        VTCFRefuse(pszFunction, "only kCFTypeArrayCallBacks or no call-backs are supported");
    return cb != nullptr;
}

void RequireDictionaryCallBacks(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb,
                                const char* pszFunction)
{
    // Dictionaries always retain their keys and values, so null call-backs are refused here,
    // unlike for arrays.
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
    // Null is refused because it can be neither retained nor hashed later.
    if (!value)
        VTCFRefuse(pszFunction, "null value");
    return CFRetain(value);
}
}  // namespace

// Arrays

__CFArray::~__CFArray()
{
    // A non-retaining array holds borrowed values, so nothing is released.
    if (m_bRetains)
        for (CFTypeRef v : m_values)
            CFRelease(v);
}

bool __CFArray::Equal(const __CFType& other) const
{
    const auto& o = static_cast<const __CFArray&>(other);
    if (o.m_values.size() != m_values.size())
        return false;
    // Order matters: the arrays are compared element by element with CFEqual.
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
    // A negative or too large index aborts rather than returning null.
    if (idx < 0 || static_cast<size_t>(idx) >= a->m_values.size())
        VTCFRefuse("CFArrayGetValueAtIndex", "index out of range");
    return a->m_values[static_cast<size_t>(idx)];
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value)
{
    __CFArray* a = Array(theArray, "CFArrayAppendValue");
    // Arrays from CFArrayCreate are immutable, so only CFArrayCreateMutable arrays get past this
    // check.
    if (!a->m_bMutable)
        VTCFRefuse("CFArrayAppendValue", "the array is immutable");
    a->m_values.push_back(a->m_bRetains ? RetainValue(value, "CFArrayAppendValue") : value);
}

// Dictionaries

namespace
{
// Spreads a hash over the table's bits: pointers and small counts differ only in a few.
size_t SlotOf(CFHashCode hash, size_t mask)
{
    // Folds the high bits into the low ones before masking, because the table size is a power of
    // two and the mask keeps only the low bits.
    uint64_t h = hash;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<size_t>(h) & mask;
}
}  // namespace

__CFDictionary::~__CFDictionary()
{
    ForEach([](CFTypeRef k, CFTypeRef v) {
        CFRelease(k);
        CFRelease(v);
    });
}

ptrdiff_t __CFDictionary::IndexOf(CFTypeRef key, CFHashCode hash) const
{
    // A new dictionary has no table until its first Append.
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    // Probes from the home slot until it reaches an empty slot (0). Slots hold an entry index plus
    // one so that 0 can mean empty. Removed entries keep their slots with a null key, so the probe
    // passes over them instead of stopping.
    for (size_t i = SlotOf(hash, mask); m_slots[i] != 0; i = (i + 1) & mask)
    {
        const Entry& e = m_entries[m_slots[i] - 1];
        // Comparing the stored hash first avoids calling CFEqual for most entries that do not
        // match.
        if (e.key && e.hash == hash && CFEqual(e.key, key))
            return static_cast<ptrdiff_t>(m_slots[i] - 1);
    }
    return -1;
}

CFTypeRef __CFDictionary::Find(CFTypeRef key) const
{
    ptrdiff_t i = IndexOf(key, CFHash(key));
    return i < 0 ? nullptr : m_entries[static_cast<size_t>(i)].value;
}

// Drops removed entries and lays the rest out in the smallest power-of-two table, at least 8
// slots, holding twice max(minimumEntries, m_count) or more. For example, 5 live entries with a
// minimum of 12 give 32 slots. Entry indexes change, so an index from IndexOf is no longer valid
// afterwards.
void __CFDictionary::Rebuild(size_t minimumEntries)
{
    std::vector<Entry> kept;
    kept.reserve(std::max(minimumEntries, m_count));
    for (const Entry& e : m_entries)
        if (e.key)
            kept.push_back(e);
    m_entries.swap(kept);
    size_t slots = 8;
    while (slots < 2 * std::max(minimumEntries, m_count))
        slots *= 2;
    m_slots.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t n = 0; n < m_entries.size(); ++n)
    {
        size_t i = SlotOf(m_entries[n].hash, mask);
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = n + 1;
    }
}

void __CFDictionary::Append(const Entry& e)
{
    // Keeps the load, removed entries included, at half or less. For example, 8 slots hold 4
    // entries; the fifth rebuilds for 2*(4+1) = 10 entries, which gives 32 slots. The first Append
    // into an empty table rebuilds for 2 entries, which gives 8 slots.
    if (2 * (m_entries.size() + 1) > m_slots.size())
        Rebuild(2 * (m_count + 1));
    const size_t mask = m_slots.size() - 1;
    size_t i = SlotOf(e.hash, mask);
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    m_entries.push_back(e);
    m_slots[i] = m_entries.size();
    ++m_count;
}

void __CFDictionary::Set(CFTypeRef key, CFTypeRef value)
{
    // Both are retained before the old pair is released, so setting a key to the value it already
    // holds never frees that value first.
    CFTypeRef k = RetainValue(key, "CFDictionarySetValue");
    CFTypeRef v = RetainValue(value, "CFDictionarySetValue");
    const CFHashCode hash = CFHash(k);
    ptrdiff_t i = IndexOf(k, hash);
    if (i < 0)
    {
        Append({k, v, hash});
        return;
    }
    Entry& e = m_entries[static_cast<size_t>(i)];
    CFRelease(e.key);
    CFRelease(e.value);
    // The stored key becomes the new key object, even when an equal old key was there.
    e = {k, v, hash};
}

void __CFDictionary::Remove(CFTypeRef key)
{
    ptrdiff_t i = IndexOf(key, CFHash(key));
    if (i < 0)
        return;
    // Copied out because Rebuild below moves the entries; the key and value are released only
    // after the table is consistent again.
    Entry e = m_entries[static_cast<size_t>(i)];
    m_entries[static_cast<size_t>(i)].key = nullptr;
    --m_count;
    // Removed entries keep their slots; once they outnumber the rest, the table is made anew.
    if (m_entries.size() - m_count > m_count)
        Rebuild(m_count);
    CFRelease(e.key);
    CFRelease(e.value);
}

__CFDictionary* __CFDictionary::MutableCopy() const
{
    auto* d = new __CFDictionary(true);
    // Sizing the table once for all the entries means Append never rebuilds during the copy.
    d->Rebuild(m_count);
    for (const Entry& e : m_entries)
        if (e.key)
            d->Append({CFRetain(e.key), CFRetain(e.value), e.hash});
    return d;
}

bool __CFDictionary::Equal(const __CFType& other) const
{
    const auto& o = static_cast<const __CFDictionary&>(other);
    // With equal counts, finding every key of this dictionary in the other with an equal value
    // leaves the other no extra keys.
    if (o.m_count != m_count)
        return false;
    for (const Entry& e : m_entries)
    {
        if (!e.key)
            continue;
        // Probing with this dictionary's hash assumes that equal keys hash alike, across both
        // dictionaries.
        ptrdiff_t i = o.IndexOf(e.key, e.hash);
        if (i < 0 || !CFEqual(e.value, o.m_entries[static_cast<size_t>(i)].value))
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
    // A repeated key replaces the earlier pair, so the count can be below numValues.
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
    return Dictionary(theDict, "CFDictionaryCreateMutableCopy")->MutableCopy();
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict)
{
    return static_cast<CFIndex>(Dictionary(theDict, "CFDictionaryGetCount")->Count());
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value)
{
    __CFDictionary* d = Dictionary(theDict, "CFDictionaryGetValueIfPresent");
    // A null key is treated as absent rather than refused.
    CFTypeRef found = key ? d->Find(key) : nullptr;
    if (found && value)
        *value = found;
    return found != nullptr;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key)
{
    const void* value = nullptr;
    // Values are never null, so null here always means the key is absent.
    return CFDictionaryGetValueIfPresent(theDict, key, &value) ? value : nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key)
{
    return CFDictionaryGetValueIfPresent(theDict, key, nullptr);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values)
{
    __CFDictionary* d = Dictionary(theDict, "CFDictionaryGetKeysAndValues");
    size_t i = 0;
    // The caller's buffers need room for the count; they are filled in ForEach's order.
    d->ForEach([&](CFTypeRef k, CFTypeRef v) {
        if (keys)
            keys[i] = k;
        if (values)
            values[i] = v;
        ++i;
    });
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
    // A null key is ignored rather than refused.
    if (key)
        d->Remove(key);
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
        // A mixed comparison goes through double, so the integer 3 equals 3.0. Two integers
        // compare exactly as int64, so large values that differ beyond double precision stay
        // unequal.
        if (m_bFloat || o.m_bFloat)
            return AsDouble() == o.AsDouble();
        return m_int == o.m_int;
    }
    // Equal numbers hash alike: an integer as the double it equals, both zeros as one.
    CFHashCode Hash() const override
    {
        const double d = AsDouble();
        // 0.0 and -0.0 are equal, but their std::hash values may differ, so zero always hashes to
        // 0.
        return d == 0.0 ? 0 : std::hash<double>{}(d);
    }
    double AsDouble() const { return m_bFloat ? m_double : static_cast<double>(m_int); }

    // Only one of m_int and m_double is meaningful, as chosen by m_bFloat; m_type is reported back
    // unchanged.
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
    // Long, LongLong and CFIndex are all read and written as 8-byte integers.
    case kCFNumberCFIndexType: return {false, 8};
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return {true, 4};
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return {true, 8};
    // VTCFRefuse never returns, so the switch needs no return after it.
    default: VTCFRefuse(pszFunction, "unknown number type");
    }
}

template <class T>
T Load(const void* p)
{
    T v;
    // memcpy allows an unaligned valuePtr.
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
    // For example, 300 into one byte stores 44 and returns false.
    case 1: Store(p, static_cast<int8_t>(v)); return v == static_cast<int8_t>(v);
    case 2: Store(p, static_cast<int16_t>(v)); return v == static_cast<int16_t>(v);
    case 4: Store(p, static_cast<int32_t>(v)); return v == static_cast<int32_t>(v);
    // Every int64 fits the 8-byte field, so this always reports true.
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
    // Narrower integers are sign-extended to int64.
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
            // NaN counts as exact, since the round-trip test would otherwise fail for it because
            // NaN never equals itself.
            return std::isnan(d) || static_cast<double>(static_cast<float>(d)) == d;
        }
        Store(valuePtr, d);
        // From an integer, exact only when converting back gives the same integer: 2^53+1 becomes
        // 2^53 and reports false.
        return n->m_bFloat || static_cast<int64_t>(d) == n->m_int;
    }
    // Integer to integer: exact when the value fits the requested size.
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
    // Exact only when there is no fraction and the value fits: 2.5 as SInt32 stores 2 and returns
    // false.
    return bExact && static_cast<double>(v) == d;
}

// Booleans: two constant objects.

struct __CFBoolean : __CFType
{
    // Immortal, so the two booleans are never counted or freed.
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
    // Hashes the bytes themselves, so equal data hashes alike.
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()));
}

CFTypeID CFDataGetTypeID()
{
    return kVTCFDataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    // A negative length, or null bytes with a positive length, aborts; zero length with null bytes
    // makes empty data.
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
    // Valid while the data object lives; for empty data the pointer may be null.
    return VTCFCast<const __CFData>(theData, kVTCFDataTypeID, "CFDataGetBytePtr")->m_bytes.data();
}
