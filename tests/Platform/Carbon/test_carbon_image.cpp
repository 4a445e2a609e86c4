// The graphics importer and images.
#include "Platform/Carbon/carbon_test_util.h"

#include <cstring>

using namespace vttest;

namespace
{
// The path is cut one byte short of the field, so the zeroed last byte always ends it.
FSSpec FileSpec(const std::string& path)
{
    FSSpec fsSpec = {};
    std::strncpy(fsSpec.path, path.c_str(), sizeof fsSpec.path - 1);
    return fsSpec;
}

class CarbonImages : public CarbonTest
{
};
}  // namespace

TEST_F(CarbonImages, TheImporterReadsPNGFilesByTheirContentAndIsClosed)
{
    // The counters are read first so the checks compare differences, whatever earlier tests left
    // behind.
    const long images = VTCGImageGetLiveCount(), importers = VTGraphicsImporterGetOpenCount();
    // The logo as the product ships it, named as a picture file.
    FSSpec logo = FileSpec(VT_LOGO_FILE);
    GraphicsImportComponent importer = nullptr;
    ASSERT_EQ(GetGraphicsImporterForFile(&logo, &importer), noErr);
    // An opened importer counts as open until CloseComponent.
    EXPECT_EQ(VTGraphicsImporterGetOpenCount(), importers + 1);
    CGImageRef image = nullptr;
    ASSERT_EQ(GraphicsImportCreateCGImage(importer, &image, 0), noErr);
    EXPECT_EQ(CloseComponent(importer), noErr);
    EXPECT_EQ(VTGraphicsImporterGetOpenCount(), importers);
    EXPECT_EQ(CGImageGetWidth(image), 96u);
    EXPECT_EQ(CGImageGetHeight(image), 96u);

    // An image view keeps its own reference.
    WindowRef w = MakeWindow(Nib(Window("W", "W", {Control("ImageView", "PICT", 0)})), "W");
    ControlRef view = Find(w, ID("PICT", 0));
    // The view takes its own reference, so the release that follows leaves the image alive; the
    // copy hands back the same image with another reference.
    EXPECT_EQ(HIImageViewSetImage(view, image), noErr);
    CGImageRelease(image);
    CGImageRef copy = HIImageViewCopyImage(view);
    EXPECT_EQ(copy, image);
    CGImageRelease(copy);
    // The one extra live image is the view's reference, which is gone once the window is disposed
    // of.
    EXPECT_EQ(VTCGImageGetLiveCount(), images + 1);
    DisposeWindow(w);
    EXPECT_EQ(VTCGImageGetLiveCount(), images) << "the view released it";
}

TEST_F(CarbonImages, FilesThatAreNoPicturesAreRefused)
{
    const long importers = VTGraphicsImporterGetOpenCount();
    WriteFile(m_tmp / "text.pict", "not a picture at all");
    WriteFile(m_tmp / "torn.pict", std::string("\x89PNG\r\n\x1a\n", 8) + "torn after the signature");
    struct Case
    {
        std::string path;
        OSErr open;
        ComponentResult create;
    };
    // A missing file and a text file fail at opening with cantFindHandler. The torn file starts
    // with the signature, so it opens and fails only when decoded, with codecBadDataErr.
    const Case cases[] = {{m_tmp / "absent.pict", cantFindHandler, 0},
                          {m_tmp / "text.pict", cantFindHandler, 0},
                          {m_tmp / "torn.pict", noErr, codecBadDataErr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        FSSpec fsSpec = FileSpec(c.path);
        // Non-null starting values show that a failing call writes null to its output.
        GraphicsImportComponent importer = reinterpret_cast<GraphicsImportComponent>(1);
        ASSERT_EQ(GetGraphicsImporterForFile(&fsSpec, &importer), c.open);
        if (c.open != noErr)
        {
            EXPECT_EQ(importer, nullptr);
            continue;
        }
        CGImageRef image = reinterpret_cast<CGImageRef>(1);
        EXPECT_EQ(GraphicsImportCreateCGImage(importer, &image, 0), c.create);
        EXPECT_EQ(image, nullptr);
        CloseComponent(importer);
    }
    // Every importer opened in the loop was closed, so the count is back where it started.
    EXPECT_EQ(VTGraphicsImporterGetOpenCount(), importers);
    // Null arguments are refused with paramErr.
    EXPECT_EQ(GetGraphicsImporterForFile(nullptr, nullptr), paramErr);
    EXPECT_EQ(CloseComponent(nullptr), paramErr);
}
