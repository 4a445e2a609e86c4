/*
 * Exercises the CoreFoundation-style layer the program supplies: reference counting with a
 * live-object counter, UTF-8 strings, file and other URLs, folder creation, dictionaries, arrays,
 * numbers and data. Objects are made through the vttest helpers (Str, FileURL, CFRef, Text, Path),
 * and most tests check them against a table of cases. Tests that count objects take
 * VTCFGetLiveObjectCount first and compare with it once everything they made is released, so a
 * leak or an extra free shows as a difference. Death tests check that misuse ends the process with
 * a message naming the misuse.
 */
#include "Platform/CoreFoundation/cf_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using vttest::CFRef;
using vttest::FileURL;
using vttest::Path;
using vttest::Str;
using vttest::Text;

TEST(CFBase, ReferenceCountingFreesAtZeroAndCountsLiveObjects)
{
    // Counts are compared with this baseline, not with zero, so objects alive before the test do
    // not matter.
    CFIndex base = VTCFGetLiveObjectCount();
    CFStringRef s = Str("abc");
    EXPECT_EQ(VTCFGetLiveObjectCount(), base + 1);
    // CFRetain returns its argument and raises the count from 1 to 2. The first release below
    // brings it back to 1 without freeing, and the second frees it, so the live count returns to
    // base.
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(VTCFGetLiveObjectCount(), base + 1);
    CFRelease(s);
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

TEST(CFBase, ConstantsAreNeitherCountedNorFreed)
{
    CFIndex base = VTCFGetLiveObjectCount();
    // CFSTR gives one shared object per literal text, so the two uses are the same pointer.
    // Releasing it, or kCFBooleanTrue, any number of times neither frees nor counts it, which the
    // read after the releases relies on.
    CFStringRef a = CFSTR("constant text");
    EXPECT_EQ(a, CFSTR("constant text"));
    CFRelease(a);
    CFRelease(a);
    CFRelease(kCFBooleanTrue);
    EXPECT_EQ(Text(a), "constant text");
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

TEST(CFBaseDeathTest, MisuseIsRefusedLoudly)
{
    // Each misuse must abort with a message containing the given text: a null release, a boolean
    // passed as a string, and an encoding other than UTF-8.
    EXPECT_DEATH(CFRelease(nullptr), "CFRelease: null object");
    EXPECT_DEATH(CFStringGetLength(reinterpret_cast<CFStringRef>(kCFBooleanTrue)), "object of another type");
    EXPECT_DEATH(CFStringCreateWithCString(nullptr, "x", 0x0600), "only kCFStringEncodingUTF8");
}

TEST(CFString, CStringRoundTripsAndBufferLimits)
{
    // Each row gives the UTF-8 text, the buffer size offered to CFStringGetCString, whether the
    // text and its terminator fit, and the expected length in UTF-16 units.
    struct Case
    {
        const char* text;
        CFIndex bufferSize;
        bool fits;
        CFIndex utf16Length;
    } cases[] = {
        {"", 1, true, 0},
        {"abc", 4, true, 3},
        {"abc", 3, false, 3},
        {"K\xC3\xB6lner \xE2\x82\xAC", 12, true, 8},  // two- and three-byte forms
        {"K\xC3\xB6lner \xE2\x82\xAC", 11, false, 8},
        {"\xF0\x9F\x8E\xB5", 5, true, 2},  // beyond the BMP: a surrogate pair in UTF-16
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CFRef<CFStringRef> s(Str(c.text));
        ASSERT_TRUE(s.get());
        EXPECT_EQ(CFStringGetLength(s), c.utf16Length);
        char buf[64];
        // Filled with 'x' so that a missing terminator would show in the string comparison.
        std::memset(buf, 'x', sizeof buf);
        // The size counts the terminating NUL. "abc" needs 4 bytes, so 3 fails. The third text has
        // 11 bytes in 8 characters, so it needs 12.
        EXPECT_EQ(bool(CFStringGetCString(s, buf, c.bufferSize, kCFStringEncodingUTF8)), c.fits);
        if (c.fits)
        {
            EXPECT_STREQ(buf, c.text);
        }
        // The maximum size for the UTF-16 length, plus one, must cover the real UTF-8 byte count.
        // In the last row, 2 units must allow at least 4 bytes.
        EXPECT_GE(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1,
                  CFIndex(std::strlen(c.text) + 1));
    }
}

TEST(CFString, InvalidUTF8GivesNoString)
{
    // Each of these malformed sequences, including a bad byte inside otherwise valid text, makes
    // Str return null instead of a string.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFFz"})
        EXPECT_EQ(Str(bad), nullptr) << bad;
    const UInt8 withNul[] = {'a', 0, 'b'};
    // A NUL byte inside the given length is refused, while a length of 1 takes only the valid "a".
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, withNul, 3, kCFStringEncodingUTF8, false), nullptr);
    CFRef<CFStringRef> ok(CFStringCreateWithBytes(nullptr, withNul, 1, kCFStringEncodingUTF8, false));
    EXPECT_EQ(Text(ok), "a");
}

TEST(CFString, CompareAndFormat)
{
    // Comparison is by character codes, so uppercase sorts before lowercase unless
    // kCFCompareCaseInsensitive is given, and a prefix sorts before the longer text.
    struct Case
    {
        const char* a;
        const char* b;
        CFStringCompareFlags flags;
        CFComparisonResult result;
    } cases[] = {
        {"file:///a", "file:///a", 0, kCFCompareEqualTo},
        {"abc", "abd", 0, kCFCompareLessThan},
        {"abd", "abc", 0, kCFCompareGreaterThan},
        {"ABC", "abc", 0, kCFCompareLessThan},
        {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"ab", "abc", 0, kCFCompareLessThan},
    };
    for (const Case& c : cases)
    {
        CFRef<CFStringRef> a(Str(c.a)), b(Str(c.b));
        EXPECT_EQ(CFStringCompare(a, b, c.flags), c.result) << c.a << " vs " << c.b;
    }
    // A formatted string must equal, and hash like, a constant with the same text, as lookups by
    // key need.
    CFRef<CFStringRef> key(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), 300));
    EXPECT_EQ(Text(key), "300");
    EXPECT_TRUE(CFEqual(key, CFSTR("300")));
    EXPECT_EQ(CFHash(key), CFHash(CFSTR("300")));
}

TEST(CFURL, FileURLsFromPaths)
{
    // Each row gives a path, whether it is a folder, the expected URL text and the expected file
    // system representation. Doubled slashes and "." are removed. A folder keeps its trailing
    // slash in the URL but not in the representation. Space, #, ?, % and & and non-ASCII bytes are
    // percent-encoded.
    struct Case
    {
        const char* path;
        bool directory;
        const char* string;
        const char* representation;
    } cases[] = {
        {"/a/b/c.so", false, "file:///a/b/c.so", "/a/b/c.so"},
        {"/a/b/", true, "file:///a/b/", "/a/b"},
        {"/a//b/./c", false, "file:///a/b/c", "/a/b/c"},
        {"/", true, "file:///", "/"},
        {"/x y/#page 1.html", false, "file:///x%20y/%23page%201.html", "/x y/#page 1.html"},
        {"/q?r%s&t", false, "file:///q%3Fr%25s%26t", "/q?r%s&t"},
        {"/K\xC3\xB6ln", false, "file:///K%C3%B6ln", "/K\xC3\xB6ln"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        CFRef<CFURLRef> url(FileURL(c.path, c.directory));
        ASSERT_TRUE(url.get());
        EXPECT_EQ(Text(CFURLGetString(url)), c.string);
        EXPECT_EQ(Path(url), c.representation);
        // The text form reads back as the same URL.
        CFRef<CFURLRef> again(CFURLCreateWithString(nullptr, CFURLGetString(url), nullptr));
        ASSERT_TRUE(again.get());
        EXPECT_TRUE(CFEqual(url, again));
    }
}

TEST(CFURL, RelativePathsBecomeAbsolute)
{
    // A relative path is resolved against the working directory at the time the URL is made.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    CFRef<CFURLRef> url(FileURL("sub/x.so"));
    EXPECT_EQ(Path(url), std::string(cwd) + "/sub/x.so");
}

TEST(CFURL, DeletingAndAppendingComponents)
{
    CFRef<CFURLRef> exe(FileURL("/p/Effect.vst/Contents/MacOS/Effect.so"));
    // Each deletion gives a folder URL one level up. Each URL is released only after its parent
    // has been made from it, so the loop walks from the executable's folder to the root without
    // leaking.
    CFURLRef url = CFURLCreateCopyDeletingLastPathComponent(nullptr, exe);
    const char* expected[] = {"/p/Effect.vst/Contents/MacOS", "/p/Effect.vst/Contents", "/p/Effect.vst", "/p", "/"};
    for (const char* e : expected)
    {
        ASSERT_TRUE(url);
        EXPECT_EQ(Path(url), e);
        EXPECT_TRUE(CFURLHasDirectoryPath(url));
        CFURLRef up = CFURLCreateCopyDeletingLastPathComponent(nullptr, url);
        CFRelease(url);
        url = up;
    }
    EXPECT_EQ(url, nullptr);  // the root has no last component

    CFRef<CFURLRef> folder(FileURL("/p", true));
    // The last argument marks the component as a folder: true adds a trailing slash and false
    // none. A component holding a slash adds two levels, and its space is encoded in the URL text
    // but not in the result of CFURLCopyLastPathComponent.
    CFRef<CFURLRef> pkc(CFURLCreateCopyAppendingPathComponent(nullptr, folder, CFSTR("TVR.pkc"), true));
    EXPECT_EQ(Text(CFURLGetString(pkc)), "file:///p/TVR.pkc/");
    CFRef<CFURLRef> page(CFURLCreateCopyAppendingPathComponent(nullptr, folder, CFSTR("pages/a b.html"), false));
    EXPECT_EQ(Text(CFURLGetString(page)), "file:///p/pages/a%20b.html");
    CFRef<CFStringRef> last(CFURLCopyLastPathComponent(page));
    EXPECT_EQ(Text(last), "a b.html");
}

TEST(CFURL, RepresentationMustFitTheBuffer)
{
    CFRef<CFURLRef> url(FileURL("/abc"));
    UInt8 buf[8];
    // The length includes the terminator: "/abc" needs 5 bytes, so 4 is refused.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buf, 4));
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, buf, 5));
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "/abc");
}

TEST(CFURL, OtherURLsAreCheckedTexts)
{
    // A URL that is not a file URL keeps its scheme readable but has no file system
    // representation.
    CFRef<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("https://example.org/a?b=c#d"), nullptr));
    ASSERT_TRUE(web.get());
    CFRef<CFStringRef> scheme(CFURLCopyScheme(web));
    EXPECT_EQ(Text(scheme), "https");
    UInt8 buf[64];
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(web, true, buf, sizeof buf));
    // Each text is refused: no scheme, a scheme starting with a digit, a raw space, a bad percent
    // escape, or a file URL naming a host.
    for (const char* bad : {"no scheme", "example.org/x", "http://a b", "1http://x", "http://x/%zz", "file://host/x"})
    {
        CFRef<CFStringRef> text(Str(bad));
        EXPECT_EQ(CFURLCreateWithString(nullptr, text, nullptr), nullptr) << bad;
    }
}

TEST(CFURL, FoldersAreMadeWithTheFoldersAboveThem)
{
    vttest::TempDir tmp;
    // Every missing folder on the way is made. A path that is already a folder succeeds. A path
    // that is a file, or lies below a file, fails, as do empty and null paths.
    EXPECT_TRUE(VTCFMakeFolders((tmp / "a/b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b/c"));
    EXPECT_TRUE(VTCFMakeFolders((tmp / "a/b").c_str())) << "one that is there";
    vttest::WriteFile(tmp / "file", "");
    EXPECT_FALSE(VTCFMakeFolders((tmp / "file").c_str()));
    EXPECT_FALSE(VTCFMakeFolders((tmp / "file/below").c_str()));
    EXPECT_FALSE(VTCFMakeFolders(""));
    EXPECT_FALSE(VTCFMakeFolders(nullptr));
}

TEST(CFCollections, DictionariesRetainKeysAndValuesAndCompareByContent)
{
    CFIndex base = VTCFGetLiveObjectCount();
    {
        CFRef<CFMutableDictionaryRef> d(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        {
            // Both objects are released when this block ends, so only the dictionary's own retains
            // keep them alive for the lookups below.
            CFRef<CFStringRef> key(Str("300")), value(Str("info.html"));
            CFDictionarySetValue(d, key, value);
        }
        EXPECT_EQ(CFDictionaryGetCount(d), 1);
        // Lookup is by content: a constant with the same text finds the key that was made with
        // Str.
        EXPECT_EQ(Text(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("300")))), "info.html");
        // Setting an equal key replaces the value, so the count stays 1.
        CFDictionarySetValue(d, CFSTR("300"), CFSTR("other.html"));
        EXPECT_EQ(CFDictionaryGetCount(d), 1);
        EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("7")));
        EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("7")), nullptr);

        const void* keys[] = {CFSTR("300")};
        const void* values[] = {CFSTR("other.html")};
        CFRef<CFDictionaryRef> same(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
        // Dictionaries compare by their entries, so a mutable and an immutable one holding the
        // same pair are equal.
        EXPECT_TRUE(CFEqual(d, same));
        CFDictionaryRemoveValue(d, CFSTR("300"));
        EXPECT_EQ(CFDictionaryGetCount(d), 0);
        EXPECT_FALSE(CFEqual(d, same));
    }
    // Every object made in the block, including the replaced value, must be freed by now.
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

TEST(CFCollectionsDeathTest, ImmutableContainersRefuseChanges)
{
    CFRef<CFDictionaryRef> d(
        CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Casting away const does not make an immutable container writable; the change aborts.
    EXPECT_DEATH(CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(d.get()), CFSTR("a"), CFSTR("b")),
                 "immutable");
    CFRef<CFArrayRef> a(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    EXPECT_DEATH(CFArrayAppendValue(const_cast<CFMutableArrayRef>(a.get()), CFSTR("a")), "immutable");
    // An empty array has no index 0.
    EXPECT_DEATH(CFArrayGetValueAtIndex(a, 0), "index out of range");
}

TEST(CFCollections, ArraysKeepOrder)
{
    // With kCFTypeArrayCallBacks, values keep their insertion order and constants are stored as
    // the same pointers.
    CFRef<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(a, CFSTR("one"));
    CFArrayAppendValue(a, kCFBooleanFalse);
    ASSERT_EQ(CFArrayGetCount(a), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), CFSTR("one"));
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), kCFBooleanFalse);

    // Without call-backs the array holds its values without owning them.
    CFRef<CFStringRef> s(Str("--info"));
    {
        CFRef<CFMutableArrayRef> plain(CFArrayCreateMutable(nullptr, 0, nullptr));
        CFArrayAppendValue(plain, s);
        EXPECT_EQ(CFGetRetainCount(s), 1);
        EXPECT_EQ(CFArrayGetValueAtIndex(plain, 0), s.get());
    }
    EXPECT_EQ(CFGetRetainCount(s), 1);
}

TEST(CFNumber, ConversionsReportLoss)
{
    // Each row is a double read back as SInt32: whether the conversion is exact, and the int
    // expected where it is checked.
    struct Case
    {
        double value;
        bool asInt32Exact;
        int32_t asInt32;
    } cases[] = {
        {3.0, true, 3},
        {3.5, false, 3},
        {-2.0, true, -2},
        {5e9, false, 0},  // does not fit: truncated bits, reported as loss
        {NAN, false, 0},
    };
    for (const Case& c : cases)
    {
        CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberDoubleType, &c.value));
        int32_t i = 0;
        EXPECT_EQ(bool(CFNumberGetValue(n, kCFNumberSInt32Type, &i)), c.asInt32Exact) << c.value;
        // The int is checked only for exact conversions and for small values. So 3.5 must give 3
        // while still reporting loss. 5e9 and NaN fail the test on fabs and are skipped.
        if (c.asInt32Exact || std::fabs(c.value) < 1e9)
        {
            EXPECT_EQ(i, c.asInt32);
        }
    }
    // 2 to the 40th is 1099511627776. It does not fit 16 bits, but it reads back exactly as 64
    // bits and as a double.
    int64_t big = int64_t(1) << 40;
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    int16_t small = 0;
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt16Type, &small));
    int64_t back = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &back));
    EXPECT_EQ(back, big);
    double d = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat64Type, &d));
    EXPECT_EQ(d, 1099511627776.0);
    int32_t three = 3;
    CFRef<CFNumberRef> i3(CFNumberCreate(nullptr, kCFNumberIntType, &three));
    double three_d = 3.0;
    CFRef<CFNumberRef> d3(CFNumberCreate(nullptr, kCFNumberFloat64Type, &three_d));
    // Numbers compare by value across types, while the int-made number still reports a non-float
    // type.
    EXPECT_TRUE(CFEqual(i3, d3));
    EXPECT_FALSE(CFNumberIsFloatType(i3));
}

TEST(CFData, HoldsACopyOfTheBytes)
{
    UInt8 bytes[] = {0, 1, 2, 255};
    CFRef<CFDataRef> d(CFDataCreate(nullptr, bytes, 4));
    // The data must not see this change to the source buffer.
    bytes[0] = 9;
    ASSERT_EQ(CFDataGetLength(d), 4);
    EXPECT_EQ(CFDataGetBytePtr(d)[0], 0);
    EXPECT_EQ(CFDataGetBytePtr(d)[3], 255);
}
