// The editor toolkit stand-in: bitmaps from a bundle's resources, knobs dragged in both modes, the
// frame's hit testing, and the picture and dump of a window.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Platform/VSTGUI/VTGUIHost.h"
#include "Platform/VSTGUI/aeffguieditor.h"
#include "Platform/CoreFoundation/cf_test_util.h"
#include "support/json_reader.h"

namespace
{

namespace fs = std::filesystem;

// A bundle folder whose resources hold a film strip bmp00001.png of 45 frames of 20 x 20.
class ToolkitTest : public ::testing::Test
{
protected:
    // Lays out a bundle in the temporary folder (Contents/Info.plist naming it T,
    // Contents/Resources holding the strip), then opens it and points gBundleRef at it, so the
    // bitmaps each test creates by number are expected to load from these resources.
    void SetUp() override
    {
        const fs::path res = fs::path(m_tmp.path()) / "T.bundle/Contents/Resources";
        fs::create_directories(res);
        std::ofstream(fs::path(m_tmp.path()) / "T.bundle/Contents/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>T</string></dict></plist>";
        // The strip is 20 wide and 20 * 45 = 900 high, one 20 x 20 frame per step. Nothing is
        // drawn on it, so only its size matters to the tests.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20 * 45);
        cairo_surface_write_to_png(s, (res / "bmp00001.png").c_str());
        cairo_surface_destroy(s);
        const std::string bundle = (fs::path(m_tmp.path()) / "T.bundle").string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(bundle.c_str()),
                                                               static_cast<CFIndex>(bundle.size()), true);
        m_bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        // gBundleRef is untyped, so the casts drop both const and the CF type. It must be set
        // before any CBitmap is made.
        gBundleRef = const_cast<void*>(static_cast<const void*>(m_bundle));
        // Counts the live bitmaps before the test, so TearDown can check that every bitmap the
        // test made has been released again.
        m_lBitmaps = CBitmap::liveCount();
    }
    void TearDown() override
    {
        // By now each frame has been destroyed, so any bitmap still alive was not released by its
        // last forget, whether that came from the test or from a view holding it.
        EXPECT_EQ(CBitmap::liveCount(), m_lBitmaps) << "every bitmap was forgotten";
        gBundleRef = nullptr;
        CFRelease(m_bundle);
        // The mouse track and the knob mode are global, and one test switches to linear mode. Both
        // are reset here so the next test starts in circular mode with no scripted samples.
        VTGUISetMouseTrack(nullptr, 0);
        AEffGUIEditor::setKnobMode(kCircularMode);
    }
    vttest::TempDir m_tmp;
    CFBundleRef m_bundle = nullptr;
    int32_t m_lBitmaps = 0;
};

// Records every value a control reports, in order. Tests count the entries to see how many changes
// were reported.
class CListener : public CControlListener
{
public:
    void valueChanged(CDrawContext*, CControl* c) override { values.push_back(c->getValue()); }
    std::vector<float> values;
};

// Only the address is used: it is the window handle shared by frames, contexts and the picture and
// dump calls, which find the frame attached to it.
int g_window;

TEST_F(ToolkitTest, AMissingBitmapIsReportedAndEmpty)
{
    // A missing resource is reported on stderr. The capture checks that the message names the file
    // formed from id 999.
    testing::internal::CaptureStderr();
    CBitmap* missing = new CBitmap(999);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bmp00999.png"), std::string::npos) << err;
    EXPECT_EQ(missing->getWidth(), 0);
    EXPECT_EQ(missing->getHeight(), 0);
    // A film strip knob on it has frames of height 0 and still draws.
    CFrame frame(CRect(0, 0, 100, 100), &g_window, nullptr);
    // 0 / 45 gives frames of height 0, and the rectangle itself is empty.
    auto* knob = new CAnimKnob(CRect(0, 0, 0, 0), nullptr, 0, 45, missing->getHeight() / 45, missing);
    // The test drops its own reference at once. The knob keeps drawing with the bitmap, and
    // TearDown's count shows it is released along with the frame.
    missing->forget();
    frame.addView(knob);
    knob->setValue(1.0f);
    // The context records each drawing operation as an item (kind, bitmap id, offset into the
    // bitmap, whether pixels are behind it), and the assertions read those items.
    CDrawContext context(&frame, nullptr, &g_window);
    knob->draw(&context);
    ASSERT_EQ(context.items().size(), 1u);
    // With frames 0 high, even the last frame, 44 * 0, sits at offset 0.
    EXPECT_EQ(context.items()[0].offset, CPoint(0, 0));
    EXPECT_FALSE(context.items()[0].image);
}

TEST_F(ToolkitTest, AFilmStripKnobShowsTheFrameOfItsValue)
{
    CBitmap* strip = new CBitmap(1);
    // 45 frames of 20 give 900, which shows the PNG was found in the bundle's resources.
    ASSERT_EQ(strip->getHeight(), 900);
    CFrame frame(CRect(0, 0, 100, 100), &g_window, nullptr);
    auto* knob = new CAnimKnob(CRect(10, 10, 30, 30), nullptr, 0, 45, strip->getHeight() / 45, strip);
    strip->forget();
    frame.addView(knob);
    // The expected frames show that value * 44 is rounded to the nearest frame. For example 0.49 *
    // 44 = 21.56 gives 22, so the offset is 440, and 0.01 * 44 = 0.44 gives frame 0.
    for (const auto& [value, frameIndex] : {std::pair{0.0f, 0}, {0.5f, 22}, {1.0f, 44}, {0.49f, 22}, {0.01f, 0}})
    {
        knob->setValue(value);
        // Without a window, the drawing is checked only through this context's items.
        CDrawContext context(&frame, nullptr, nullptr);
        knob->draw(&context);
        ASSERT_EQ(context.items().size(), 1u);
        EXPECT_EQ(context.items()[0].offset, CPoint(0, 20 * frameIndex)) << value;
        EXPECT_EQ(context.items()[0].bitmapID, 1);
    }
}

TEST_F(ToolkitTest, AKnobFollowsTheMouseAroundOrUpAndDown)
{
    CListener listener;
    CFrame frame(CRect(0, 0, 200, 200), &g_window, nullptr);
    auto* knob = new CKnob(CRect(0, 0, 40, 40), &listener, 0, nullptr, nullptr);
    frame.addView(knob);
    // Installs a scripted run of mouse samples (h, v, buttons) in place of the real mouse and
    // starts a click at the first sample. No samples may be left afterwards, which shows the
    // control's tracking read the whole script.
    const auto drag = [&](std::initializer_list<VTGUIMouseSample> track) {
        std::vector<VTGUIMouseSample> v(track);
        VTGUISetMouseTrack(v.data(), static_cast<int32_t>(v.size()));
        CDrawContext context(&frame, nullptr, &g_window);
        CPoint where(v[0].h, v[0].v);
        frame.mouse(&context, where, -1);
        EXPECT_EQ(VTGUIMouseSamplesLeft(), 0);
    };
    // Around the centre (20, 20): the top is the middle, lower right the end; the gap at the bottom
    // is crossed to neither end.
    knob->setValue(0.0f);
    // Pressing at the top of the circle and releasing there sets the middle of the range.
    drag({{20, 1, kLButton}, {20, 1, 0}});
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-6);
    // Dragging from the top to the lower right carries the value to the end of the range.
    drag({{20, 1, kLButton}, {39, 39, kLButton}, {39, 39, 0}});
    EXPECT_NEAR(knob->getValue(), 1.0f, 1e-6);
    // The lower left would be the start of the range. Passing over the bottom gap leaves the value
    // at the end instead of wrapping to 0.
    drag({{39, 39, kLButton}, {1, 39, kLButton}, {1, 39, 0}});
    EXPECT_NEAR(knob->getValue(), 1.0f, 1e-6) << "no jump across the gap";

    // Linear: up and right raise the value, 200 pixels for the whole range, shift slower.
    AEffGUIEditor::setKnobMode(kLinearMode);
    knob->setValue(0.5f);
    // v decreases going up. 20 pixels up is 20 / 200 = 0.1, and 20 pixels right is another 0.1, so
    // 0.5 becomes 0.7.
    drag({{20, 20, kLButton}, {20, 0, kLButton}, {40, 0, kLButton}, {40, 0, 0}});
    EXPECT_NEAR(knob->getValue(), 0.7f, 1e-6);
    // 100 pixels down would take off 0.5 at normal speed. With shift it takes off only 0.1 (0.7 to
    // 0.6), which is five times slower.
    drag({{20, 20, kLButton | kShift}, {20, 120, kLButton | kShift}, {20, 120, 0}});
    EXPECT_NEAR(knob->getValue(), 0.6f, 1e-6);
    // 1020 pixels up would add 5.1. The value is clamped to exactly 1, which is why this is an
    // equality check rather than a near one.
    drag({{20, 20, kLButton}, {20, -1000, kLButton}, {20, -1000, 0}});
    EXPECT_EQ(knob->getValue(), 1.0f) << "held to the range";
    listener.values.clear();
    // A single right-button sample must report no change at all.
    drag({{20, 20, kRButton}});
    EXPECT_TRUE(listener.values.empty()) << "only the left button drags";
}

TEST_F(ToolkitTest, TheFrameGivesAClickToTheLastViewUnderItThatTakesTheMouse)
{
    CListener listener;
    // The click at (30, 10) is in frame coordinates and lies inside all three buttons. off is
    // added last but takes no mouse, so above, the last of the other two, should get the click.
    CFrame frame(CRect(0, 50, 200, 150), &g_window, nullptr);
    auto* below = new CKickButton(CRect(0, 0, 50, 50), &listener, 1, 25, nullptr);
    auto* above = new CKickButton(CRect(25, 0, 75, 50), &listener, 2, 25, nullptr);
    auto* off = new CKickButton(CRect(0, 0, 200, 100), &listener, 3, 25, nullptr);
    frame.addView(below);
    frame.addView(above);
    frame.addView(off);
    off->setMouseEnabled(false);
    const VTGUIMouseSample press[] = {{30, 10, kLButton}, {30, 10, 0}};
    VTGUISetMouseTrack(press, 2);
    CDrawContext context(&frame, nullptr, &g_window);
    CPoint where(30, 10);
    frame.mouse(&context, where, -1);
    // A kick button goes back to 0 after release. The two reported values are its press and its
    // release.
    EXPECT_EQ(above->getValue(), 0.0f);
    EXPECT_EQ(listener.values.size(), 2u) << "one button, pressed and released";
    CPoint outside(150, 10);
    // (150, 10) is inside off alone, and off takes no mouse, so no change is reported.
    frame.mouse(&context, outside, kLButton);
    EXPECT_EQ(listener.values.size(), 2u);
}

TEST_F(ToolkitTest, AMenuEmptiedOfItsEntriesHasNoneCurrentAndDrawsNoText)
{
    CFrame frame(CRect(0, 0, 200, 100), &g_window, nullptr);
    auto* menu = new COptionMenu(CRect(0, 0, 100, 20), nullptr, 1);
    frame.addView(menu);
    // Texts too long to sit inside the entries themselves.
    menu->addEntry("The first preset of a long name");
    menu->addEntry("The second preset of a long name");
    ASSERT_TRUE(menu->setCurrent(1));
    menu->removeAllEntry();
    EXPECT_EQ(menu->getNbEntries(), 0);
    // Emptying the menu drops the current index from 1 to -1.
    EXPECT_EQ(menu->getCurrent(), -1);
    CDrawContext context(&frame, nullptr, nullptr);
    menu->draw(&context);
    for (const CDrawItem& item : context.items())
        EXPECT_NE(item.kind, CDrawItem::kText);
}

// Reads the whole file back through a descriptor that was just written. It rewinds first because
// writing left the offset at the end, and a read error ends the loop just as the end of the file
// does.
std::string ReadFd(int fd)
{
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// However often a view or an area of the frame is drawn again, the window's record keeps the last
// drawing of each, so it stays the size of one whole drawing.
TEST_F(ToolkitTest, RedrawsReplaceWhatTheyDrewBeforeInTheWindowsRecord)
{
    CFrame frame(CRect(0, 0, 100, 100), &g_window, nullptr);
    frame.addView(new CTextLabel(CRect(0, 0, 100, 20), "Title"));
    CBitmap* strip = new CBitmap(1);
    auto* knob = new CAnimKnob(CRect(10, 30, 30, 50), nullptr, 7, 45, 20, strip);
    strip->forget();
    frame.addView(knob);
    {
        CDrawContext context(&frame, nullptr, &g_window);
        frame.draw(&context);
    }
    // The record's size after one whole drawing: the background plus every view's items.
    const size_t whole = frame.windowContents().size();
    for (int i = 0; i < 1000; ++i)
    {
        // i % 45 / 44 cycles through frames 0 to 44. Each redraw must replace the knob's earlier
        // drawing rather than add to it.
        knob->setValue(static_cast<float>(i % 45) / 44.0f);
        knob->redraw();
    }
    EXPECT_EQ(frame.windowContents().size(), whole);
    ASSERT_EQ(frame.windowContents().back().view, knob);
    // 999 % 45 = 9, so the drawing kept starts at 9 * 20 = 180.
    EXPECT_EQ(frame.windowContents().back().offset.v, (999 % 45) * 20) << "the last drawing is the one kept";
    {
        CDrawContext context(&frame, nullptr, &g_window);
        // Drawing one area adds that area's background and the views over it on top of the whole
        // drawing. Drawing the same area again replaces them.
        frame.drawRect(&context, CRect(0, 0, 50, 50));
    }
    const size_t partly = frame.windowContents().size();
    EXPECT_GT(partly, whole) << "the area's background is drawn over the whole one";
    for (int i = 0; i < 100; ++i)
    {
        CDrawContext context(&frame, nullptr, &g_window);
        frame.drawRect(&context, CRect(0, 0, 50, 50));
    }
    EXPECT_EQ(frame.windowContents().size(), partly);
}

// Texts are measured in a font with the widths of the toolkit's own, so a 48-pixel box in the small
// font holds four digits, a decimal and a unit, and the dump says what does not fit.
TEST_F(ToolkitTest, TheDumpSaysWhetherEachTextFitsItsRectangle)
{
    // At 48 pixels, "9999.9 Hz" fits but "10000.0 Hz" does not. 60 pixels holds "24000.0 Hz". The
    // empty text checks that the fits key is left out.
    const struct
    {
        const char* text;
        int32_t width;
        bool fits;
    } cases[] = {
        {"2323.5 Hz", 48, true}, {"9999.9 Hz", 48, true}, {"10000.0 Hz", 48, false}, {"24000.0 Hz", 48, false},
        {"24000.0 Hz", 60, true}, {"", 48, true},
    };
    // Six labels placed 20 apart, each 15 high, in the order the dump lists them.
    CFrame frame(CRect(0, 0, 100, 20 * 6), &g_window, nullptr);
    int32_t top = 0;
    for (const auto& c : cases)
    {
        auto* label = new CTextLabel(CRect(0, top, c.width, top + 15), c.text);
        label->setFont(kNormalFontSmall);
        frame.addView(label);
        top += 20;
    }
    const std::string path = (fs::path(m_tmp.path()) / "dump").string();
    // Opened read-write so ReadFd can read the dump back through the same descriptor.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Returns 0 once the window's frame is written as JSON. Views appear in the order they were
    // added, so index i matches cases[i].
    ASSERT_EQ(VTGUIWriteDump(&g_window, fd), 0);
    const vttest::CJson dump = vttest::CJson::Parse(ReadFd(fd));
    close(fd);
    ASSERT_TRUE(dump.ok());
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].text);
        const vttest::CJson& view = dump["views"][i];
        EXPECT_EQ(view["text"].str(), cases[i].text);
        // An empty text starts with its terminating zero.
        if (!*cases[i].text)
        {
            EXPECT_FALSE(view.has("fits")) << "no text, nothing to fit";
            continue;
        }
        ASSERT_TRUE(view.has("fits"));
        EXPECT_EQ(view["fits"].boolean(), cases[i].fits);
    }
}

// A text wider than its box is drawn centred as if it fitted, and cut at the box: what shows is the
// middle of the same text centred in a wider box.
TEST_F(ToolkitTest, ATextTooWideForItsBoxIsCentredAndCut)
{
    CFrame frame(CRect(0, 0, 100, 40), &g_window, nullptr);
    frame.setBackgroundColor(kWhiteCColor);
    // Both boxes are centred on x = 50: the narrow one spans 26 to 74, the wide one the full 100.
    // The same centred text therefore lands at the same x in both.
    for (const CRect& r : {CRect(26, 0, 74, 15), CRect(0, 20, 100, 35)})
    {
        auto* label = new CTextLabel(r, "24000.0 Hz");
        label->setFont(kNormalFontSmall);
        label->setFontColor(kBlackCColor);
        // Both transparency settings leave only the text's ink over the frame's white background,
        // with no label fill to compare.
        label->setTransparency(true);
        label->setTextTransparency(true);
        frame.addView(label);
    }
    {
        CDrawContext context(&frame, nullptr, &g_window);
        frame.draw(&context);
    }
    const std::string path = (fs::path(m_tmp.path()) / "picture.png").string();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(VTGUIWritePicture(&g_window, fd), 0);
    close(fd);
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Reads one ARGB32 pixel as a word, stepping rows by the stride because rows may be padded.
    const auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x); };
    // (0, 0) is outside the narrow box, so it holds the frame's white.
    const uint32_t white = pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 100; ++x)
        {
            // Outside the narrow box nothing may be drawn, which shows the cut. Inside it, each
            // pixel must match the pixel 20 rows lower in the wide label.
            if (x < 26 || x >= 74)
                EXPECT_EQ(pixel(x, y), white) << x << ", " << y;
            else
                EXPECT_EQ(pixel(x, y), pixel(x, y + 20)) << x << ", " << y;
            ink += pixel(x, y) != white;
        }
    // More than 50 non-white pixels rules out both labels being blank, which would pass the
    // comparison trivially.
    EXPECT_GT(ink, 50) << "the text is drawn";
    cairo_surface_destroy(s);
}

TEST_F(ToolkitTest, AWindowsFrameIsSeenThroughItsPictureAndDump)
{
    const std::string path = (fs::path(m_tmp.path()) / "out").string();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // No frame is attached to the window yet, so both writers return -1.
    EXPECT_EQ(VTGUIWritePicture(&g_window, fd), -1) << "no frame in the window";
    EXPECT_EQ(VTGUIWriteDump(&g_window, fd), -1);
    {
        // Scoped so that, once the frame is destroyed at the closing brace, the check after it
        // sees the window without a frame.
        CFrame frame(CRect(0, 80, 120, 210), &g_window, nullptr);
        frame.setBackgroundColor(CColor{10, 20, 30, 255});
        // The quote and backslash must be escaped in the dump for the JSON to parse back into the
        // same string.
        auto* label = new CTextLabel(CRect(0, 0, 120, 20), "Quote \" and \\");
        frame.addView(label);
        CBitmap* strip = new CBitmap(1);
        auto* knob = new CAnimKnob(CRect(10, 30, 30, 50), nullptr, 7, 45, 20, strip);
        strip->forget();
        knob->setValue(0.25f);
        frame.addView(knob);
        {
            CDrawContext context(&frame, nullptr, &g_window);
            frame.draw(&context);
        }
        // The first item in the window's record is the background fill.
        EXPECT_EQ(frame.windowContents().front().kind, CDrawItem::kFillRect);
        ASSERT_EQ(VTGUIWritePicture(&g_window, fd), 0);
        // A PNG starts with this 8-byte signature.
        EXPECT_EQ(ReadFd(fd).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // The file is emptied and rewound before the dump, so the PNG bytes do not come before the
        // JSON.
        ASSERT_EQ(ftruncate(fd, 0), 0);
        lseek(fd, 0, SEEK_SET);
        ASSERT_EQ(VTGUIWriteDump(&g_window, fd), 0);
        const vttest::CJson dump = vttest::CJson::Parse(ReadFd(fd));
        ASSERT_TRUE(dump.ok());
        // Rectangles are listed as left, top, right, bottom: [1] is the frame's top, 80, and [3]
        // further down is the knob's bottom, 50.
        EXPECT_EQ(dump["frame"][1].number(), 80);
        EXPECT_EQ(dump["background"][2].number(), 30);
        EXPECT_EQ(dump["views"][0]["class"].str(), "CTextLabel");
        EXPECT_EQ(dump["views"][0]["text"].str(), "Quote \" and \\");
        EXPECT_EQ(dump["views"][1]["class"].str(), "CAnimKnob");
        EXPECT_EQ(dump["views"][1]["tag"].number(), 7);
        // 0.25 is exact in float, so an equality check works.
        EXPECT_EQ(dump["views"][1]["value"].number(), 0.25);
        EXPECT_EQ(dump["views"][1]["rect"][3].number(), 50);
    }
    EXPECT_EQ(VTGUIWritePicture(&g_window, fd), -1) << "the frame went";
    close(fd);
}

}
