// Dictionaries found by hash: equal keys of any making meet, colliding hashes stay apart, and the
// entries keep the order their keys were first set in.
#include "Platform/CoreFoundation/cf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using vttest::CFRef;
using vttest::Str;
using vttest::Text;

namespace
{
// The key and value callbacks make the dictionary retain what is stored in it, so callers can
// release their own references right after setting a value. The caller owns the returned
// dictionary.
CFMutableDictionaryRef NewDictionary()
{
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// The keys and values in the dictionary's order.
std::vector<std::pair<CFTypeRef, CFTypeRef>> Entries(CFDictionaryRef d)
{
    // Both buffers are sized from the count, and CFDictionaryGetKeysAndValues fills them in the
    // same order, so keys[i] and values[i] form one entry. An empty dictionary gives an empty
    // result.
    std::vector<const void*> keys(static_cast<size_t>(CFDictionaryGetCount(d)));
    std::vector<const void*> values(keys.size());
    CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    std::vector<std::pair<CFTypeRef, CFTypeRef>> out;
    for (size_t i = 0; i < keys.size(); ++i)
        out.emplace_back(keys[i], values[i]);
    return out;
}

// The string keys in the dictionary's order.
std::vector<std::string> KeyTexts(CFDictionaryRef d)
{
    std::vector<std::string> out;
    for (const auto& e : Entries(d))
        out.push_back(Text(static_cast<CFStringRef>(e.first)));
    return out;
}

CFNumberRef Int64(int64_t v)
{
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
}

// The array callbacks retain v, so the caller may release its own reference while the array keeps
// the element alive.
CFArrayRef ArrayOf(CFTypeRef v)
{
    return CFArrayCreate(nullptr, &v, 1, &kCFTypeArrayCallBacks);
}
}  // namespace

TEST(CFDictionary, KeepsTheOrderKeysWereFirstSetInThroughReplacingAndRemoving)
{
    // Live objects are counted before the inner scope and again after it. Every CFRef is released
    // at the closing brace, so any reference the dictionary failed to drop shows up as a
    // difference.
    CFIndex base = VTCFGetLiveObjectCount();
    {
        CFRef<CFMutableDictionaryRef> d(NewDictionary());
        for (const char* k : {"a", "b", "c", "d", "e"})
        {
            CFRef<CFStringRef> key(Str(k));
            // Each key is also its own value, so before the replacement every value equals its
            // key's text.
            CFDictionarySetValue(d, key, key);
        }
        // A replaced value keeps its place; the key object set last is the one held.
        CFRef<CFStringRef> c(Str("c")), value(Str("new c"));
        CFDictionarySetValue(d, c, value);
        EXPECT_EQ(KeyTexts(d), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        EXPECT_EQ(Entries(d)[2].first, c.get());
        EXPECT_EQ(Entries(d)[2].second, value.get());
        // The two references are c's own and the dictionary's key slot. The value is a different
        // object, so it adds nothing to c's count. The earlier "c" key object was released when it
        // was replaced.
        EXPECT_EQ(CFGetRetainCount(c), 2);

        // A removed key leaves the others in order, and set again it comes last.
        CFDictionaryRemoveValue(d, CFSTR("b"));
        // Removing a key that is not present changes nothing, as the next check shows.
        CFDictionaryRemoveValue(d, CFSTR("absent"));
        EXPECT_EQ(KeyTexts(d), (std::vector<std::string>{"a", "c", "d", "e"}));
        CFDictionarySetValue(d, CFSTR("b"), CFSTR("again"));
        EXPECT_EQ(KeyTexts(d), (std::vector<std::string>{"a", "c", "d", "e", "b"}));

        // A copy, and a dictionary made at once, keep the order too.
        CFRef<CFMutableDictionaryRef> copy(CFDictionaryCreateMutableCopy(nullptr, 0, d));
        EXPECT_EQ(KeyTexts(copy), KeyTexts(d));
        EXPECT_TRUE(CFEqual(copy, d));
        // "z" appears twice. The later value "3" wins, but "z" keeps the place of its first
        // appearance, ahead of "y".
        const void* keys[] = {CFSTR("z"), CFSTR("y"), CFSTR("z")};
        const void* values[] = {CFSTR("1"), CFSTR("2"), CFSTR("3")};
        CFRef<CFDictionaryRef> made(
            CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        EXPECT_EQ(KeyTexts(made), (std::vector<std::string>{"z", "y"}));
        EXPECT_EQ(CFDictionaryGetValue(made, CFSTR("z")), CFSTR("3"));
    }
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

TEST(CFDictionary, FindsEqualKeysHoweverTheyWereMade)
{
    // The text mixes ASCII with non-ASCII UTF-8 bytes, so the different ways of making a string
    // also decode multibyte input.
    const std::string text = "Knobs Drag Vertical \xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E";
    // Each maker returns a string the caller owns. The constant string is retained so that every
    // element can be released the same way at the end.
    const std::function<CFStringRef()> makers[] = {
        [&] { return static_cast<CFStringRef>(CFRetain(__CFStringMakeConstantString(text.c_str()))); },
        [&] { return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8); },
        [&] {
            return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                           static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
        },
        [&] { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s %s"), "Knobs Drag", text.c_str() + 11); },
        [&] {
            // The text holds no markup characters, so it can go into the key element without
            // escaping.
            const std::string plist = "<plist><dict><key>" + text + "</key><true/></dict></plist>";
            CFRef<CFDataRef> data(
                CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(plist.data()), static_cast<CFIndex>(plist.size())));
            CFRef<CFDictionaryRef> d(static_cast<CFDictionaryRef>(
                CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr)));
            const void* key = nullptr;
            // The parsed dictionary holds exactly one key, so a one-slot buffer is enough; passing
            // null for the values asks for keys only.
            CFDictionaryGetKeysAndValues(d, &key, nullptr);
            // The key must be retained before d is released at the end of the lambda, or it would
            // be freed along with the dictionary.
            return static_cast<CFStringRef>(CFRetain(key));
        },
    };
    std::vector<CFStringRef> keys;
    for (const auto& make : makers)
        keys.push_back(make());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        ASSERT_NE(keys[i], nullptr) << i;
        ASSERT_EQ(Text(keys[i]), text) << i;
        CFRef<CFMutableDictionaryRef> d(NewDictionary());
        CFDictionarySetValue(d, keys[i], kCFBooleanTrue);
        for (size_t j = 0; j < keys.size(); ++j)
        {
            // Every pair of makers, in both orders, must produce equal hashes. Otherwise equal
            // strings could land in different buckets and never meet.
            EXPECT_EQ(CFHash(keys[i]), CFHash(keys[j])) << i << " " << j;
            EXPECT_EQ(CFDictionaryGetValue(d, keys[j]), kCFBooleanTrue) << i << " " << j;
        }
        // Setting a value through another maker's key replaces the existing entry instead of
        // adding one, so the count stays at 1. The modulo wraps the index around: for i = 4 it
        // uses key 0.
        CFDictionarySetValue(d, keys[(i + 1) % keys.size()], kCFBooleanFalse);
        EXPECT_EQ(CFDictionaryGetCount(d), 1);
        // A third maker's key, (i + 2) mod 5, removes the entry.
        CFDictionaryRemoveValue(d, keys[(i + 2) % keys.size()]);
        EXPECT_EQ(CFDictionaryGetCount(d), 0);
    }
    for (CFStringRef k : keys)
        CFRelease(k);
}

TEST(CFDictionary, NumberKeysMeetByValue)
{
    // Each group holds equal numbers of different types; the groups differ.
    struct Made
    {
        CFNumberType type;
        double value;
    };
    // Signed zeros share a group with integer 0, so -0.0 must hash and compare equal to 0.
    const std::vector<std::vector<Made>> groups = {
        {{kCFNumberSInt8Type, 1}, {kCFNumberSInt64Type, 1}, {kCFNumberFloat32Type, 1}, {kCFNumberDoubleType, 1}},
        {{kCFNumberIntType, 0}, {kCFNumberDoubleType, 0.0}, {kCFNumberDoubleType, -0.0}, {kCFNumberFloatType, -0.0}},
        {{kCFNumberShortType, -7}, {kCFNumberFloat64Type, -7}},
        {{kCFNumberFloat64Type, 0.5}, {kCFNumberFloat32Type, 0.5}},
    };
    // The double is converted to the width that each type reads, so CFNumberCreate gets a value of
    // the size it expects; for example, {kCFNumberShortType, -7} passes an int16_t of -7. Double
    // and Float64 fall to the default case and read m.value directly.
    auto make = [](const Made& m) -> CFNumberRef {
        int8_t i8 = static_cast<int8_t>(m.value);
        int16_t i16 = static_cast<int16_t>(m.value);
        int32_t i32 = static_cast<int32_t>(m.value);
        int64_t i64 = static_cast<int64_t>(m.value);
        float f = static_cast<float>(m.value);
        switch (m.type)
        {
        case kCFNumberSInt8Type: return CFNumberCreate(nullptr, m.type, &i8);
        case kCFNumberShortType: return CFNumberCreate(nullptr, m.type, &i16);
        case kCFNumberIntType: return CFNumberCreate(nullptr, m.type, &i32);
        case kCFNumberSInt64Type: return CFNumberCreate(nullptr, m.type, &i64);
        case kCFNumberFloat32Type:
        case kCFNumberFloatType: return CFNumberCreate(nullptr, m.type, &f);
        default: return CFNumberCreate(nullptr, m.type, &m.value);
        }
    };
    CFRef<CFMutableDictionaryRef> d(NewDictionary());
    for (size_t g = 0; g < groups.size(); ++g)
    {
        CFRef<CFNumberRef> first(make(groups[g][0]));
        CFRef<CFNumberRef> value(Int64(static_cast<int64_t>(g)));
        CFDictionarySetValue(d, first, value);
    }
    ASSERT_EQ(CFDictionaryGetCount(d), static_cast<CFIndex>(groups.size()));
    for (size_t g = 0; g < groups.size(); ++g)
        for (const Made& m : groups[g])
        {
            CFRef<CFNumberRef> key(make(m));
            CFRef<CFNumberRef> first(make(groups[g][0]));
            EXPECT_EQ(CFHash(key), CFHash(first)) << g << " " << m.value;
            CFRef<CFNumberRef> expected(Int64(static_cast<int64_t>(g)));
            const void* found = CFDictionaryGetValue(d, key);
            ASSERT_NE(found, nullptr) << g << " " << m.value;
            // The value found is a different object from the one just made, so it is compared with
            // CFEqual rather than by pointer.
            EXPECT_TRUE(CFEqual(found, expected)) << g << " " << m.value;
        }
}

// Keys whose hashes are all the same: one-element arrays (an array hashes as its count) and integers
// beyond 2^53, which are the same double.
TEST(CFDictionary, KeysOfOneHashStayApartInOrder)
{
    const std::function<CFTypeRef(int)> families[] = {
        [](int i) -> CFTypeRef {
            CFRef<CFStringRef> s(Str("entry " + std::to_string(i)));
            return ArrayOf(s);
        },
        [](int i) -> CFTypeRef { return Int64((int64_t(1) << 60) + i); },
    };
    // All 600 keys share one hash, so every lookup and removal has to walk past colliding entries.
    constexpr int kKeys = 600;
    CFIndex base = VTCFGetLiveObjectCount();
    for (const auto& key : families)
    {
        CFRef<CFMutableDictionaryRef> d(NewDictionary());
        std::vector<int> order;
        for (int i = 0; i < kKeys; ++i)
        {
            CFRef<CFTypeRef> k(key(i)), v(Int64(i));
            CFDictionarySetValue(d, k, v);
            order.push_back(i);
        }
        {
            CFRef<CFTypeRef> k0(key(0)), k1(key(1));
            // This checks that the family really does collide; if it did not, the rest of the test
            // would prove nothing about collisions.
            ASSERT_EQ(CFHash(k0), CFHash(k1));
        }
        // Every third replaced, every fifth removed, then some of those set again at the end.
        for (int i = 0; i < kKeys; i += 3)
        {
            // A replacement keeps the key's place, so order is left as it is.
            CFRef<CFTypeRef> k(key(i)), v(Int64(-i));
            CFDictionarySetValue(d, k, v);
        }
        for (int i = 0; i < kKeys; i += 5)
        {
            CFRef<CFTypeRef> k(key(i));
            CFDictionaryRemoveValue(d, k);
            // order mirrors the expected entry order. Every multiple of 5 is still present at this
            // point, so std::find always finds it.
            order.erase(std::find(order.begin(), order.end(), i));
        }
        for (int i = 0; i < kKeys; i += 50)
        {
            CFRef<CFTypeRef> k(key(i)), v(Int64(-i));
            // Multiples of 50 are also multiples of 5, so they were just removed; setting them
            // again appends them at the end with the value -i.
            CFDictionarySetValue(d, k, v);
            order.push_back(i);
        }
        ASSERT_EQ(CFDictionaryGetCount(d), static_cast<CFIndex>(order.size()));
        const auto entries = Entries(d);
        for (size_t n = 0; n < order.size(); ++n)
        {
            const int i = order[n];
            // Replaced keys and re-set keys both hold -i: for example, i = 6 gives -6, i = 50
            // gives -50 (50 is not a multiple of 3), and i = 7 gives 7.
            CFRef<CFTypeRef> k(key(i)), v(Int64(i % 3 == 0 || i % 50 == 0 ? -i : i));
            EXPECT_TRUE(CFEqual(entries[n].first, k)) << n;
            EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, k), v)) << i;
        }
        // The odd multiples of 5, from 5 to 595, were removed and are never multiples of 50, so
        // none of them comes back.
        for (int i = 5; i < kKeys; i += 10)
        {
            CFRef<CFTypeRef> k(key(i));
            EXPECT_FALSE(CFDictionaryContainsKey(d, k)) << i;
        }
    }
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

// Many keys, set and removed in waves, as a large preference file and its changes make them.
TEST(CFDictionary, ManyKeysSetAndRemovedInWaves)
{
    constexpr int kKeys = 30000;
    auto name = [](int i) { return "key " + std::to_string(i); };
    CFIndex base = VTCFGetLiveObjectCount();
    {
        CFRef<CFMutableDictionaryRef> d(NewDictionary());
        for (int i = 0; i < kKeys; ++i)
        {
            CFRef<CFStringRef> k(Str(name(i)));
            CFDictionarySetValue(d, k, k);
        }
        // All but every seventh removed, the rest kept in order, then the removed ones set again.
        std::vector<std::string> expected;
        for (int i = 0; i < kKeys; ++i)
        {
            CFRef<CFStringRef> k(Str(name(i)));
            // Every seventh key (0, 7, 14, …) stays, in its original order; all the others are
            // removed.
            if (i % 7 == 0)
                expected.push_back(name(i));
            else
                CFDictionaryRemoveValue(d, k);
        }
        EXPECT_EQ(KeyTexts(d), expected);
        for (int i = 0; i < kKeys; ++i)
        {
            CFRef<CFStringRef> k(Str(name(i)));
            if (i % 7 != 0)
            {
                CFDictionarySetValue(d, k, kCFBooleanTrue);
                // The removed keys are set again in ascending order, so they come after all the
                // kept keys.
                expected.push_back(name(i));
            }
        }
        EXPECT_EQ(KeyTexts(d), expected);
        for (int i = 0; i < kKeys; ++i)
        {
            CFRef<CFStringRef> k(Str(name(i)));
            const void* v = CFDictionaryGetValue(d, k);
            ASSERT_NE(v, nullptr) << i;
            // Kept keys still map to their own string. Re-set keys map to kCFBooleanTrue, which is
            // compared by pointer because it is a single shared object.
            EXPECT_TRUE(i % 7 == 0 ? CFEqual(v, k) : v == kCFBooleanTrue) << i;
        }
        // Equal by content whatever the order the keys came in.
        CFRef<CFMutableDictionaryRef> reversed(NewDictionary());
        // The entries are walked from last to first, so reversed receives its keys in the opposite
        // order; CFEqual must still find the two dictionaries equal.
        for (auto e = Entries(d); !e.empty(); e.pop_back())
            CFDictionarySetValue(reversed, e.back().first, e.back().second);
        EXPECT_TRUE(CFEqual(reversed, d));
        // "key 0" is a kept key (0 mod 7 is 0), so this only replaces a value, and the two
        // dictionaries differ by that value alone.
        CFDictionarySetValue(reversed, CFSTR("key 0"), kCFBooleanFalse);
        EXPECT_FALSE(CFEqual(reversed, d));
    }
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}
