// A host that has no window system of its own loads and unloads a bundle that brings one in.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace
{

TEST(BundleUnload, TheWindowSystemABundleBroughtInStaysUntilTheProcessEnds)
{
    // Its exit-time teardown (fonts, the failure status) must run when the host ends, not when the
    // host lets a bundle go.
    const std::string bundle = VT_AS_PRODUCT_BUNDLE;
    const std::string carbon = bundle + "/Contents/Frameworks/libVTCarbon.so";
    ASSERT_EQ(dlopen(carbon.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "this program must not link it";
    void* h = dlopen((bundle + "/Contents/MacOS/TonevariumAudioSuite.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    ASSERT_EQ(dlclose(h), 0);
    void* c = dlopen(carbon.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_TRUE(c) << "unloading the bundle unloaded the window system";
    if (c)
        dlclose(c);
}

}  // namespace
