/*
 * Checks an image list shaped like the dyld calls on an ELF system: image 0 is the main program,
 * every entry starts with an ELF header, and indexes past the end give null. A probe module,
 * located through VT_DYLD_PROBE, is loaded with dlopen. It must report its own canonical path,
 * found by its header, even after a relative load and a change of directory. The main program,
 * unknown headers and unloaded modules find no name. The last test has the probe's late static
 * destructor ask for an image name during dlclose.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/Dyld/dyld.h"

namespace
{

namespace fs = std::filesystem;

// Compares the first four bytes with the ELF magic; a null pointer is no header.
bool IsElfHeader(const mach_header* p) { return p && std::memcmp(p, "\x7f" "ELF", 4) == 0; }

TEST(Dyld, ImageZeroIsTheMainProgram)
{
    ASSERT_GT(_dyld_image_count(), 1u);
    EXPECT_EQ(_dyld_get_image_header(0), &_mh_bundle_header);
    EXPECT_TRUE(IsElfHeader(_dyld_get_image_header(0)));
    EXPECT_EQ(fs::path(_dyld_get_image_name(0)), fs::canonical("/proc/self/exe"));
    for (uint32_t i = 0; i < _dyld_image_count(); ++i)
        EXPECT_TRUE(IsElfHeader(_dyld_get_image_header(i))) << i;
    // An index equal to the count is the first one out of range.
    EXPECT_EQ(_dyld_get_image_header(_dyld_image_count()), nullptr);
    EXPECT_EQ(_dyld_get_image_name(_dyld_image_count() + 5), nullptr);
}

// Loaded through a relative path, the probe names itself absolutely, even once the working
// directory has changed.
TEST(Dyld, AModuleLoadedThroughARelativePathFindsItsAbsoluteName)
{
    const fs::path probe = fs::canonical(VT_DYLD_PROBE);
    const fs::path folder = probe.parent_path();
    const fs::path saved = fs::current_path();
    fs::current_path(folder.parent_path());
    // The path goes down into the folder, back up and down again, so it is neither absolute nor
    // normalised, yet the probe must report the canonical path.
    std::string relative = "./" + folder.filename().string() + "/../" + folder.filename().string() + "/" +
                           probe.filename().string();
    void* h = dlopen(relative.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Moving to / after the load means a name built later from the working directory would be
    // wrong.
    fs::current_path("/");
    ASSERT_NE(h, nullptr) << dlerror();

    auto pfnHeader = reinterpret_cast<const mach_header* (*)()>(dlsym(h, "DyldProbeOwnHeader"));
    auto pfnName = reinterpret_cast<const char* (*)()>(dlsym(h, "DyldProbeOwnName"));
    ASSERT_TRUE(pfnHeader && pfnName);
    EXPECT_TRUE(IsElfHeader(pfnHeader()));
    EXPECT_NE(pfnHeader(), &_mh_bundle_header);
    ASSERT_NE(pfnName(), nullptr);
    EXPECT_EQ(std::string(pfnName()), probe.string());

    // This module's list shows the probe at the same header.
    bool bFound = false;
    // Starts at 1 because image 0 is the main program.
    for (uint32_t i = 1; i < _dyld_image_count(); ++i)
        bFound = bFound || _dyld_get_image_header(i) == pfnHeader();
    EXPECT_TRUE(bFound);
    dlclose(h);
    fs::current_path(saved);
}

// A module finds its own image by its header; the main program, a header of no image and an
// unloaded module find none.
TEST(Dyld, AModuleFindsItsOwnImageByItsHeader)
{
    const fs::path probe = fs::canonical(VT_DYLD_PROBE);
    void* h = dlopen(probe.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto pfnHeader = reinterpret_cast<const mach_header* (*)()>(dlsym(h, "DyldProbeOwnHeader"));
    auto pfnName = reinterpret_cast<const char* (*)()>(dlsym(h, "DyldProbeOwnName"));
    ASSERT_TRUE(pfnHeader && pfnName);
    const mach_header* pProbe = pfnHeader();
    ASSERT_NE(VTDyldImageNameOf(pProbe), nullptr);
    EXPECT_EQ(std::string(VTDyldImageNameOf(pProbe)), probe.string());
    ASSERT_NE(pfnName(), nullptr);
    EXPECT_EQ(std::string(pfnName()), probe.string());

    int nNotAnImage = 0;
    EXPECT_EQ(VTDyldImageNameOf(), nullptr) << "the main program is no module";
    EXPECT_EQ(VTDyldImageNameOf(&_mh_bundle_header), nullptr);
    // The address of a local int lies in no image's header.
    EXPECT_EQ(VTDyldImageNameOf(reinterpret_cast<const mach_header*>(&nNotAnImage)), nullptr);
    EXPECT_EQ(VTDyldImageNameOf(nullptr), nullptr);
    dlclose(h);
    EXPECT_EQ(VTDyldImageNameOf(pProbe), nullptr) << "unloaded";
}

TEST(Dyld, ALateStaticDestructorGetsNoNameInsteadOfFreedMemory)
{
    void* h = dlopen(fs::canonical(VT_DYLD_PROBE).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto pfnReport = reinterpret_cast<void (*)(int*)>(dlsym(h, "DyldProbeReportLateName"));
    ASSERT_NE(pfnReport, nullptr);
    int nAnswer = -1;
    pfnReport(&nAnswer);
    dlclose(h);
    // 0 means the destructor, run during dlclose, got null from _dyld_get_image_name. -1 would
    // mean it never reported.
    EXPECT_EQ(nAnswer, 0);
}

}
