// The bridge between the process's view hooks and the effect's editor window: its interface, its
// implementation, which owns the editor, and the library views that show it.
#pragma once

#include <cstdint>

#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"
#include "Platform/AudioSuite/PlugInLibrary.h"

class AudioEffect;
class CGUIEditor;

class ICustomUI
{
public:
    explicit ICustomUI(INoUIProcess* pProcess) : m_pProcess(pProcess) {}
    virtual ~ICustomUI() {}
    virtual int32_t Open(void* pWindow, int32_t a, int32_t b) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t SetControlValue(int32_t index, int32_t value) = 0;
    virtual void Idle() = 0;
    virtual void Draw(int16_t left, int16_t top, int16_t right, int16_t bottom) = 0;
    virtual void GetRect(int16_t* pLeft, int16_t* pTop, int16_t* pRight, int16_t* pBottom) = 0;
    virtual void SetRect(int16_t left, int16_t top, int16_t right, int16_t bottom) = 0;
    virtual void Reserved() = 0;
    virtual void GetControlAtPoint(int16_t h, int16_t v, int32_t* pIndex) = 0;
    virtual int32_t Click(int16_t h, int16_t v) = 0;

protected:
    INoUIProcess* m_pProcess;  // not owned
};

// Owns the editor of the process's adaptor. Drawing, clicks and idle time reach the editor only
// while it is open.
class CCustomUI : public ICustomUI
{
public:
    CCustomUI(INoUIProcess* pProcess, AudioEffect* pEffect);
    // Every view showing the bridge is detached first, and an open editor closed.
    ~CCustomUI() override;
    CCustomUI(const CCustomUI&) = delete;
    CCustomUI& operator=(const CCustomUI&) = delete;

    int32_t Open(void* pWindow, int32_t a, int32_t b) override;
    int32_t Close() override;
    // Control index 2 and above: the editor shows that parameter; the bypass does not reach it.
    int32_t SetControlValue(int32_t index, int32_t value) override;
    void Idle() override;
    void Draw(int16_t left, int16_t top, int16_t right, int16_t bottom) override;
    void GetRect(int16_t* pLeft, int16_t* pTop, int16_t* pRight, int16_t* pBottom) override;
    void SetRect(int16_t left, int16_t top, int16_t right, int16_t bottom) override;
    void Reserved() override {}
    // The parameter control whose knob column holds the point (view coordinates), else 0.
    void GetControlAtPoint(int16_t h, int16_t v, int32_t* pIndex) override;
    // A mouse-down at the point of the editor's frame, with the buttons the mouse reports.
    int32_t Click(int16_t h, int16_t v) override;

    CGUIEditor* GetEditor() const { return m_pEditor; }

private:
    void* m_pWindow;
    Rect m_Rect;
    CGUIEditor* m_pEditor;
};

// The library view of the type "NoUIView": draws and clicks through a bridge.
class CNoUIView : public CCustomView
{
public:
    CNoUIView();
    ~CNoUIView() override;
    void DrawContents(Rect* pRect) override;
    // The host's point is in its window, where the editor's frame lies 80 pixels down.
    void MouseDown(EventRecord* pEvent) override;
    void SetCustomUI(ICustomUI* pCustomUI) { m_pCustomUI = pCustomUI; }
    ICustomUI* GetCustomUI() const { return m_pCustomUI; }

    // The views of this module showing the bridge show nothing from now on.
    static void DetachAll(const ICustomUI* pCustomUI);
    // Whether the view is a CNoUIView of this module that still exists.
    static bool IsLive(const CCustomView* pView);

private:
    ICustomUI* m_pCustomUI;
};

// A container that needs no resource description.
class CNoResourceView : public CCustomView
{
public:
    ~CNoResourceView() override;
};

ICustomUI* CreateCustomUI(INoUIProcess* pProcess, AudioEffect* pEffect);
// The factory of the views of the type "NoUIView".
CCustomView* CreateNoUIView();
