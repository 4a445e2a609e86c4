/*
 * Checks bundle objects made from folder URLs. The cases cover the object shared by each location,
 * the URLs and identifier a bundle reports, resource lookup and reading, symbols taken from its
 * executable, bundles that cannot load anything, the main bundle, and the size limit on
 * Info.plist. Most tests open the prebuilt bundle at kBundle, while the others build small bundles
 * inside a TempDir. VTCFGetLiveObjectCount is read before and after to show when objects are
 * freed.
 */
#include "Platform/CoreFoundation/cf_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using vttest::CFRef;
using vttest::FileURL;
using vttest::Path;
using vttest::Text;

namespace
{
// VT_TEST_BUNDLE is a path given at build time. The tests below rely on its layout: an executable,
// greeting.txt, and Sub/page.html.
const std::string kBundle = VT_TEST_BUNDLE;

CFBundleRef OpenBundle(const std::string& path)
{
    CFRef<CFURLRef> url(FileURL(path, true));
    return CFBundleCreate(nullptr, url);
}
}  // namespace

TEST(CFBundle, MissingFolderGivesNoBundle)
{
    vttest::TempDir tmp;
    vttest::WriteFile(tmp / "file.vst", "not a folder");
    // A path that does not exist and a path that is a plain file both give no bundle.
    for (const std::string& path : {tmp / "absent.vst", tmp / "file.vst"})
        EXPECT_EQ(OpenBundle(path), nullptr) << path;
}

TEST(CFBundle, OneObjectPerLocation)
{
    CFIndex base = VTCFGetLiveObjectCount();
    {
        CFRef<CFBundleRef> a(OpenBundle(kBundle));
        // The trailing slash names the same location, so it returns the same object with a second
        // retain rather than a new object.
        CFRef<CFBundleRef> b(OpenBundle(kBundle + "/"));
        ASSERT_TRUE(a.get());
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(CFGetRetainCount(a), 2);
    }
    // Once both references are released, the shared object is freed and the live count returns to
    // its baseline.
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
    // Once released, the location gives a fresh object again.
    CFRef<CFBundleRef> again(OpenBundle(kBundle));
    EXPECT_EQ(CFGetRetainCount(again), 1);
}

TEST(CFBundle, URLsOfTheBundle)
{
    CFRef<CFBundleRef> b(OpenBundle(kBundle));
    ASSERT_TRUE(b.get());
    CFRef<CFURLRef> url(CFBundleCopyBundleURL(b));
    EXPECT_EQ(Path(url), kBundle);
    CFRef<CFURLRef> exe(CFBundleCopyExecutableURL(b));
    EXPECT_EQ(Path(exe), kBundle + "/Contents/MacOS/CFTestModule.so");
    EXPECT_EQ(Text(CFBundleGetIdentifier(b)), "com.vantrel.CFTest");
    CFRef<CFURLRef> res(CFBundleCopyResourcesDirectoryURL(b));
    EXPECT_EQ(Path(res), kBundle + "/Contents/Resources");
}

TEST(CFBundle, ResourceLookUp)
{
    CFRef<CFBundleRef> b(OpenBundle(kBundle));
    ASSERT_TRUE(b.get());
    struct Case
    {
        // A null type means the name already carries its extension. A null sub searches only the
        // top of Resources.
        CFStringRef name, type, sub;
        const char* path;  // relative to Resources, or null for none
    } cases[] = {
        {CFSTR("greeting"), CFSTR("txt"), nullptr, "greeting.txt"},
        {CFSTR("greeting.txt"), nullptr, nullptr, "greeting.txt"},
        {CFSTR("page"), CFSTR("html"), CFSTR("Sub"), "Sub/page.html"},
        {CFSTR("page"), CFSTR("html"), nullptr, nullptr},
        {CFSTR("absent"), CFSTR("txt"), nullptr, nullptr},
        {CFSTR("Sub"), nullptr, nullptr, "Sub"},
    };
    for (const Case& c : cases)
    {
        CFRef<CFURLRef> url(CFBundleCopyResourceURL(b, c.name, c.type, c.sub));
        if (!c.path)
        {
            EXPECT_EQ(url.get(), nullptr) << Text(c.name);
        }
        else
        {
            EXPECT_EQ(Path(url), kBundle + "/Contents/Resources/" + c.path);
        }
    }
    CFRef<CFURLRef> url(CFBundleCopyResourceURL(b, CFSTR("greeting"), CFSTR("txt"), nullptr));
    CFDataRef data = nullptr;
    SInt32 error = -1;
    // On success the error is set to 0. For a missing file the call returns false, nulls the data
    // and reports kCFURLResourceNotFoundError.
    ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, &error));
    CFRef<CFDataRef> owned(data);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data))),
              "hello\n");
    CFRef<CFURLRef> missing(FileURL(kBundle + "/none.txt"));
    EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(nullptr, missing, &data, nullptr, nullptr, &error));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(error, kCFURLResourceNotFoundError);
}

TEST(CFBundle, FunctionsAndDataByNameStayLoaded)
{
    using Answer = int (*)();
    Answer fn = nullptr;
    {
        CFRef<CFBundleRef> b(OpenBundle(kBundle));
        ASSERT_TRUE(b.get());
        fn = reinterpret_cast<Answer>(CFBundleGetFunctionPointerForName(b, CFSTR("VTTestAnswer")));
        ASSERT_TRUE(fn);
        EXPECT_TRUE(CFBundleIsExecutableLoaded(b));
        EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("NoSuchFunction")), nullptr);
        auto* data = static_cast<int*>(CFBundleGetDataPointerForName(b, CFSTR("g_VTTestData")));
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, 7);
    }
    // Released: the code stays where it is.
    EXPECT_EQ(fn(), 42);
    CFRef<CFBundleRef> b(OpenBundle(kBundle));
    // A fresh object for the same location resolves the symbol at the same address.
    EXPECT_EQ(reinterpret_cast<Answer>(CFBundleGetFunctionPointerForName(b, CFSTR("VTTestAnswer"))), fn);
}

TEST(CFBundle, WithoutExecutableNothingLoads)
{
    vttest::TempDir tmp;
    struct Case
    {
        const char* name;
        const char* plist;  // null: no Info.plist at all
    } cases[] = {
        {"NoPlist.bundle", nullptr},
        {"NoKey.bundle", "<plist><dict/></plist>"},
        {"Escape.bundle", "<plist><dict><key>CFBundleExecutable</key><string>../x.so</string></dict></plist>"},
        {"Missing.bundle", "<plist><dict><key>CFBundleExecutable</key><string>x.so</string></dict></plist>"},
        {"Broken.bundle", "<plist><dict><key>CFBundleExecutable</key><string>x.so</string></dict></plist>"},
    };
    // Each case lacks a usable executable. There is no plist, no key, a path with "..", a named
    // file that is absent, or a file that is not ELF. The bundle object is still made, but no
    // symbol resolves and nothing counts as loaded.
    for (const Case& c : cases)
    {
        std::string path = tmp / c.name;
        std::filesystem::create_directories(path + "/Contents/MacOS");
        if (c.plist)
            vttest::WriteFile(path + "/Contents/Info.plist", c.plist);
        if (std::string(c.name) == "Broken.bundle")
            vttest::WriteFile(path + "/Contents/MacOS/x.so", "not an ELF file");
        CFRef<CFBundleRef> b(OpenBundle(path));
        ASSERT_TRUE(b.get()) << c.name;
        EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("VTTestAnswer")), nullptr) << c.name;
        EXPECT_FALSE(CFBundleIsExecutableLoaded(b));
    }
}

TEST(CFBundle, MainBundleIsTheProgramsFolder)
{
    char exe[PATH_MAX] = {};
    // readlink does not add a terminator, so the buffer starts zeroed and one byte is kept free.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    CFBundleRef main = CFBundleGetMainBundle();
    ASSERT_EQ(main, CFBundleGetMainBundle());
    CFRef<CFURLRef> url(CFBundleCopyBundleURL(main));
    EXPECT_EQ(Path(url), std::filesystem::path(exe).parent_path().string());
    CFIndex base = VTCFGetLiveObjectCount();
    // Releasing the main bundle does not free it. The same object comes back, and the live count
    // does not change.
    CFRelease(main);
    EXPECT_EQ(CFBundleGetMainBundle(), main);
    EXPECT_EQ(VTCFGetLiveObjectCount(), base);
}

// The limit is 1 MiB: an Info.plist of exactly that is read, one of a byte more is not.
TEST(CFBundle, AnInfoPlistOfExactly1MiBIsReadAndOneOfAByteMoreIsNot)
{
    vttest::TempDir tmp;
    const std::string head = "<plist><dict><key>CFBundleIdentifier</key><string>com.vantrel.test</string>",
                      tail = "</dict></plist>";
    struct
    {
        size_t size;
        const char* identifier;
    } cases[] = {
        {1048576, "com.vantrel.test"},
        {1048577, "<null>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) of "..." + string + "...".
        const std::string bundle = tmp / std::string("B").append(std::to_string(c.size)).append(".bundle");
        std::string plist = head;
        // The file is padded with spaces to exactly c.size bytes. For 1048576, that is 1048576
        // minus the head's length minus 15 for the tail.
        plist.append(c.size - head.size() - tail.size(), ' ').append(tail);
        vttest::WriteFile(bundle + "/Contents/Info.plist", plist);
        ASSERT_EQ(std::filesystem::file_size(bundle + "/Contents/Info.plist"), c.size);
        CFRef<CFBundleRef> b(OpenBundle(bundle));
        ASSERT_TRUE(b.get());
        // A plist over the limit is not read, yet the bundle is still made. Its identifier is then
        // null and prints as "<null>".
        EXPECT_EQ(Text(CFBundleGetIdentifier(b)), c.identifier);
    }
}
