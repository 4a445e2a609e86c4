// The bridge between the process's view hooks and the effect's editor window: its interface, and
// the factory of the library view type "NoUIView". This build makes no view: the factory answers
// none, and the process makes no bridge of its own (one may be attached through SetCustomUI).
#pragma once

#include <cstdint>

#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"
#include "Platform/AudioSuite/PlugInLibrary.h"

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

// The views of the type "NoUIView"; none in this build.
CCustomView* CreateNoUIView();
