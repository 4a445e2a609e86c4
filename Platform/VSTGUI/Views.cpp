// Views, controls and the frame.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/VSTGUI/VSTGUIInternal.h"
#include "Platform/VSTGUI/aeffguieditor.h"

namespace
{
// Implements the toolkit's views, controls and frame, all drawing through a CDrawContext. Each
// CFrame registers itself in a global list so a host can find it by window. It owns the views it
// is given, draws them in the order they were added, and sends a mouse event to the topmost
// enabled view under the pointer. Controls keep a value between min and max, tell their listener
// when it changes, and bracket gestures with beginEdit and endEdit, which pass through the frame
// and editor to the effect. Mouse handlers poll the context for buttons and location until the
// left button is released. takeDrawing keeps a record of what each view last drew.
constexpr float kPi = 3.14159265358979f;
constexpr float k2Pi = 2.0f * kPi;
constexpr float kLinearRange = 200.0f;     // pixels of movement for the whole range
constexpr float kLinearFineRange = 1000.0f;  // the same with shift held

// Lists live frames in construction order. The constructor adds a frame and the destructor removes
// it; inWindow searches from the newest.
std::vector<CFrame*>& Frames()
{
    static std::vector<CFrame*> s_Frames;
    return s_Frames;
}

// Keeps a reference to the new bitmap and drops the one to the old.
void Replace(CBitmap*& pHeld, CBitmap* pNew)
{
    // The new bitmap is remembered before the old one is forgotten, so replacing a bitmap with
    // itself never drops its last reference in between.
    if (pNew)
        pNew->remember();
    if (pHeld)
        pHeld->forget();
    pHeld = pNew;
}

// A value of -1 means "ask the context". Without a context it gives 0, so every handler then
// returns early.
int32_t Resolved(CDrawContext* pContext, int32_t buttons)
{
    return buttons == -1 ? (pContext ? pContext->getMouseButtons() : 0) : buttons;
}
}

// ---- CView ---------------------------------------------------------------------------------

CView::CView(const CRect& size) : size(size) {}

// Drops the view's reference to its background bitmap.
CView::~CView() { Replace(m_pBackground, nullptr); }

// The base view draws only its background, transparent or not as set. With no bitmap it draws
// nothing but is still marked clean.
void CView::draw(CDrawContext* pContext)
{
    if (m_pBackground)
    {
        if (m_bTransparencyEnabled)
            m_pBackground->drawTransparent(pContext, size);
        else
            m_pBackground->draw(pContext, size);
    }
    setDirty(false);
}

void CView::mouse(CDrawContext*, CPoint&, int32_t) {}

void CView::setBackground(CBitmap* pBackground)
{
    Replace(m_pBackground, pBackground);
    // Marks the view dirty so the frame's next idle redraws it.
    setDirty();
}

// Draws at once into a new context for the frame's window instead of waiting for idle. A view not
// yet added to a frame does nothing.
void CView::redraw()
{
    if (!m_pParentFrame)
        return;
    CDrawContext context(m_pParentFrame, nullptr, m_pParentFrame->getSystemWindow());
    context.setDrawingView(this);
    draw(&context);
    setDirty(false);
}

// ---- CControl ------------------------------------------------------------------------------

CControl::CControl(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground)
    : CView(size), m_pListener(pListener), m_lTag(tag)
{
    setBackground(pBackground);
    // Undoes the dirty mark that setBackground just set, so a new control starts clean.
    m_bDirty = false;
}

// std::clamp requires m_fMin to be no greater than m_fMax.
void CControl::bounceValue() { m_fValue = std::clamp(m_fValue, m_fMin, m_fMax); }

void CControl::beginEdit()
{
    // The tag goes on as the parameter index. A control without a frame sends nothing.
    if (getFrame())
        getFrame()->beginEdit(m_lTag);
}

void CControl::endEdit()
{
    if (getFrame())
        getFrame()->endEdit(m_lTag);
}

void CControl::setDirty(bool bDirty)
{
    // Clearing the mark records the current value as the one last drawn; setting the mark leaves
    // the old value alone.
    m_bDirty = bDirty;
    if (!bDirty)
        m_fOldValue = m_fValue;
}

// ---- CParamDisplay -------------------------------------------------------------------------

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* pBackground, int32_t style)
    : CControl(size, nullptr, 0, pBackground), m_lStyle(style)
{
}

void CParamDisplay::draw(CDrawContext* pContext)
{
    char szText[32];
    // Two decimals: 0.5 is shown as "0.50".
    std::snprintf(szText, sizeof szText, "%2.2f", static_cast<double>(m_fValue));
    drawText(pContext, szText);
    setDirty(false);
}

// Draws the background, then the 3D edges, then the text. pNewBack replaces the background bitmap
// for this call only, and kNoDrawStyle skips everything, m_lastText included.
void CParamDisplay::drawText(CDrawContext* pContext, const char* pszText, CBitmap* pNewBack)
{
    if (m_lStyle & kNoDrawStyle)
        return;
    CBitmap* pBack = pNewBack ? pNewBack : m_pBackground;
    if (pBack)
    {
        if (m_bTransparencyEnabled)
            pBack->drawTransparent(pContext, size, m_backOffset);
        else
            pBack->draw(pContext, size, m_backOffset);
    }
    else if (!m_bTransparencyEnabled)
    {
        // With no bitmap and no transparency the view is filled with its back colour. It gets a
        // plain frame only when no 3D edge takes its place.
        pContext->setFillColor(m_backColor);
        pContext->fillRect(size);
        if (!(m_lStyle & (k3DIn | k3DOut)))
        {
            pContext->setFrameColor(m_frameColor);
            pContext->drawRect(size);
        }
    }
    if (m_lStyle & (k3DIn | k3DOut))
    {
        // Light above and left and dark below and right stands out; the other way round sinks in.
        const CRect r(size.left, size.top + 1, size.right - 1, size.bottom);
        pContext->setLineWidth(1);
        pContext->setFrameColor((m_lStyle & k3DIn) ? m_backColor : m_frameColor);
        pContext->moveTo(CPoint(r.left, r.bottom));
        pContext->lineTo(CPoint(r.left, r.top));
        pContext->lineTo(CPoint(r.right, r.top));
        pContext->setFrameColor((m_lStyle & k3DIn) ? m_frameColor : m_backColor);
        pContext->moveTo(CPoint(r.right, r.top));
        pContext->lineTo(CPoint(r.right, r.bottom));
        pContext->lineTo(CPoint(r.left, r.bottom));
    }
    // Without text only the background is drawn, and m_lastText keeps the previous text, which the
    // dump then reports.
    if (!pszText || (m_lStyle & kNoTextStyle))
        return;
    m_lastText = pszText;
    pContext->setFont(m_lFont, 0, m_lFace);
    // drawString uses this fill colour behind the text when it draws opaquely, that is when text
    // transparency is off.
    pContext->setFillColor(m_backColor);
    if (m_lStyle & kShadowText)
    {
        CRect shadow = size;
        shadow.offset(1, 1);
        pContext->setFontColor(m_shadowColor);
        pContext->drawString(pszText, shadow, !m_bTextTransparency, static_cast<CHoriTxtAlign>(m_lAlign));
    }
    pContext->setFontColor(m_fontColor);
    pContext->drawString(pszText, size, !m_bTextTransparency, static_cast<CHoriTxtAlign>(m_lAlign));
}

// ---- CTextLabel ----------------------------------------------------------------------------

CTextLabel::CTextLabel(const CRect& size, const char* pszText, CBitmap* pBackground, int32_t style)
    : CParamDisplay(size, pBackground, style)
{
    // A null text becomes an empty one.
    setText(pszText);
}

void CTextLabel::draw(CDrawContext* pContext)
{
    // Goes through drawText, which also sets m_lastText.
    drawText(pContext, m_text.c_str());
    setDirty(false);
}

void CTextLabel::setText(const char* pszText)
{
    m_text = pszText ? pszText : "";
    setDirty();
}

// ---- CKnob ---------------------------------------------------------------------------------

CKnob::CKnob(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground, CBitmap* pHandle,
             const CPoint& offset)
    : CControl(size, pListener, tag, pBackground),
      m_pHandle(nullptr),
      m_offset(offset),
      m_lRadius(size.width() / 2),
      m_fStartAngle(5.0f * k2Pi / 8.0f),
      m_fRangeAngle(-6.0f * k2Pi / 8.0f)
{
    // m_pHandle starts null, so Replace has nothing to forget.
    Replace(m_pHandle, pHandle);
    // Works from the default angles: a start of 5/8 turn (225°, lower left) and a range of −3/4
    // turn (−270°, clockwise). So min sits at lower left and max at lower right.
    compute();
}

CKnob::~CKnob() { Replace(m_pHandle, nullptr); }

void CKnob::setStartAngle(float a)
{
    // Changing an angle recomputes the coefficients; the value itself stays the same.
    m_fStartAngle = a;
    compute();
}

void CKnob::setRangeAngle(float a)
{
    m_fRangeAngle = a;
    compute();
}

void CKnob::compute()
{
    // Maps angle to value as A·angle + B. For min 0, max 1, start 3.927 and range −4.712 this
    // gives A ≈ −0.212 and B ≈ 0.833. A value of 0.5 then maps to angle (0.5 − 0.833)/−0.212 ≈
    // 1.571, which is straight up.
    m_lRadius = size.width() / 2;
    m_fACoef = (m_fMax - m_fMin) / m_fRangeAngle;
    m_fBCoef = m_fMin - m_fACoef * m_fStartAngle;
}

void CKnob::valueToPoint(CPoint& point) const
{
    // The point is in view-local coordinates, at r − inset from the centre (r, r), with y flipped
    // for the screen. With r 20, inset 3 and 90° it is (20, 3); the +0.5 rounds.
    const float alpha = (m_fValue - m_fBCoef) / m_fACoef;
    const float r = static_cast<float>(m_lRadius), d = static_cast<float>(m_lInset);
    point.h = static_cast<int32_t>(r + std::cos(alpha) * (r - d) + 0.5f);
    point.v = static_cast<int32_t>(r - std::sin(alpha) * (r - d) + 0.5f);
}

float CKnob::valueFromPoint(const CPoint& point) const
{
    const float r = static_cast<float>(m_lRadius);
    // Gives the angle around the centre with y pointing up, in (−π, π].
    const float alpha = std::atan2(r - static_cast<float>(point.v), static_cast<float>(point.h) - r);
    // How far the point lies from the start, in the direction of the range.
    float delta = m_fRangeAngle < 0 ? m_fStartAngle - alpha : alpha - m_fStartAngle;
    // fmod keeps the sign, so negative results are moved into [0, 2π).
    delta = std::fmod(delta, k2Pi);
    if (delta < 0)
        delta += k2Pi;
    const float range = std::fabs(m_fRangeAngle);
    float t;
    // With the default angles, a point straight up (90°) gives delta 135° and t 0.5. The range
    // covers 270° and leaves a 90° gap: a delta from 270° to 315° snaps to max, and beyond 315° to
    // min.
    if (delta <= range)
        t = delta / range;
    else  // the gap between the ends belongs to the nearer end
        t = delta - range < (k2Pi - range) / 2 ? 1.0f : 0.0f;
    return m_fMin + t * (m_fMax - m_fMin);
}

void CKnob::draw(CDrawContext* pContext)
{
    // The background is drawn at m_offset, and the handle line goes over it.
    if (m_pBackground)
    {
        if (m_bTransparencyEnabled)
            m_pBackground->drawTransparent(pContext, size, m_offset);
        else
            m_pBackground->draw(pContext, size, m_offset);
    }
    drawHandle(pContext);
    setDirty(false);
}

void CKnob::drawHandle(CDrawContext* pContext)
{
    CPoint where;
    valueToPoint(where);
    // Draws from the value point to the centre, first in the shadow colour one pixel left, then in
    // the handle colour at the nominal x and one pixel up.
    CPoint origin(size.width() / 2, size.height() / 2);
    where.offset(size.left - 1, size.top);
    origin.offset(size.left - 1, size.top);
    pContext->setFrameColor(m_colorShadowHandle);
    pContext->moveTo(where);
    pContext->lineTo(origin);
    where.offset(1, -1);
    origin.offset(1, -1);
    pContext->setFrameColor(m_colorHandle);
    pContext->moveTo(where);
    pContext->lineTo(origin);
}

void CKnob::mouse(CDrawContext* pContext, CPoint& where, int32_t buttons)
{
    buttons = Resolved(pContext, buttons);
    if (!(buttons & kLButton))
        return;
    // Any modifier with the left button goes to the listener first. If the listener accepts it,
    // the gesture ends with no edit bracket.
    if (m_pListener && (buttons & (kAlt | kShift | kControl | kApple)) &&
        m_pListener->controlModifierClicked(pContext, this, buttons))
        return;

    beginEdit();
    // The mode is read once per gesture, so changing it mid-drag has no effect.
    const bool bLinear = AEffGUIEditor::getKnobMode() == kLinearMode;
    // Half the value range; a jump larger than this in circular mode counts as crossing the gap.
    const float middle = (m_fMax - m_fMin) * 0.5f;
    float old = m_fValue;
    float entry = m_fValue;
    float range = (buttons & kShift) ? kLinearFineRange : kLinearRange;
    CPoint first = where;
    // (-1, -1) makes the first pass handle the press point.
    CPoint last(-1, -1);
    int32_t oldButtons = buttons;
    for (;;)
    {
        if (where != last)
        {
            last = where;
            const float before = m_fValue;
            if (bLinear)
            {
                // Any change of buttons restarts from here, not only a change of shift.
                if (buttons != oldButtons)
                {
                    // Shift pressed or let go: go on from here at the new speed.
                    range = (buttons & kShift) ? kLinearFineRange : kLinearRange;
                    entry = m_fValue;
                    first = where;
                    oldButtons = buttons;
                }
                // Moving up and moving right both raise the value. For a range of 0..1 at 200 px,
                // dragging 50 px up adds 0.25.
                const float diff = static_cast<float>((first.v - where.v) + (where.h - first.h));
                m_fValue = entry + diff * (m_fMax - m_fMin) / range;
                bounceValue();
            }
            else
            {
                CPoint local = where;
                local.offset(-size.left, -size.top);
                m_fValue = valueFromPoint(local);
                // No jump across the gap between the ends.
                if (old - m_fValue > middle)
                    m_fValue = m_fMax;
                else if (m_fValue - old > middle)
                    m_fValue = m_fMin;
                else
                    old = m_fValue;
            }
            // The listener hears and the view redraws only on a real change. The drawing view is
            // set so the drawn items belong to the knob.
            if (m_fValue != before)
            {
                if (m_pListener)
                    m_pListener->valueChanged(pContext, this);
                pContext->setDrawingView(this);
                draw(pContext);
            }
        }
        // The location is polled only while the left button stays down.
        buttons = pContext->getMouseButtons();
        if (!(buttons & kLButton))
            break;
        pContext->getMouseLocation(where);
    }
    endEdit();
}

// ---- CAnimKnob -----------------------------------------------------------------------------

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* pListener, int32_t tag, int32_t subPixmaps,
                     int32_t heightOfOneImage, CBitmap* pBackground, const CPoint& offset)
    : CKnob(size, pListener, tag, pBackground, nullptr, offset),
      m_lSubPixmaps(std::max<int32_t>(subPixmaps, 1)),
      m_lHeightOfOneImage(heightOfOneImage)
{
}

void CAnimKnob::draw(CDrawContext* pContext)
{
    if (m_pBackground)
    {
        // Equal min and max give frame 0.
        const float t = m_fMax > m_fMin ? (m_fValue - m_fMin) / (m_fMax - m_fMin) : 0.0f;
        // For 11 images and t 0.34: 0.34·10 + 0.5 = 3.9, so frame 3 is shown at m_offset.v + 3 ·
        // height. The clamp holds values outside the range to the first or last image.
        const int32_t frame = std::clamp(static_cast<int32_t>(t * static_cast<float>(m_lSubPixmaps - 1) + 0.5f), 0,
                                         m_lSubPixmaps - 1);
        const CPoint where(m_offset.h, m_offset.v + frame * m_lHeightOfOneImage);
        if (m_bTransparencyEnabled)
            m_pBackground->drawTransparent(pContext, size, where);
        else
            m_pBackground->draw(pContext, size, where);
    }
    setDirty(false);
}

// ---- CKickButton ---------------------------------------------------------------------------

CKickButton::CKickButton(const CRect& size, CControlListener* pListener, int32_t tag, int32_t heightOfOneImage,
                         CBitmap* pBackground, const CPoint& offset)
    : CControl(size, pListener, tag, pBackground), m_lHeightOfOneImage(heightOfOneImage), m_offset(offset)
{
}

void CKickButton::draw(CDrawContext* pContext)
{
    if (m_pBackground)
    {
        // Two images are stacked; a value above 0.5 shows the lower one.
        const CPoint where(m_offset.h, m_offset.v + (m_fValue > 0.5f ? m_lHeightOfOneImage : 0));
        if (m_bTransparencyEnabled)
            m_pBackground->drawTransparent(pContext, size, where);
        else
            m_pBackground->draw(pContext, size, where);
    }
    setDirty(false);
}

void CKickButton::mouse(CDrawContext* pContext, CPoint& where, int32_t buttons)
{
    buttons = Resolved(pContext, buttons);
    if (!(buttons & kLButton))
        return;
    // Pressed: 1.0. Dragging in and out only shows; the release sends one 0.0.
    m_fValue = m_fMax;
    if (m_pListener)
        m_pListener->valueChanged(pContext, this);
    pContext->setDrawingView(this);
    draw(pContext);
    // Only the location is polled while the button is held; the value stays at max until release.
    while (pContext->getMouseButtons() & kLButton)
        pContext->getMouseLocation(where);
    m_fValue = m_fMin;
    if (m_pListener)
        m_pListener->valueChanged(pContext, this);
    pContext->setDrawingView(this);
    draw(pContext);
}

// ---- COptionMenu ---------------------------------------------------------------------------

COptionMenu::COptionMenu(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground,
                         CBitmap* pBgWhenClick, int32_t style)
    : CParamDisplay(size, pBackground, style), m_pBgWhenClick(nullptr)
{
    // CParamDisplay passes a null listener and tag 0 to CControl, so both are set here.
    setListener(pListener);
    setTag(tag);
    Replace(m_pBgWhenClick, pBgWhenClick);
}

COptionMenu::~COptionMenu() { Replace(m_pBgWhenClick, nullptr); }

void COptionMenu::draw(CDrawContext* pContext)
{
    // With no current entry, a negative index, the background is drawn without text.
    drawText(pContext, m_lCurrent >= 0 ? m_Entries[static_cast<size_t>(m_lCurrent)].c_str() : nullptr);
    setDirty(false);
}

void COptionMenu::mouse(CDrawContext* pContext, CPoint&, int32_t buttons)
{
    buttons = Resolved(pContext, buttons);
    m_lLastButton = buttons;
    // The buttons are kept in m_lLastButton even when they do not open the menu. The left button,
    // the right button or kApple opens it.
    if (!(buttons & (kLButton | kRButton | kApple)))
        return;
    beginEdit();
    takeFocus(pContext);
    endEdit();
}

bool COptionMenu::addEntry(const char* pszText, int32_t index)
{
    if (!pszText)
        return false;
    // An index out of range, -1 included, appends; otherwise the entry is inserted before index.
    if (index < 0 || index >= getNbEntries())
        m_Entries.emplace_back(pszText);
    else
        m_Entries.insert(m_Entries.begin() + index, pszText);
    return true;
}

const char* COptionMenu::getEntry(int32_t index) const
{
    return index >= 0 && index < getNbEntries() ? m_Entries[static_cast<size_t>(index)].c_str() : nullptr;
}

bool COptionMenu::setCurrent(int32_t index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    m_lCurrent = index;
    // The value mirrors the index as a float. An out-of-range index is refused and leaves both
    // unchanged.
    m_fValue = static_cast<float>(index);
    return true;
}

void COptionMenu::takeFocus(CDrawContext* pContext)
{
    const int32_t index = vtgui::ChooseMenuEntry(m_Entries, m_lCurrent);
    // An answer of -1, one out of range, or a "-" separator entry changes nothing and tells no
    // listener.
    if (index < 0 || index >= getNbEntries() || m_Entries[static_cast<size_t>(index)] == "-")
        return;
    setCurrent(index);
    if (m_pListener)
        m_pListener->valueChanged(pContext, this);
}

// ---- CFrame --------------------------------------------------------------------------------

CFrame::CFrame(const CRect& size, void* pSystemWindow, AEffGUIEditor* pEditor)
    : CView(size), m_pSystemWindow(pSystemWindow), m_pEditor(pEditor)
{
    // Registers the frame so the host can find it through inWindow.
    Frames().push_back(this);
}

CFrame::~CFrame()
{
    // Deletes the views before the frame leaves the registry.
    removeAll();
    auto& frames = Frames();
    frames.erase(std::remove(frames.begin(), frames.end(), this), frames.end());
}

void CFrame::draw(CDrawContext* pContext) { drawRect(pContext, CRect(0, 0, size.width(), size.height())); }

void CFrame::drawRect(CDrawContext* pContext, const CRect& update)
{
    if (!pContext)
        return;
    const CRect whole(0, 0, size.width(), size.height());
    // Clips the update to the frame's own (0, 0, w, h). For a 400x300 frame, an update of (350,
    // -10, 500, 50) becomes (350, 0, 400, 50).
    const CRect area(std::max(update.left, whole.left), std::max(update.top, whole.top),
                     std::min(update.right, whole.right), std::min(update.bottom, whole.bottom));
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // Tells the context when the update covers the whole frame.
    if (area == whole)
        pContext->setFullDrawing();
    pContext->setDrawingView(this);
    pContext->setFillColor(m_backgroundColor);
    pContext->fillRect(area);
    // Views are drawn in the order they were added, so later ones lie on top. Views outside the
    // area are skipped.
    for (CView* pView : m_Views)
    {
        if (!pView->getViewSize().rectOverlap(area))
            continue;
        pContext->setDrawingView(pView);
        pView->draw(pContext);
        pView->setDirty(false);
    }
    pContext->setDrawingView(nullptr);
}

void CFrame::mouse(CDrawContext* pContext, CPoint& where, int32_t buttons)
{
    if (!pContext)
        return;
    // With -1, where becomes the context's mouse location and the buttons are read from the
    // context. Otherwise the given buttons are used as they are.
    if (buttons == -1)
    {
        pContext->setMouseLocation(where);
        buttons = pContext->getMouseButtons();
    }
    // Searches from the last view added, so the topmost enabled view under the point gets the
    // event, and no other view does.
    for (auto it = m_Views.rbegin(); it != m_Views.rend(); ++it)
        if ((*it)->getMouseEnabled() && (*it)->getViewSize().pointInside(where))
        {
            (*it)->mouse(pContext, where, buttons);
            return;
        }
}

void CFrame::idle()
{
    // Redraws each dirty view over what is there, with no background fill, in a new context for
    // the window.
    CDrawContext context(this, nullptr, m_pSystemWindow);
    for (CView* pView : m_Views)
        if (pView->isDirty())
        {
            context.setDrawingView(pView);
            pView->draw(&context);
            pView->setDirty(false);
        }
}

bool CFrame::addView(CView* pView)
{
    // Null and duplicate views are refused. A view that is accepted is deleted by removeAll.
    if (!pView || std::find(m_Views.begin(), m_Views.end(), pView) != m_Views.end())
        return false;
    m_Views.push_back(pView);
    pView->setFrame(this);
    return true;
}

void CFrame::removeAll()
{
    std::vector<CView*> views;
    // The list is swapped out first, so m_Views is already empty while the views are destroyed.
    views.swap(m_Views);
    for (CView* pView : views)
        delete pView;
}

CView* CFrame::getView(int32_t index) const
{
    return index >= 0 && index < getNbViews() ? m_Views[static_cast<size_t>(index)] : nullptr;
}

void CFrame::beginEdit(int32_t index)
{
    // The index is the control's tag; a frame without an editor sends nothing.
    if (m_pEditor)
        m_pEditor->beginEdit(index);
}

void CFrame::endEdit(int32_t index)
{
    if (m_pEditor)
        m_pEditor->endEdit(index);
}

void CFrame::takeDrawing(std::vector<CDrawItem>&& items, bool bFull)
{
    // A full drawing starts the record afresh. After that, the first item of each run of items
    // from one view removes everything that view drew before, and the rest of the run is appended.
    // An item of the frame itself (view null or this) removes only earlier items of the same kind
    // and rect.
    if (bFull)
        m_Contents.clear();
    // A view drawn again replaces what it drew before, so the record holds one drawing of each view
    // however often it is redrawn; the frame's own areas are replaced only by the same area.
    const CView* pRun = nullptr;
    bool bFirst = true;
    for (CDrawItem& item : items)
    {
        const bool bOwn = !item.view || item.view == this;
        if (bOwn || bFirst || item.view != pRun)
            m_Contents.erase(std::remove_if(m_Contents.begin(), m_Contents.end(),
                                            [&](const CDrawItem& old) {
                                                return old.view == item.view &&
                                                       (!bOwn || (old.kind == item.kind && old.rect == item.rect));
                                            }),
                             m_Contents.end());
        pRun = item.view;
        bFirst = false;
        m_Contents.push_back(std::move(item));
    }
}

CFrame* CFrame::inWindow(void* pWindow)
{
    const auto& frames = Frames();
    // Searches newest first, so when two frames share a window the later one wins.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if ((*it)->getSystemWindow() == pWindow)
            return *it;
    return nullptr;
}

// ---- AEffGUIEditor -------------------------------------------------------------------------

int32_t AEffGUIEditor::knobMode = kCircularMode;

AEffGUIEditor::AEffGUIEditor(AudioEffect* pEffect) : AEffEditor(pEffect), rect{0, 0, 0, 0}, frame(nullptr)
{
    // Registers this editor with the effect.
    if (pEffect)
        pEffect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor()
{
    // Deleting the frame also deletes the views it owns.
    delete frame;
    frame = nullptr;
}

bool AEffGUIEditor::getRect(ERect** ppRect)
{
    if (!ppRect)
        return false;
    *ppRect = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr)
{
    // Only stores the window; open creates no frame.
    systemWindow = ptr;
    return true;
}

void AEffGUIEditor::idle()
{
    if (frame)
        frame->idle();
}

void AEffGUIEditor::draw(ERect* pRect)
{
    if (!frame)
        return;
    const CRect whole(0, 0, frame->getViewSize().width(), frame->getViewSize().height());
    // A null rect means the whole frame. drawRect clips any other rect to the frame.
    const CRect update = pRect ? CRect(pRect->left, pRect->top, pRect->right, pRect->bottom) : whole;
    CDrawContext context(frame, nullptr, systemWindow);
    frame->drawRect(&context, update);
}

void AEffGUIEditor::beginEdit(int32_t index)
{
    // Only an AudioEffectX receives edit notifications; any other effect gets none.
    if (auto* pEffect = dynamic_cast<AudioEffectX*>(effect))
        pEffect->beginEdit(index);
}

void AEffGUIEditor::endEdit(int32_t index)
{
    if (auto* pEffect = dynamic_cast<AudioEffectX*>(effect))
        pEffect->endEdit(index);
}
