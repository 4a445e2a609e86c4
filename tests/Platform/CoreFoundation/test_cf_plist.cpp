/*
 * Tests parsing XML property lists into CoreFoundation objects, rejecting malformed or unsafe
 * input, and writing a dictionary out and reading it back. Data and Parse turn a std::string into
 * CFData and then into a property list; Parse also returns the parser's error text as a
 * std::string. Tests that allocate compare the live-object count before and after, so a reference
 * left unreleased after success or failure shows as a difference.
 */
#include "Platform/CoreFoundation/cf_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using vttest::CFRef;
using vttest::Str;
using vttest::Text;

namespace
{
CFDataRef Data(const std::string& s)
{
    // Only the bytes of s are copied, without a terminating NUL.
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(s.data()), static_cast<CFIndex>(s.size()));
}

std::string AsText(CFDataRef d)
{
    // The bytes are copied with an explicit length, because CFData is not NUL-terminated.
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)));
}

// Returns a property list the caller owns, or null. The error string is copied and released here
// even when error is null, so callers never own it.
CFPropertyListRef Parse(const std::string& xml, std::string* error = nullptr)
{
    CFRef<CFDataRef> data(Data(xml));
    CFStringRef err = nullptr;
    CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &err);
    if (error)
        *error = err ? Text(err) : "";
    if (err)
        CFRelease(err);
    return p;
}

// Builds depth nested empty arrays; for example, Nested(2) gives "<array><array></array></array>".
std::string Nested(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<array>";
    for (int i = 0; i < depth; ++i)
        s += "</array>";
    return s;
}

// An XML declaration and an opening plist tag; each case appends its body and, where it needs one,
// the closing tag.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
}  // namespace

TEST(CFPropertyList, ReadsEveryValueKind)
{
    CFIndex base = VTCFGetLiveObjectCount();
    {
        // The body also exercises an XML comment, entity and numeric character references, a key
        // that is all digits and stays a string, and a hexadecimal integer.
        CFRef<CFPropertyListRef> p(Parse(std::string(kHead) + R"(
<dict>
  <!-- a comment -->
  <key>2</key><string>effects/adjust highs.html</string>
  <key>escaped</key><string>a &lt;b&gt; &amp; &#233;</string>
  <key>list</key><array><integer>-12</integer><real>0.25</real><true/><false/></array>
  <key>blob</key><data>AAEC/w==</data>
  <key>hex</key><integer>0x10</integer>
</dict></plist>)"));
        ASSERT_TRUE(p.get());
        ASSERT_EQ(CFGetTypeID(p), CFDictionaryGetTypeID());
        auto d = static_cast<CFDictionaryRef>(p.get());
        EXPECT_EQ(Text(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("2")))), "effects/adjust highs.html");
        // The numeric character reference must come back as the UTF-8 bytes shown.
        EXPECT_EQ(Text(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("escaped")))), "a <b> & \xC3\xA9");
        auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(d, CFSTR("list")));
        ASSERT_EQ(CFArrayGetCount(list), 4);
        int32_t i = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(list, 0)), kCFNumberSInt32Type, &i);
        EXPECT_EQ(i, -12);
        double r = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(list, 1)), kCFNumberDoubleType, &r);
        EXPECT_EQ(r, 0.25);
        EXPECT_EQ(CFArrayGetValueAtIndex(list, 2), kCFBooleanTrue);
        EXPECT_EQ(CFArrayGetValueAtIndex(list, 3), kCFBooleanFalse);
        auto blob = static_cast<CFDataRef>(CFDictionaryGetValue(d, CFSTR("blob")));
        ASSERT_EQ(CFDataGetLength(blob), 4);
        // The data element must decode to four bytes, the last being 0xFF.
        EXPECT_EQ(CFDataGetBytePtr(blob)[3], 0xFF);
        // i is reused; "0x10" must read as 16.
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("hex"))), kCFNumberSInt32Type, &i);
        EXPECT_EQ(i, 16);
    }
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

TEST(CFPropertyList, RefusesWhatIsNoPropertyList)
{
    CFIndex base = VTCFGetLiveObjectCount();
    struct Case
    {
        const char* name;
        std::string xml;
    } cases[] = {
        {"not XML", "just text"},
        {"unclosed", std::string(kHead) + "<dict><key>a</key>"},
        {"key without value", std::string(kHead) + "<dict><key>a</key></dict></plist>"},
        {"value without key", std::string(kHead) + "<dict><string>a</string><string>b</string></dict></plist>"},
        {"two roots", std::string(kHead) + "<string>a</string><string>b</string></plist>"},
        {"empty plist", std::string(kHead) + "</plist>"},
        {"unknown element", std::string(kHead) + "<date>2011-03-11T00:00:00Z</date></plist>"},
        {"bad integer", std::string(kHead) + "<integer>12x</integer></plist>"},
        {"integer out of range", std::string(kHead) + "<integer>99999999999999999999</integer></plist>"},
        {"bad base64", std::string(kHead) + "<data>@@@</data></plist>"},
        {"element in string", std::string(kHead) + "<string>a<b/></string></plist>"},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaa\">]><plist><string>&a;</string></plist>"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                            "<plist><string>&x;</string></plist>"},
        {"nested too deeply", std::string(kHead) + Nested(200) + "</plist>"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        // Every case must give null together with a non-empty error. A result is still released
        // when it comes back, so the live-count check at the end holds even when an expectation
        // fails.
        CFPropertyListRef p = Parse(c.xml, &error);
        EXPECT_EQ(p, nullptr) << c.name;
        if (p)
            CFRelease(p);
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

TEST(CFPropertyList, WritesWhatItReadsBack)
{
    CFRef<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFRef<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // Besides ordinary values, the writer must spell infinity and NaN in a form the parser accepts
    // again.
    double values[] = {0.1, -1e300, INFINITY, NAN};
    for (double v : values)
    {
        CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberDoubleType, &v));
        CFArrayAppendValue(a, n);
    }
    // -2^62 must come back as an equal number after the round trip.
    int64_t big = -(int64_t(1) << 62);
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    CFArrayAppendValue(a, n);
    UInt8 bytes[] = {1, 2, 3, 4, 5};
    CFRef<CFDataRef> blob(CFDataCreate(nullptr, bytes, 5));
    CFDictionarySetValue(d, CFSTR("Knobs Drag Vertical"), CFSTR("yes"));
    // The key and the value are full of XML special characters, including "]]>", so the writer has
    // to escape them.
    CFDictionarySetValue(d, CFSTR("<&>\"'"), CFSTR("]]> & <tag>"));
    CFDictionarySetValue(d, CFSTR("list"), a);
    CFDictionarySetValue(d, CFSTR("blob"), blob);
    CFDictionarySetValue(d, CFSTR("flag"), kCFBooleanTrue);

    CFRef<CFDataRef> xml(CFPropertyListCreateXMLData(nullptr, d));
    ASSERT_TRUE(xml.get());
    EXPECT_NE(AsText(xml).find("<key>Knobs Drag Vertical</key>"), std::string::npos);
    CFRef<CFPropertyListRef> back(Parse(AsText(xml)));
    ASSERT_TRUE(back.get());
    // NaN equals nothing, so compare the array apart from its NaN entry.
    auto backList = static_cast<CFArrayRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(back.get()), CFSTR("list")));
    double nan = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(backList, 3)), kCFNumberDoubleType, &nan);
    EXPECT_TRUE(std::isnan(nan));
    // Index 3 is skipped because NaN is never equal, even to itself; it was checked just above.
    for (CFIndex i : {0, 1, 2, 4})
        EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(a, i), CFArrayGetValueAtIndex(backList, i))) << i;
    CFDictionaryRemoveValue(d, CFSTR("list"));
    // back is immutable, as parsed with kCFPropertyListImmutable, so a mutable copy is needed to
    // drop "list" before comparing.
    CFRef<CFMutableDictionaryRef> backCopy(CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(back.get())));
    CFDictionaryRemoveValue(backCopy, CFSTR("list"));
    EXPECT_TRUE(CFEqual(d, backCopy));

    // Only property-list objects can be written.
    CFRef<CFURLRef> url(vttest::FileURL("/x"));
    CFDictionarySetValue(d, CFSTR("url"), url);
    // A URL is no property-list type, so writing the whole dictionary fails and returns null.
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, d), nullptr);
}
