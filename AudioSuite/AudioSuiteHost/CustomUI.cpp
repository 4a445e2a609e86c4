/*
 * Connects the process's view hooks to a CGUIEditor, which CCustomUI creates in its constructor
 * and deletes in its destructor. Open, close, idle, draw, rect, hit-test and click calls are
 * passed on to that editor, and most of them only while it reports itself open. Each CNoUIView
 * adds itself to a module-wide list when constructed and removes itself when destroyed. That list
 * lets IsLive tell whether a pointer still names an existing view, and lets DetachAll clear a
 * bridge from its views before the bridge goes. Host points are moved up by kFrameOffset to land
 * in the editor's frame.
 */
#include "AudioSuite/AudioSuiteHost/CustomUI.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "VST/PakCentral/GUIEdit.h"

namespace
{
// The editor's frame lies this far down in the host's window.
constexpr int16_t kFrameOffset = 80;

// A function-local static is built on first use, so the list exists even for views constructed
// during static initialisation.
std::vector<CNoUIView*>& LiveViews()
{
    static std::vector<CNoUIView*> s_Views;
    return s_Views;
}
}

// ---- CCustomUI -------------------------------------------------------------------------------

CCustomUI::CCustomUI(INoUIProcess* pProcess, AudioEffect* pEffect)
    : ICustomUI(pProcess), m_pWindow(nullptr), m_Rect{0, 0, 0, 0}, m_pEditor(new CGUIEditor(pEffect, true, pProcess))
{
}

CCustomUI::~CCustomUI()
{
    // Views can outlive the bridge; clearing their pointer first stops DrawContents and MouseDown
    // from calling into a deleted object.
    CNoUIView::DetachAll(this);
    if (m_pEditor->IsOpen())
        m_pEditor->close();
    delete m_pEditor;
    m_pEditor = nullptr;
}

// The two size arguments are ignored and the result is always 1; the window is kept so that Close
// knows an open was requested.
int32_t CCustomUI::Open(void* pWindow, int32_t, int32_t)
{
    m_pWindow = pWindow;
    m_pEditor->open(pWindow);
    return 1;
}

int32_t CCustomUI::Close()
{
    // Close reaches the editor only if Open has been given a window at some point.
    if (m_pWindow)
        m_pEditor->close();
    return 0;
}

int32_t CCustomUI::SetControlValue(int32_t index, int32_t value)
{
    // Controls 0 and 1 are dropped. For example, control 5 with value 0 sets editor parameter 3 to
    // 0.5.
    if (index >= kVTFirstParameterControl)
        m_pEditor->setParameter(index - kVTFirstParameterControl, ControlValueToNormalized(value));
    return 0;
}

void CCustomUI::Idle()
{
    if (m_pEditor->IsOpen())
        m_pEditor->idle();
}

void CCustomUI::Draw(int16_t left, int16_t, int16_t right, int16_t bottom)
{
    if (!m_pEditor->IsOpen())
        return;
    // ERect is ordered top, left, bottom, right. The top is forced to 0 and the top argument is
    // not used.
    ERect r = {0, left, bottom, right};
    m_pEditor->draw(&r);
}

void CCustomUI::GetRect(int16_t* pLeft, int16_t* pTop, int16_t* pRight, int16_t* pBottom)
{
    ERect* pRect = nullptr;
    // If the editor gives no rect, the last one read is kept; before any read it is all zeros.
    if (m_pEditor->getRect(&pRect) && pRect)
        m_Rect = {pRect->top, pRect->left, pRect->bottom, pRect->right};
    if (pLeft)
        *pLeft = m_Rect.left;
    if (pTop)
        *pTop = m_Rect.top;
    if (pRight)
        *pRight = m_Rect.right;
    if (pBottom)
        *pBottom = m_Rect.bottom;
}

void CCustomUI::SetRect(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    ERect* pRect = nullptr;
    // Writes straight into the editor's own rect through the pointer it handed back; nothing
    // changes when it gives none.
    if (m_pEditor->getRect(&pRect) && pRect)
        *pRect = {top, left, bottom, right};
}

// For example, v = 100 is looked up at editor row 20. Parameter 3 gives control 5, and a negative
// result (no parameter) gives 0.
void CCustomUI::GetControlAtPoint(int16_t h, int16_t v, int32_t* pIndex)
{
    if (!pIndex)
        return;
    // The host's point is in the window, as its mouse-downs are.
    const int32_t parameter = m_pEditor->GetParameterAt(h, static_cast<int16_t>(v - kFrameOffset));
    *pIndex = parameter >= 0 ? parameter + kVTFirstParameterControl : 0;
}

int32_t CCustomUI::Click(int16_t h, int16_t v)
{
    CFrame* pFrame = m_pEditor->getFrame();
    if (!pFrame)
        return 0;
    CDrawContext context(pFrame, nullptr, pFrame->getSystemWindow());
    CPoint where(h, v);
    pFrame->mouse(&context, where, -1);
    return 0;
}

// ---- the views -------------------------------------------------------------------------------

CNoUIView::CNoUIView() : m_pCustomUI(nullptr) { LiveViews().push_back(this); }

CNoUIView::~CNoUIView()
{
    auto& views = LiveViews();
    // Erase-remove drops every entry equal to this view, so a destroyed view never stays listed.
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void CNoUIView::DrawContents(Rect* pRect)
{
    std::printf("CNoUIView::DrawContents\n");
    if (m_pCustomUI && pRect)
        m_pCustomUI->Draw(pRect->left, pRect->top, pRect->right, pRect->bottom);
}

void CNoUIView::MouseDown(EventRecord* pEvent)
{
    if (m_pCustomUI && pEvent)
        m_pCustomUI->Click(pEvent->where.h, static_cast<int16_t>(pEvent->where.v - kFrameOffset));
}

void CNoUIView::DetachAll(const ICustomUI* pCustomUI)
{
    for (CNoUIView* pView : LiveViews())
        if (pView->m_pCustomUI == pCustomUI)
            pView->m_pCustomUI = nullptr;
}

bool CNoUIView::IsLive(const CCustomView* pView)
{
    const auto& views = LiveViews();
    // Only the address is compared, so the object behind the pointer is never read.
    return pView && std::find(views.begin(), views.end(), pView) != views.end();
}

CNoResourceView::~CNoResourceView() {}

ICustomUI* CreateCustomUI(INoUIProcess* pProcess, AudioEffect* pEffect) { return new CCustomUI(pProcess, pEffect); }

CCustomView* CreateNoUIView() { return new CNoUIView; }
