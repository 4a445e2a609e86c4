// The editor bridge and the process's view hooks, called in the order a host calls them, with the
// library's views made through the group's registered view type.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

#include "AudioSuite/AudioSuiteHost/CustomUI.h"
#include "AudioSuite/AudioSuiteHost/NoUIGroup.h"
#include "AudioSuite/AudioSuiteHost/NoUIProcess.h"
#include "AudioSuite/editor_test_util.h"
#include "Effects/AdjustHighs.h"
#include "Effects/GraphicEQ.h"
#include "Platform/Carbon/MacWindows.h"
#include "Platform/VSTGUI/VTGUIHost.h"
#include "Services/services_test_util.h"
#include "VST/PakCentral/GUIEdit.h"

namespace
{

// A view factory that always throws, registered in place of CreateNoUIView to make view creation
// fail.
CCustomView* ThrowingView() { throw std::runtime_error("no view"); }

class Bridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The group and its view class are installed before any process is made, because processes
        // make their views through it.
        m_pGroup = new CNoUIGroup;
        m_pGroup->RegisterCustomViewClass("NoUIView", CreateNoUIView);
        CProcessGroupSetGroup(m_pGroup);
        // Carbon's Rect is top, left, bottom, right, so the window is 210 high: the 80-pixel
        // offset of the frame plus the editor's 130.
        const Rect bounds = {0, 0, 210, 700};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &m_window), noErr);
    }
    void TearDown() override
    {
        // The process goes first, so its editor closes while the window still exists. The group
        // and the mouse track are then cleared so nothing carries into the next test.
        m_pProcess.reset();
        DisposeWindow(m_window);
        CProcessGroupSetGroup(nullptr);
        VTGUISetMouseTrack(nullptr, 0);
    }
    CNoUIProcessAS& Make(CFilterWrap* pEffect)
    {
        m_pProcess = std::make_unique<CNoUIProcessAS>(pEffect);
        m_pProcess->Initialize();
        return *m_pProcess;
    }
    // The cast assumes the editor is a CGUIEditor. The result is null when there is no editor.
    CGUIEditor* EditorOf(CNoUIProcessAS& p) { return static_cast<CGUIEditor*>(p.GetAdaptor()->getEditor()); }
    // The process's view in the window, drawn whole as a host draws it.
    CCustomView* ShowWhole(CNoUIProcessAS& p)
    {
        CCustomView* pView = p.HostCreateView();
        p.HostSetViewPort(GetWindowPort(m_window));
        // Drawing prints trace lines, so stdout is captured and thrown away.
        testing::internal::CaptureStdout();
        pView->HostDraw();
        testing::internal::GetCapturedStdout();
        return pView;
    }

    vttest::CPreferenceRoots m_roots;
    // Set up before SetUp runs and kept for the whole test, so the editor can load its bitmaps.
    vttest::CEditorBitmaps m_bitmaps{VT_AS_PRODUCT_BUNDLE};
    CNoUIGroup* m_pGroup = nullptr;
    WindowRef m_window = nullptr;
    std::unique_ptr<CNoUIProcessAS> m_pProcess;
};

TEST_F(Bridge, TheViewRectIsTheEditorsSizeBeforeAndAfterTheFirstOpen)
{
    CNoUIProcessAS& p = Make(new CGraphicEQ);
    // No editor exists until the host first asks for the view rect.
    EXPECT_EQ(p.GetAdaptor()->getEditor(), nullptr);
    Rect r = {9, 9, 9, 9};
    p.HostGetViewRect(&r);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 130);
    EXPECT_EQ(r.right, 612);
    ASSERT_NE(EditorOf(p), nullptr) << "the bridge and its editor are made";
    ASSERT_NE(p.HostCreateView(), nullptr);
    ASSERT_EQ(p.HostSetViewPort(GetWindowPort(m_window)), kASNoErr);
    EXPECT_TRUE(EditorOf(p)->IsOpen());
    EXPECT_EQ(EditorOf(p)->getFrame()->getSystemWindow(), m_window);
    p.HostGetViewRect(&r);
    EXPECT_EQ(r.bottom, 130);
    EXPECT_EQ(r.right, 612);
    // A view made after the open has the same size.
    CCustomView* pView = p.HostCreateView();
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(pView->GetRect().bottom, 130);
    EXPECT_EQ(pView->GetRect().right, 612);
}

TEST_F(Bridge, TheViewHoldsOneNoUIViewThatDrawsAndClicksThroughTheBridge)
{
    CNoUIProcessAS& p = Make(new CHighShelf);  // two parameters
    CCustomView* pView = p.HostCreateView();
    ASSERT_NE(pView, nullptr);
    // Two parameters make a view 204 wide, against the Graphic EQ's 612.
    EXPECT_EQ(pView->GetRect().right, 204);
    EXPECT_EQ(pView->GetRect().bottom, 130);
    ASSERT_EQ(pView->GetNumChildren(), 1);
    CCustomView* pChild = pView->GetChild(0);
    EXPECT_STREQ(pChild->GetTypeName(), "NoUIView");
    EXPECT_EQ(pChild->GetID(), static_cast<OSType>(VTFourCC("NoID")));
    EXPECT_EQ(pChild->GetFlags(), 1);
    EXPECT_EQ(pChild->GetRect().right, 204);
    EXPECT_EQ(pChild->GetRect().bottom, 130);

    // Before a window the editor is closed: drawing draws nothing and a click does nothing.
    testing::internal::CaptureStdout();
    pView->HostDraw();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CNoUIView::DrawContents\n");
    EXPECT_FALSE(pChild->IsActive());
    p.HostSetViewPort(GetWindowPort(m_window));
    EXPECT_TRUE(pChild->IsActive());
    CFrame* frame = EditorOf(p)->getFrame();
    testing::internal::CaptureStdout();
    pView->HostDraw();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CNoUIView::DrawContents\n");
    EXPECT_FALSE(frame->windowContents().empty());

    // A mouse-down at (30, 120) of the window reaches the frame at (30, 40): the first knob.
    AEffGUIEditor::setKnobMode(kLinearMode);
    const float before = p.GetAdaptor()->getParameter(0);
    const VTGUIMouseSample track[] = {{30, 40, kLButton}, {30, 20, kLButton}, {30, 20, 0}};
    VTGUISetMouseTrack(track, 3);
    // Carbon's Point is v, h, so this is v 120, h 30.
    EventRecord event = {mouseDown, 0, 0, Point{120, 30}, 0};
    int32_t index = 0;
    EXPECT_EQ(p.HostGetControlAtPoint(event.where, &index), kASNoErr);
    // Control indices are parameter indices plus 2, so parameter 0 is control 2; control 1 is the
    // bypass.
    EXPECT_EQ(index, 2) << "the host finds the control where its mouse-down moves it";
    EXPECT_TRUE(pView->HostMouseDown(event, Point{80, 0}));
    EXPECT_FLOAT_EQ(p.GetAdaptor()->getParameter(0), std::min(1.0f, before + 0.1f));
    int32_t value = 0;
    EXPECT_EQ(p.GetControlValue(2, &value), kASNoErr);
    EXPECT_EQ(value, NormalizedToControlValue(p.GetAdaptor()->getParameter(0))) << "the host's control follows";
}

TEST_F(Bridge, ControlChangesAndPointsReachTheEditorsKnobs)
{
    CNoUIProcessAS& p = Make(new CGraphicEQ);
    int32_t index = 9;
    // Without a bridge, index is overwritten with 0, even though it started at 9.
    EXPECT_EQ(p.HostGetControlAtPoint(Point{40, 20}, &index), kASNoErr);
    EXPECT_EQ(index, 0) << "no bridge yet";
    p.HostCreateView();
    p.HostSetViewPort(GetWindowPort(m_window));
    CFrame* frame = EditorOf(p)->getFrame();
    // Skip the four header views, then two columns of four to reach the third knob, which has tag
    // 2.
    auto* third = static_cast<CControl*>(frame->getView(4 + 2 * 4));  // columns of four views each
    ASSERT_EQ(third->getTag(), 2);
    // Control 4 is parameter 2, the third knob.
    EXPECT_EQ(p.HostSetControlValue(4, NormalizedToControlValue(0.25f)), kASNoErr);
    EXPECT_FLOAT_EQ(third->getValue(), 0.25f);
    EXPECT_EQ(p.HostSetControlValue(1, 1), kASNoErr);  // the bypass reaches no knob
    EXPECT_FLOAT_EQ(third->getValue(), 0.25f);

    // Knob columns from the knob's top to the second name line's bottom, in the window's coordinates
    // as the host's mouse-downs are: the frame lies 80 pixels down.
    const struct
    {
        int16_t h, v;
        int32_t index;
    } points[] = {{5, 120, 2},  {70, 140, 3},  {611, 203, 10}, {300, 90, 0},
                  {300, 204, 0}, {-1, 130, 0}, {700, 130, 0},  {5, 40, 0}};
    for (const auto& pt : points)
    {
        EXPECT_EQ(p.HostGetControlAtPoint(Point{pt.v, pt.h}, &index), kASNoErr);
        EXPECT_EQ(index, pt.index) << pt.h << ", " << pt.v;
    }
}

// The last drawing of a view's film strip in the window, or -1.
int32_t ShownFrame(const CFrame& frame, const CView* pView)
{
    // Keeps the offset of the last bitmap drawn for the view; earlier draws are overwritten.
    int32_t offset = -1;
    for (const CDrawItem& item : frame.windowContents())
        if (item.view == pView && item.kind == CDrawItem::kBitmap)
            offset = item.offset.v;
    return offset;
}

TEST_F(Bridge, IdleTimeShowsTheHostsChangesAndADrawCoversItsRectangle)
{
    CNoUIProcessAS& p = Make(new CGraphicEQ);
    CCustomView* pView = ShowWhole(p);
    const CFrame& frame = *EditorOf(p)->getFrame();
    const CView* pFirst = frame.getView(4);
    const CView* pThird = frame.getView(4 + 2 * 4);
    const int32_t before = ShownFrame(frame, pFirst);
    ASSERT_GE(before, 0);

    // INT32_MAX sets parameter 0 to its top.
    EXPECT_EQ(p.HostSetControlValue(2, INT32_MAX), kASNoErr);
    EXPECT_EQ(ShownFrame(frame, pFirst), before) << "shown at the next idle time";
    p.HostIdle();
    EXPECT_NE(ShownFrame(frame, pFirst), before);
    const int32_t top = ShownFrame(frame, pFirst);

    // The third column again: its rectangle from the frame's top, whatever top the view asks for.
    auto* pUI = static_cast<CNoUIView*>(pView->GetChild(0))->GetCustomUI();
    pUI->Draw(136, 50, 204, 130);
    const std::vector<CDrawItem>& items = frame.windowContents();
    const auto fill = std::find_if(items.begin(), items.end(), [&](const CDrawItem& item) {
        return item.view == &frame && item.kind == CDrawItem::kFillRect && item.rect == CRect(136, 0, 204, 130);
    });
    ASSERT_NE(fill, items.end());
    // Only items drawn after that fill count.
    const auto drawnAfter = [&](const CView* v) {
        return std::any_of(fill, items.end(), [&](const CDrawItem& item) { return item.view == v; });
    };
    EXPECT_TRUE(drawnAfter(pThird));
    EXPECT_FALSE(drawnAfter(pFirst)) << "the first column lies outside";
    EXPECT_EQ(ShownFrame(frame, pFirst), top);
}

TEST_F(Bridge, HostChangesWhileTheEditorIsOpenKeepTheWindowsRecordBounded)
{
    CNoUIProcessAS& p = Make(new CGraphicEQ);
    ShowWhole(p);
    const CFrame& frame = *EditorOf(p)->getFrame();
    const size_t whole = frame.windowContents().size();
    for (int32_t i = 0; i < 5000; ++i)
    {
        // The controls cycle through 2 to 10, the nine bands, with values stepping from 0 to 1 in
        // hundredths.
        ASSERT_EQ(p.HostSetControlValue(2 + i % 9, NormalizedToControlValue(static_cast<float>(i % 101) / 100.0f)),
                  kASNoErr);
        p.HostIdle();
    }
    // After 5000 changes the record is the same size as after one whole draw, so redraws replace
    // old items instead of adding to them.
    EXPECT_EQ(frame.windowContents().size(), whole);
}

TEST_F(Bridge, APortLeavingClosesTheEditorAndADrawOrClickWithoutAFrameDoesNothing)
{
    CNoUIProcessAS& p = Make(new CHighShelf);
    CCustomView* pView = p.HostCreateView();
    CCustomView* pChild = pView->GetChild(0);
    pChild->SetActive(true);
    // Clearing the port before any window still deactivates the child and leaves the editor
    // closed.
    p.SetViewPort(nullptr);  // before any window
    EXPECT_FALSE(pChild->IsActive());
    EXPECT_FALSE(EditorOf(p)->IsOpen());

    p.HostSetViewPort(GetWindowPort(m_window));
    ASSERT_TRUE(EditorOf(p)->IsOpen());
    p.HostSetViewPort(nullptr);
    EXPECT_FALSE(EditorOf(p)->IsOpen());
    EXPECT_EQ(CFrame::inWindow(m_window), nullptr);
    // Closed: idle, drawing and clicks find no frame.
    p.HostIdle();
    auto* pUI = static_cast<CNoUIView*>(pChild)->GetCustomUI();
    ASSERT_NE(pUI, nullptr);
    pUI->Draw(0, 0, 204, 130);
    // Without a frame, a click reports 0.
    EXPECT_EQ(pUI->Click(30, 40), 0);
    p.HostSetViewPort(nullptr);  // a second close copes
    p.HostSetViewPort(GetWindowPort(m_window));
    // On reopening, the frame sits 80 pixels down again.
    EXPECT_EQ(EditorOf(p)->getFrame()->getViewSize().top, 80);
}

TEST_F(Bridge, AFailedViewDeletesOnlyABridgeMadeForIt)
{
    CNoUIProcessAS& p = Make(new CHighShelf);
    m_pGroup->RegisterCustomViewClass("NoUIView", ThrowingView);
    EXPECT_EQ(p.HostCreateView(), nullptr);
    // A failure before any bridge exists removes the bridge made for it, along with its editor.
    EXPECT_EQ(p.GetAdaptor()->getEditor(), nullptr) << "the bridge made for the view went, and its editor";

    m_pGroup->RegisterCustomViewClass("NoUIView", CreateNoUIView);
    CCustomView* pView = p.HostCreateView();
    ASSERT_NE(pView, nullptr);
    CGUIEditor* pEditor = EditorOf(p);
    auto* pFirst = static_cast<CNoUIView*>(pView->GetChild(0));
    m_pGroup->RegisterCustomViewClass("NoUIView", ThrowingView);
    EXPECT_EQ(p.HostCreateView(), nullptr);
    // Once a bridge exists, a failing view creation leaves it in place.
    EXPECT_EQ(EditorOf(p), pEditor) << "a bridge made before stays";
    (void)pFirst;
}

TEST_F(Bridge, ViewsTheHostKeepsAreDetachedBeforeTheirBridgeGoes)
{
    CNoUIProcessAS& p = Make(new CHighShelf);
    // The host keeps views of its own beyond the process's life.
    std::unique_ptr<CCustomView> a(p.CreateCustomView()), b(p.CreateCustomView());
    ASSERT_TRUE(a && b);
    auto* va = static_cast<CNoUIView*>(a->GetChild(0));
    auto* vb = static_cast<CNoUIView*>(b->GetChild(0));
    // Both views share one custom UI, the process's bridge.
    ASSERT_EQ(va->GetCustomUI(), vb->GetCustomUI());
    p.HostCreateView();
    p.HostSetViewPort(GetWindowPort(m_window));
    CEffect* pAdaptor = p.GetAdaptor();
    ASSERT_TRUE(EditorOf(p)->IsOpen());
    m_pProcess.reset();
    // Destroying the process detaches every view that still refers to its bridge and closes the
    // open editor.
    EXPECT_EQ(va->GetCustomUI(), nullptr);
    EXPECT_EQ(vb->GetCustomUI(), nullptr);
    EXPECT_EQ(CFrame::inWindow(m_window), nullptr) << "the open editor was closed";
    testing::internal::CaptureStdout();
    a->HostDraw();
    // A detached view still reports the mouse-down as handled.
    EXPECT_TRUE(a->HostMouseDown(EventRecord{mouseDown, 0, 0, Point{100, 10}, 0}, Point{80, 0}));
    testing::internal::GetCapturedStdout();
    (void)pAdaptor;
}

TEST_F(Bridge, TheAdaptorForgetsAnEditorThatGoes)
{
    CNoUIProcessAS& p = Make(new CHighShelf);
    Rect r;
    // Asking for the view rect creates the bridge and its editor.
    p.HostGetViewRect(&r);
    ASSERT_NE(p.GetAdaptor()->getEditor(), nullptr);
    p.SetCustomUI(nullptr);  // the process lets its bridge go
    EXPECT_EQ(p.GetAdaptor()->getEditor(), nullptr);
    // With no editor, a control change still succeeds.
    EXPECT_EQ(p.HostSetControlValue(2, 0), kASNoErr) << "and the effect's changes reach no editor";
}

}
