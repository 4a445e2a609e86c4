/*
 * Implements the effect's editor and its controls. The constructor reads the effect's name and
 * parameter count, sizes the editor and sets the shared background colour. open calls Build, which
 * fills a new frame with the title, the Help and Info buttons, an optional preset menu and, for
 * each shown parameter, a film-strip knob, a value display and one or two name labels, keeping
 * pointers to them in the member vectors. close deletes the frame and nulls those pointers.
 * Controls report back through valueChanged, which forwards parameter values to the effect (and,
 * in the bundle build, to the process) and dispatches the menu and buttons; setParameter pushes
 * the effect's values back into the knobs and displays.
 */
#include "VST/PakCentral/GUIEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Effects/catalogue.h"

#ifndef VT_GUIEDIT_CENTRAL
#include "Services/IProductServices.h"
#include "Platform/Carbon/Processes.h"
#include "Platform/Dyld/dyld.h"
#include "Platform/LaunchServices/LaunchServices.h"
#endif

// One colour shared by every editor: each CGUIEditor constructor overwrites it for its build, and
// Build and Background read whatever the last constructor stored.
CColor kBackgroundColor = {166, 166, 166, 255};

// Expanded from the table, not read from it at run time: the central module's build links no
// catalogue.
const char* const s_szTopicNames[] = {
#define VT_EFFECT(cls, source, name, ...) name,
#include "Effects/catalogue.def"
#undef VT_EFFECT
    nullptr,
};

namespace
{

// Cut from the front of the effect's name when it becomes the title.
constexpr const char* kTitlePrefix = "Vantrel ";
constexpr size_t kNameChars = 64;
// The preset menu takes at most this many entries; it also stops at the first index the effect
// refuses.
constexpr int32_t kMaxPresets = 10;
// Any of these bits makes a click go first to the listener's controlModifierClicked.
constexpr int32_t kModifiers = kShift | kControl | kAlt | kApple;  // 0x78
// Buttons that open the preset menu's pop-up.
constexpr int32_t kPopUpButtons = kLButton | kRButton | kApple;    // 0x45

// Rows of a column, in frame coordinates.
constexpr int32_t kKnobTop = 31;
// The value display sits under the knob, from 83 to 98.
constexpr int32_t kDisplayTop = 83, kDisplayBottom = 98;
// The two rows of a parameter's name, 100 to 112 and 112 to 124; GetParameterAt counts 31 up to
// 124 as inside a column.
constexpr int32_t kNameTop = 100, kNameMiddle = 112, kNameBottom = 124;

#ifndef VT_GUIEDIT_CENTRAL
// Appended to the executable's folder, so the helper is looked for beside the module.
constexpr const char* kHelperApp = "/VTInfoHelper.app";
constexpr size_t kHelperPathBytes = 1024;
#endif

// One help ID per catalogue row, in the same order as s_szTopicNames, so the index found by name
// selects the ID.
const int32_t s_alTopicHelpIDs[] = {
#define VT_EFFECT(cls, source, name, id, children, unitEntry, unitSubtype, vst, audioSuite, creator, help, ...) help,
#include "Effects/catalogue.def"
#undef VT_EFFECT
};

// The help ID of an effect name: its row's, found by the name.
int32_t HelpIDOf(const char* pszName)
{
    // Linear search up to the null that ends the names.
    for (int32_t i = 0; s_szTopicNames[i]; ++i)
        if (std::strcmp(s_szTopicNames[i], pszName) == 0)
            return s_alTopicHelpIDs[i];
    // Any name not in the catalogue, including the empty name read when the effect is not an
    // AudioEffectX.
    return kVTHelpIDUnknownEffect;
}

// "62 Hz" is "62" over "Hz": the name breaks at its last space, never at its first character.
void SplitName(const char* pszName, std::string* pFirst, std::string* pSecond, bool* pbSplit)
{
    const size_t n = std::strlen(pszName);
    // Scans backward from the last character down to index 1, so the last space wins. For "62 Hz"
    // (n = 5), i takes 4, 3, 2 and stops at the space: "62" and "Hz". "Low Shelf Gain" gives "Low
    // Shelf" and "Gain". A trailing space still splits, with an empty second part.
    for (size_t i = n; i-- > 1;)
        if (pszName[i] == ' ')
        {
            pFirst->assign(pszName, i);
            pSecond->assign(pszName + i + 1);
            *pbSplit = true;
            return;
        }
    // No space after the first character: the whole name is the first part, and the second is left
    // as it was.
    pFirst->assign(pszName);
    *pbSplit = false;
}

// The caller owns the bitmap made here and calls forget once the views that use it exist.
CBitmap* NewBitmap(int32_t id)
{
    auto* p = new CBitmap(id);
    p->setNoAlpha(false);
    return p;
}

// Background and frame share the colour, so the label's rectangle is invisible against the frame.
void Background(CParamDisplay* p)
{
    p->setBackColor(kBackgroundColor);
    p->setFrameColor(kBackgroundColor);
}

}

// ---- CFullParamDisplay -----------------------------------------------------------------------

CFullParamDisplay::CFullParamDisplay(const CRect& size, CBitmap* pBackground, int32_t style, AudioEffect* pEffect,
                                     int32_t index)
    : CParamDisplay(size, pBackground, style), m_pEffect(pEffect), m_lFontSize(0)
{
    // Defaults only; Build sets the font and colours again after construction.
    setBackOffset(CPoint(0, 0));
    setFont(kNormalFont);
    setTxtFace(kNormalFace);
    setFontColor(kWhiteCColor);
    setBackColor(kBlackCColor);
    setFrameColor(kBlackCColor);
    setShadowColor(kRedCColor);
    setTextTransparency(true);
    // The tag is the parameter index that draw asks the effect about.
    setTag(index);
    // With kNoDrawStyle the display starts clean and is not drawn until something marks it dirty.
    if (style & kNoDrawStyle)
        setDirty(false);
}

CFullParamDisplay::~CFullParamDisplay() {}

void CFullParamDisplay::draw(CDrawContext* pContext)
{
    char szText[256] = {};
    if (m_pEffect)
    {
        char szDisplay[100] = {};
        char szLabel[100] = {};
        m_pEffect->getParameterDisplay(getTag(), szDisplay);
        m_pEffect->getParameterLabel(getTag(), szLabel);
        // Both buffers are cut at their last byte, so a text the effect leaves unterminated still
        // ends; "440.00" and "Hz" print as "440.00 Hz".
        szDisplay[sizeof szDisplay - 1] = szLabel[sizeof szLabel - 1] = '\0';
        std::snprintf(szText, sizeof szText, "%s %s", szDisplay, szLabel);
    }
    else
        std::snprintf(szText, sizeof szText, "%2.2f", static_cast<double>(getValue()));
    // Without an effect the raw value is shown with two decimals: 0.5 prints as "0.50".
    drawText(pContext, szText);
    setDirty(false);
}

// ---- CMyOptionMenu ---------------------------------------------------------------------------

CMyOptionMenu::CMyOptionMenu(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground,
                             CBitmap* pBgWhenClick, int32_t style)
    : COptionMenu(size, pListener, tag, pBackground, pBgWhenClick, style)
{
}

CMyOptionMenu::~CMyOptionMenu() {}

void CMyOptionMenu::draw(CDrawContext* pContext)
{
    drawText(pContext, nullptr);
    setDirty(false);
}

void CMyOptionMenu::mouse(CDrawContext* pContext, CPoint&, int32_t buttons)
{
    // Without a frame or a context the click is ignored.
    if (!getMouseEnabled() || !getFrame() || !pContext)
        return;
    // -1 has every bit set: the state the context reports is the one that counts.
    if (buttons == -1)
        buttons = pContext->getMouseButtons();
    // Recorded before any early return, so the listener and the pop-up see this click's buttons.
    m_lLastButton = buttons;
    // A listener that claims the modifier click keeps the pop-up closed.
    if (m_pListener && (buttons & kModifiers) && m_pListener->controlModifierClicked(pContext, this, buttons))
        return;
    // A button outside the left, right and apple bits, with no modifier claimed, does nothing.
    if (!(buttons & kPopUpButtons))
        return;
    // takeFocus is bracketed by beginEdit and endEdit, so the menu's edit is reported around it.
    beginEdit();
    takeFocus(pContext);
    endEdit();
}

// ---- CMyKnob ---------------------------------------------------------------------------------

CMyKnob::CMyKnob(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground, CBitmap* pHandle,
                 const CPoint& offset, int32_t inset, int32_t inset2)
    : CKnob(size, pListener, tag, pBackground, pHandle, offset), m_lInset2(inset2)
{
    // The base class keeps the first inset; m_lInset2 holds the second.
    setInsetValue(inset);
}

CMyKnob::~CMyKnob() {}

void CMyKnob::valueToPoint(CPoint& point, int32_t inset) const
{
    const float r = static_cast<float>(getRadius());
    // The value's angle in radians. A value equal to the angle offset gives 0, pointing right:
    // with radius 20 and inset 5 the point is (35, 20); a quarter turn gives (20, 5), since v
    // subtracts the sine because screen y grows downward.
    const float a = (getValue() - getAngleOffset()) / getAngleScale();
    const float d = static_cast<float>(inset);
    // Adding 0.5 before truncation rounds to the nearest pixel for the non-negative coordinates
    // this produces.
    point.h = static_cast<int32_t>(r + std::cos(a) * (r - d) + 0.5f);
    point.v = static_cast<int32_t>(r - std::sin(a) * (r - d) + 0.5f);
}

void CMyKnob::drawHandle(CDrawContext* pContext)
{
    CPoint p1, p2;
    valueToPoint(p1, getInsetValue());
    // p1 is the inner end of the handle line, p2 the outer end and the bitmap's centre.
    valueToPoint(p2, m_lInset2);
    if (CBitmap* pHandle = getHandleBitmap())
    {
        const int32_t w = pHandle->getWidth(), h = pHandle->getHeight();
        // The bitmap is centred on p2: an 8-pixel-wide handle at p2.h = 35 spans size.left + 31 to
        // size.left + 39.
        const CRect r(size.left + p2.h - w / 2, size.top + p2.v - h / 2, size.left + p2.h - w / 2 + w,
                      size.top + p2.v - h / 2 + h);
        pHandle->drawTransparent(pContext, r);
        return;
    }
    // The line is drawn twice: first in the shadow colour shifted one pixel left, then in the
    // handle colour one pixel right and up, so the shadow shows below and to the left.
    p1.offset(size.left - 1, size.top);
    p2.offset(size.left - 1, size.top);
    pContext->setFrameColor(getColorShadowHandle());
    pContext->moveTo(p1);
    pContext->lineTo(p2);
    p1.offset(1, -1);
    p2.offset(1, -1);
    pContext->setFrameColor(getColorHandle());
    pContext->moveTo(p1);
    pContext->lineTo(p2);
}

#ifdef VT_GUIEDIT_CENTRAL
// ---- CLabel ----------------------------------------------------------------------------------

CLabel::CLabel(CRect& size, char* pszText, int32_t tag, CControlListener* pListener)
    : CTextLabel(size, pszText, nullptr, 0)
{
    // The base constructor takes no listener or tag, so both are set here.
    setListener(pListener);
    setTag(tag);
}

void CLabel::mouse(CDrawContext* pContext, CPoint&, int32_t buttons)
{
    if (!getMouseEnabled())
        return;
    // Without a context the buttons count as 0: no toggle and no notification.
    if (buttons == -1)
        buttons = pContext ? pContext->getMouseButtons() : 0;
    if (buttons & kLButton)
    {
        // A left click with a modifier is offered to the listener first; a claimed click leaves
        // the value unchanged.
        const bool bClaimed = m_pListener && (buttons & kModifiers) &&
                              m_pListener->controlModifierClicked(pContext, this, buttons);
        if (!bClaimed)
            setValue(static_cast<int32_t>(getValue()) == 0 ? 1.0f : 0.0f);
    }
    // The listener hears of the click once the value is what the click made it.
    if (buttons != 0 && m_pListener)
        m_pListener->valueChanged(pContext, this);
}

bool CLabel::onDrop(void** ppItems, int32_t count, int32_t, CPoint& where)
{
    if (count > 0)
    {
        // A null list or first item shows as empty text.
        const char* pszFirst = ppItems && ppItems[0] ? static_cast<const char*>(ppItems[0]) : "";
        char szText[256];
        // Two items, the first "a.wav", dropped at h = 130 on a label whose left is 100 show "2 :
        // a.wav at 30".
        std::snprintf(szText, sizeof szText, "%d : %s at %d", static_cast<int>(count), pszFirst,
                      static_cast<int>(where.h - size.left));
        setText(szText);
    }
    // Accepted even with no items, in which case the text stays as it was.
    return true;
}
#endif

// ---- CGUIEditor ------------------------------------------------------------------------------

#ifdef VT_GUIEDIT_CENTRAL
CGUIEditor::CGUIEditor(IPlugCentral* pParent, AudioEffect* pEffect, bool, HOST host)
    : AEffGUIEditor(pEffect), m_pParent(pParent), m_host(host)
#else
CGUIEditor::CGUIEditor(AudioEffect* pEffect, bool, INoUIProcess* pProcess)
    : AEffGUIEditor(pEffect), m_pProcess(pProcess)
#endif
{
    // Null when the effect is not an AudioEffectX; the name then stays empty and the preset menu
    // gets no entries.
    m_pEffectX = dynamic_cast<AudioEffectX*>(pEffect);
#ifdef VT_GUIEDIT_CENTRAL
    kBackgroundColor = {235, 235, 245, 255};
    // Without a central object the editor detaches itself from the effect, and open refuses it.
    if (!m_pParent && effect && effect->getEditor() == this)
        effect->setEditor(nullptr);
#else
    kBackgroundColor = {166, 166, 166, 255};
#endif
    // Always set here; Build reads it to decide whether to make the menu.
    m_bHasPresetMenu = true;

    char szName[kNameChars] = {};
    ReadEffectName(szName, sizeof szName);
    // Fixed at construction from the effect's name.
    m_lHelpID = HelpIDOf(szName);

    m_lParamCount = effect ? effect->getNumParams() : 0;
    // With 14 parameters 10 are shown, while m_lParamCount stays 14 for preset changes.
    m_lShown = std::min(m_lParamCount, kVTEditorMaxParameters);
    // Sized once to the shown count: Build fills them, close nulls them, and every index is
    // checked against m_lShown before use.
    m_NameLabels.assign(static_cast<size_t>(m_lShown), nullptr);
    m_NameLabels2.assign(static_cast<size_t>(m_lShown), nullptr);
    m_Knobs.assign(static_cast<size_t>(m_lShown), nullptr);
    m_Displays.assign(static_cast<size_t>(m_lShown), nullptr);

    rect.top = 0;
    rect.left = 0;
    // At least three columns of 68 pixels: 2 parameters give 204, 10 give 680.
    rect.right = static_cast<int16_t>(kVTEditorColumnWidth * std::max(kVTEditorMinColumns, m_lShown));
    // The rectangle starts at 0; Build places the frame lower by kVTEditorFrameTop.
    rect.bottom = kVTEditorHeight;
}

CGUIEditor::~CGUIEditor()
{
    // The frame is deleted before the effect's pointer is cleared.
    close();
    // The effect must not reach an editor that is gone.
    if (effect && effect->getEditor() == this)
        effect->setEditor(nullptr);
}

void CGUIEditor::ReadEffectName(char* pszName, size_t cb)
{
    if (m_pEffectX)
        m_pEffectX->getEffectName(pszName);
    // cb must be at least 1; the last byte is forced to 0 so a name filling the buffer still ends.
    pszName[cb - 1] = '\0';
}

bool CGUIEditor::open(void* pWindow)
{
#ifdef VT_GUIEDIT_CENTRAL
    if (!m_pParent)
        return false;
#endif
    // An editor with a frame is not rebuilt.
    if (frame)
        return true;
#ifdef VT_GUIEDIT_CENTRAL
    // The central build keeps the window itself; the bundle build lets the base class take it.
    systemWindow = pWindow;
#else
    AEffGUIEditor::open(pWindow);
#endif
    Build();
    return true;
}

void CGUIEditor::Build()
{
    CBitmap* pKnob = NewBitmap(kVTBitmapKnob);
    CBitmap* pHelp = NewBitmap(kVTBitmapHelp);
    CBitmap* pInfo = NewBitmap(kVTBitmapInfo);
    CBitmap* pDisplay = NewBitmap(kVTBitmapDisplay);
    // The film strip stacks the 45 frames vertically, so a 1800-pixel strip gives frames 40 high.
    const int32_t lKnobFrame = pKnob->getHeight() / kVTKnobFrames;

    // Only the frame sits below the host's own controls; the editor's rectangle stays its size.
    const int32_t W = rect.right - rect.left;
    // The frame owns the views added to it; close deletes them by deleting the frame.
    frame = new CFrame(CRect(0, kVTEditorFrameTop, W, kVTEditorFrameTop + kVTEditorHeight), systemWindow, this);
    frame->setBackgroundColor(kBackgroundColor);

    char szName[kNameChars] = {};
    ReadEffectName(szName, sizeof szName);
    const size_t cbPrefix = std::strlen(kTitlePrefix);
    // "Vantrel Echo" shows as "Echo"; a name without the prefix shows whole.
    const char* pszTitle = std::strncmp(szName, kTitlePrefix, cbPrefix) == 0 ? szName + cbPrefix : szName;
    m_pTitle = new CTextLabel(CRect(6, 2, W - 71, 28), pszTitle, nullptr, 0);
    m_pTitle->setTxtFace(kBoldFace);
    m_pTitle->setFont(kNormalFontBig);
    m_pTitle->setFontColor(kBlackCColor);
    Background(m_pTitle);
    m_pTitle->setHoriAlign(kLeftText);
    frame->addView(m_pTitle);

    const auto button = [&](int32_t tag, CBitmap* pBitmap, int32_t left) {
        // The button bitmap stacks two states, so the control is half its height and that half is
        // each state's offset.
        const int32_t h = pBitmap->getHeight() / 2;
        auto* p = new CKickButton(CRect(left, kVTButtonTop, left + pBitmap->getWidth(), kVTButtonTop + h), this, tag,
                                  h, pBitmap, CPoint(0, 0));
        frame->addView(p);
        return p;
    };
    // Right to left along the top: menu at W - 31, Help at W - 56, Info at W - 81; for W = 204
    // that is 173, 148 and 123.
    m_pHelp = button(kVTTagHelp, pHelp, W - 56);
    m_pInfo = button(kVTTagInfo, pInfo, W - 81);

    if (m_bHasPresetMenu)
    {
        CBitmap* pMenu = NewBitmap(kVTBitmapMenu);
        CBitmap* pMenuClicked = NewBitmap(kVTBitmapMenuClicked);
        m_pMenu = new CMyOptionMenu(CRect(W - 31, kVTButtonTop, W - 31 + pMenu->getWidth(),
                                          kVTButtonTop + pMenu->getHeight()),
                                    this, kVTTagMenu, pMenu, pMenuClicked, 0);
        m_pMenu->setFont(kNormalFont);
        m_pMenu->setFontColor(kWhiteCColor);
        m_pMenu->setBackColor(kRedCColor);
        m_pMenu->setFrameColor(kWhiteCColor);
        m_pMenu->setHoriAlign(kLeftText);
        for (int32_t i = 0; i < kMaxPresets && m_pEffectX; ++i)
        {
            char szPreset[kNameChars] = {};
            // Names from category 0, indexes 0 to 9, stopping at the first the effect refuses.
            if (!m_pEffectX->getProgramNameIndexed(0, i, szPreset))
                break;
            szPreset[sizeof szPreset - 1] = '\0';
            // -1 appends the entry at the end.
            m_pMenu->addEntry(szPreset, -1);
        }
        frame->addView(m_pMenu);
        // Build's own references go; the menu took the bitmaps when it was built.
        pMenu->forget();
        pMenuClicked->forget();
    }

    const int32_t w = pKnob->getWidth();
    for (int32_t i = 0; i < m_lShown; ++i)
    {
        const size_t n = static_cast<size_t>(i);
        // Each column is 68 pixels; the knob is centred at x0 + 34, so column 2 with a 40-pixel
        // knob spans 150 to 190.
        const int32_t x0 = kVTEditorColumnWidth * i;
        // One reading of the effect feeds both the knob and the display.
        const float v = effect->getParameter(i);

        // The knob's tag is the parameter index, which valueChanged treats as a parameter for any
        // tag below m_lShown.
        auto* pKnobView = new CAnimKnob(CRect(x0 + 34 - w / 2, kKnobTop, x0 + 34 - w / 2 + w, kKnobTop + lKnobFrame),
                                        this, i, kVTKnobFrames, lKnobFrame, pKnob, CPoint(0, 0));
        pKnobView->setValue(v);
        frame->addView(m_Knobs[n] = pKnobView);

        // 48 pixels wide in the display row; given the effect, it draws the effect's own text, not
        // its value.
        auto* pDisplayView = new CFullParamDisplay(CRect(x0 + 10, kDisplayTop, x0 + 58, kDisplayBottom), pDisplay,
                                                   k3DIn, effect, i);
        pDisplayView->setFont(kNormalFontSmall);
        pDisplayView->setFontColor(kBlackCColor);
        pDisplayView->setBackColor(kWhiteCColor);
        pDisplayView->setFrameColor(kGreyCColor);
        pDisplayView->setValue(v);
        frame->addView(m_Displays[n] = pDisplayView);

        char szParam[kNameChars] = {};
        effect->getParameterName(i, szParam);
        szParam[sizeof szParam - 1] = '\0';
        std::string first, second;
        bool bSplit = false;
        SplitName(szParam, &first, &second, &bSplit);
        const auto name = [&](int32_t top, int32_t bottom, const std::string& text) {
            auto* p = new CTextLabel(CRect(x0, top, x0 + kVTEditorColumnWidth, bottom), text.c_str(), nullptr, 0);
            p->setFont(kNormalFontSmaller);
            p->setFontColor(kBlackCColor);
            Background(p);
            frame->addView(p);
            return p;
        };
        // The first line always exists; the second label is made only for a split name, so
        // m_NameLabels2 may hold nulls.
        m_NameLabels[n] = name(kNameTop, kNameMiddle, first);
        if (bSplit)
            m_NameLabels2[n] = name(kNameMiddle, kNameBottom, second);
    }
    // Each view that uses these bitmaps was given them above, so Build drops its own references.
    pKnob->forget();
    pHelp->forget();
    pInfo->forget();
    pDisplay->forget();

#ifdef VT_GUIEDIT_CENTRAL
    // The central object supplies the stored drag preference.
    setKnobMode(m_pParent->IsDragVertical() ? kLinearMode : kCircularMode);
#else
    // The stored preference, not the services' copy of it: the Info window of the helper changes it
    // in another process.
    setKnobMode(GetLibProductServices()->ReadKnobsDragVertical() ? kLinearMode : kCircularMode);
#endif
}

void CGUIEditor::close()
{
    // Deleting the frame deletes its views; the pointers are then nulled so setParameter and
    // valueChanged never reach them, and a second call deletes nothing.
    delete frame;
    frame = nullptr;
    m_pTitle = nullptr;
    m_pMenu = nullptr;
    m_pHelp = m_pInfo = nullptr;
    std::fill(m_NameLabels.begin(), m_NameLabels.end(), nullptr);
    std::fill(m_NameLabels2.begin(), m_NameLabels2.end(), nullptr);
    std::fill(m_Knobs.begin(), m_Knobs.end(), nullptr);
    std::fill(m_Displays.begin(), m_Displays.end(), nullptr);
}

void CGUIEditor::setParameter(int32_t index, float)
{
    // Closed, negative or beyond the shown columns: nothing to show, e.g. index 12 of 14
    // parameters.
    if (!frame || index < 0 || index >= m_lShown)
        return;
    // The passed value is ignored; the effect's present value is shown.
    const float v = effect->getParameter(index);
    m_Knobs[static_cast<size_t>(index)]->setValue(v);
    m_Displays[static_cast<size_t>(index)]->setValue(v);
}

int32_t CGUIEditor::GetParameterAt(int32_t h, int32_t v) const
{
    // Coordinates are in the frame; the title row above 31 and anything from 124 down belong to no
    // column.
    if (h < 0 || v < kKnobTop || v >= kNameBottom)
        return -1;
    const int32_t column = h / kVTEditorColumnWidth;
    // h = 150 gives column 2; with 2 parameters in a three-column editor, h = 140 also falls in
    // column 2 and gives -1.
    return column < m_lShown ? column : -1;
}

void CGUIEditor::valueChanged(CDrawContext*, CControl* pControl)
{
    if (!pControl || !effect)
        return;
    const int32_t t = pControl->getTag();
    const float v = pControl->getValue();
    // Tags from 0 to m_lShown - 1 are knobs; the button and menu tags are above the 10 parameters
    // shown at most.
    if (t >= 0 && t < m_lShown)
    {
        effect->setParameterAutomated(t, v);
#ifndef VT_GUIEDIT_CENTRAL
        if (m_pProcess)
            m_pProcess->SetControlValue(t + kVTFirstParameterControl, NormalizedToControlValue(v));
#endif
        return;
    }
    switch (t)
    {
    case kVTTagMenu:
    {
        // The menu's entry index is the program number; with no menu, program 0.
        effect->setProgram(m_pMenu ? m_pMenu->getCurrent() : 0);
        // Every parameter, shown or not, so the host's controls follow the preset.
        for (int32_t i = 0; i < m_lParamCount; ++i)
        {
            const float fValue = effect->getParameter(i);
            effect->setParameterAutomated(i, fValue);
#ifndef VT_GUIEDIT_CENTRAL
            if (m_pProcess)
                m_pProcess->SetControlValue(i + kVTFirstParameterControl, NormalizedToControlValue(fValue));
#endif
            // Only shown parameters reach the controls; setParameter skips the rest.
            setParameter(i, 0.0f);
        }
        break;
    }
    case kVTTagInfo:
        // Only a value of 0 acts, so a button that reports its press and its release acts once.
        if (v != 0.0f)
            break;
#ifdef VT_GUIEDIT_CENTRAL
        m_pParent->InfoDialog(systemWindow);
#else
        // The array does not retain its values, which here are constant strings; LaunchHelperApp
        // releases the array.
        if (CFMutableArrayRef args = CFArrayCreateMutable(nullptr, 0, nullptr))
        {
            CFArrayAppendValue(args, CFSTR("--info"));
            CFArrayAppendValue(args, CFSTR("--showknoboption"));
            LaunchHelperApp(args);
        }
#endif
        break;
    case kVTTagHelp:
        if (v != 0.0f)
            break;
#ifdef VT_GUIEDIT_CENTRAL
        // The help ID read at construction, passed unsigned.
        m_pParent->OpenHelp(systemWindow, static_cast<unsigned int>(m_lHelpID));
#else
        ShowEffectHelp();
#endif
        break;
    default:
        break;
    }
}

#ifndef VT_GUIEDIT_CENTRAL
void CGUIEditor::beginEdit(int32_t index)
{
    if (m_pEffectX)
        m_pEffectX->beginEdit(index);
    // The effect hears of every index, the process only of shown parameters: the menu's tag
    // reaches the effect alone.
    if (m_pProcess && index >= 0 && index < m_lShown)
        m_pProcess->BeginControlEdit(index + kVTFirstParameterControl);
}

void CGUIEditor::endEdit(int32_t index)
{
    if (m_pEffectX)
        m_pEffectX->endEdit(index);
    if (m_pProcess && index >= 0 && index < m_lShown)
        m_pProcess->EndControlEdit(index + kVTFirstParameterControl);
}

// ---- the helper application ------------------------------------------------------------------

bool CGUIEditor::GetExecutableFolder(char* pszBuffer, int size)
{
    if (!pszBuffer || size <= 0)
        return false;
    // Emptied first, so every failing return leaves an empty string.
    pszBuffer[0] = '\0';
    const char* pszImage = VTDyldImageNameOf();
    if (!pszImage)
        return false;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(pszImage),
                                                           static_cast<CFIndex>(std::strlen(pszImage)), false);
    if (!url)
        return false;
    // The image's path without its last component, e.g. "/a/b/mod" gives "/a/b".
    CFURLRef folder = CFURLCreateCopyDeletingLastPathComponent(nullptr, url);
    CFRelease(url);
    if (!folder)
        return false;
    // Fails when the path with its terminator does not fit in size bytes.
    const bool bOK = CFURLGetFileSystemRepresentation(folder, true, reinterpret_cast<UInt8*>(pszBuffer), size);
    CFRelease(folder);
    return bOK;
}

void CGUIEditor::LaunchHelperApp(CFMutableArrayRef args)
{
    // The list goes on every path.
    struct CReleased
    {
        // Releases the caller's array on every return, the early ones included; the caller must
        // not release it too.
        CFMutableArrayRef args;
        ~CReleased()
        {
            if (args)
                CFRelease(args);
        }
    } released{args};

    char szPath[kHelperPathBytes] = {};
    // One byte short of the buffer; the check below makes sure the helper's name and terminator
    // still fit, so a 1010-byte folder returns.
    if (!GetExecutableFolder(szPath, static_cast<int>(kHelperPathBytes - 1)))
        return;
    if (std::strlen(szPath) + std::strlen(kHelperApp) + 1 > sizeof szPath)
        return;
    std::strcat(szPath, kHelperApp);
    std::printf("ASHost: launch helper %s\n", szPath);
    // Before the launch, so the helper's own lines come after this one.
    std::fflush(stdout);

    FSRef ref;
    OSStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(szPath), &ref, nullptr);
    if (err == noErr)
    {
        // A new instance on every launch, kept off the recent items, with the array as its
        // arguments.
        LSApplicationParameters params = {0, kLSLaunchNewInstance | kLSLaunchDontAddToRecents, &ref, nullptr, nullptr,
                                          args, nullptr};
        ProcessSerialNumber psn = {0, 0};
        err = LSOpenApplication(&params, &psn);
        // Whatever the launch gave: a failed one leaves the number empty, which brings nothing forward.
        SetFrontProcess(&psn);
    }
    // err is FSPathMakeRef's result when the path fails, otherwise LSOpenApplication's.
    std::printf("ASHost: launched err=%d\n", static_cast<int>(err));
    std::fflush(stdout);
}

void CGUIEditor::ShowEffectHelp()
{
    // The arguments are "--help --helpid <id>", without the ID when it cannot be formatted.
    CFMutableArrayRef args = CFArrayCreateMutable(nullptr, 0, nullptr);
    if (!args)
        return;
    CFStringRef id = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), static_cast<int>(m_lHelpID));
    CFArrayAppendValue(args, CFSTR("--help"));
    CFArrayAppendValue(args, CFSTR("--helpid"));
    if (id)
        CFArrayAppendValue(args, id);
    LaunchHelperApp(args);
    // The array does not retain the string, so it is released only after LaunchHelperApp is done
    // with the array.
    if (id)
        CFRelease(id);
}
#endif
