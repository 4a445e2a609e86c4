// The effect's editor window: a title, one column per parameter with a knob, a value display and a
// name of one or two lines, a preset menu, and Info and Help buttons. Built twice from this source:
// for the AudioSuite bundle, where the editor tells the process of every value it changes and the
// buttons start the helper application, and (VT_GUIEDIT_CENTRAL) for the central module, where the
// buttons ask the central object.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/VSTGUI/aeffguieditor.h"

#ifdef VT_GUIEDIT_CENTRAL
#include "VST/PakCentral/IPlugCentral.h"
// The host the plug-in runs in; stored, not read.
typedef int32_t HOST;
#else
#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"
#include "Platform/CoreFoundation/CoreFoundation.h"
#endif

// The editor shows the first ten parameters of an effect; one column of 68 pixels each, never fewer
// than three columns, 130 pixels high.
constexpr int32_t kVTEditorMaxParameters = 10;
constexpr int32_t kVTEditorColumnWidth = 68;
constexpr int32_t kVTEditorMinColumns = 3;
constexpr int32_t kVTEditorHeight = 130;
constexpr int32_t kVTKnobFrames = 45;

// The bitmaps, by resource ID ("bmp%05d.png" in the bundle's resources).
enum : int32_t
{
    kVTBitmapKnob = 114,        // film strip of 45 frames
    kVTBitmapHelp = 117,        // two states
    kVTBitmapMenu = 118,
    kVTBitmapMenuClicked = 119,
    kVTBitmapDisplay = 120,
    kVTBitmapInfo = 129         // two states
};

#ifdef VT_GUIEDIT_CENTRAL
enum : int32_t
{
    kVTTagInfo = 98,
    kVTTagMenu = 99,
    kVTTagHelp = 100
};
constexpr int32_t kVTEditorFrameTop = 0;
constexpr int32_t kVTButtonTop = 0;
#else
enum : int32_t
{
    kVTTagInfo = 100,
    kVTTagHelp = 101,
    kVTTagMenu = 102
};
// The host shows its own controls above the editor.
constexpr int32_t kVTEditorFrameTop = 80;
constexpr int32_t kVTButtonTop = -4;
#endif

// The display names of the catalogue's effects in its order, then null. An effect's help ID is its
// row's; other names have kVTHelpIDUnknownEffect (Effects/catalogue.h).
extern const char* const s_szTopicNames[];

// A parameter's value as the effect writes it, with its unit.
class CFullParamDisplay : public CParamDisplay
{
public:
    CFullParamDisplay(const CRect& size, CBitmap* pBackground, int32_t style, AudioEffect* pEffect, int32_t index);
    ~CFullParamDisplay() override;
    void draw(CDrawContext* pContext) override;
    const char* getClassName() const override { return "CFullParamDisplay"; }
    // Kept and given back; drawing does not use it.
    virtual void setFontSize(int32_t size) { m_lFontSize = size; }
    virtual int32_t getFontSize() { return m_lFontSize; }

private:
    AudioEffect* m_pEffect;
    int32_t m_lFontSize;
};

// The preset menu, drawn as its bitmap only.
class CMyOptionMenu : public COptionMenu
{
public:
    CMyOptionMenu(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground,
                  CBitmap* pBgWhenClick, int32_t style);
    ~CMyOptionMenu() override;
    void draw(CDrawContext* pContext) override;
    // Pops up for the left or right button or apple; a modifier click goes to the listener first.
    void mouse(CDrawContext* pContext, CPoint& where, int32_t buttons = -1) override;
    const char* getClassName() const override { return "CMyOptionMenu"; }
};

// A knob whose handle is a line from one inset to a second one (or a bitmap centred at the second).
class CMyKnob : public CKnob
{
public:
    CMyKnob(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground, CBitmap* pHandle,
            const CPoint& offset, int32_t inset, int32_t inset2);
    ~CMyKnob() override;
    void drawHandle(CDrawContext* pContext) override;
    const char* getClassName() const override { return "CMyKnob"; }
    // The value's point at a distance inset inside the radius, relative to the knob's top left.
    void valueToPoint(CPoint& point, int32_t inset) const;

private:
    int32_t m_lInset2;
};

#ifdef VT_GUIEDIT_CENTRAL
// A text label that toggles its value when clicked.
class CLabel : public CTextLabel
{
public:
    CLabel(CRect& size, char* pszText, int32_t tag, CControlListener* pListener);
    void mouse(CDrawContext* pContext, CPoint& where, int32_t buttons = -1) override;
    const char* getClassName() const override { return "CLabel"; }
    // Dropped texts: the label shows "<count> : <first> at <distance from its left edge>".
    bool onDrop(void** ppItems, int32_t count, int32_t type, CPoint& where);
};
#endif

class CGUIEditor : public AEffGUIEditor, public CControlListener
{
public:
#ifdef VT_GUIEDIT_CENTRAL
    // Without a central object the editor is refused: it is nobody's editor and opens nothing.
    CGUIEditor(IPlugCentral* pParent, AudioEffect* pEffect, bool flag, HOST host);
#else
    CGUIEditor(AudioEffect* pEffect, bool flag, INoUIProcess* pProcess);
#endif
    // Closes and stops being its effect's editor.
    ~CGUIEditor() override;

    // Builds the frame and its controls in the window; an open editor stays as it is. True, also
    // when nothing was built, unless the editor was refused.
    bool open(void* pWindow) override;
    void close() override;
    void RedrawKnobs() override {}
    // Shows the effect's present value of the parameter; nothing while closed or for a parameter
    // not shown.
    void setParameter(int32_t index, float value) override;
    void valueChanged(CDrawContext* pContext, CControl* pControl) override;
#ifndef VT_GUIEDIT_CENTRAL
    // A knob's or the menu's edit, told to the effect and, for a parameter, to the process.
    void beginEdit(int32_t index) override;
    void endEdit(int32_t index) override;

    // The folder of this module's executable; false when it cannot be found or does not fit.
    bool GetExecutableFolder(char* pszBuffer, int size);
    // Starts the helper application beside the executable with the arguments, and releases them.
    void LaunchHelperApp(CFMutableArrayRef args);
    void ShowEffectHelp();
#endif

    bool IsOpen() const { return frame != nullptr; }
    int32_t GetHelpID() const { return m_lHelpID; }
    int32_t GetParameterCount() const { return m_lParamCount; }
    int32_t GetShownParameters() const { return m_lShown; }
    // The parameter whose column (knob, value display and name) holds the point, or -1.
    int32_t GetParameterAt(int32_t h, int32_t v) const;

private:
    void Build();
    void ReadEffectName(char* pszName, size_t cb);

    AudioEffectX* m_pEffectX;
    CTextLabel* m_pTitle = nullptr;
    std::vector<CTextLabel*> m_NameLabels;
    std::vector<CTextLabel*> m_NameLabels2;
    std::vector<CAnimKnob*> m_Knobs;
    std::vector<CFullParamDisplay*> m_Displays;
    CMyOptionMenu* m_pMenu = nullptr;
    CKickButton* m_pHelp = nullptr;
    CKickButton* m_pInfo = nullptr;
    int32_t m_lParamCount;
    int32_t m_lShown;
    int32_t m_lHelpID;
    bool m_bHasPresetMenu;
#ifdef VT_GUIEDIT_CENTRAL
    IPlugCentral* m_pParent;
    HOST m_host;
#else
    INoUIProcess* m_pProcess;
#endif
};
