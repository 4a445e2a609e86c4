// The contract between the VST plug-ins and the central module "TVR.pkc": the module exports
// CreatePlugCentral unmangled, and each plug-in instance holds the object it returns.
#pragma once

#include <cstdint>

class AudioEffect;
class AEffEditor;

// No virtual destructor: the object is freed through Release, never with delete.
class IPlugCentral
{
public:
    // The editor the plug-in installs as its VST editor, or null. The object owns it.
    virtual AEffEditor* GetEditor() = 0;
    // Destroys the object together with its editor.
    virtual void Release() = 0;
    // Shows the product's Info window for a parent window; 0.
    virtual int32_t InfoDialog(void* pWindow) = 0;
    // The stored knob drag mode: true for up/down dragging, false for circular.
    virtual bool IsDragVertical() = 0;
    // Opens the help page of a numeric help topic.
    virtual void OpenHelp(void* pWindow, unsigned int nTopic) = 0;

protected:
    ~IPlugCentral() = default;
};

// Given the calling plug-in and a suite name; always returns an object, owned by the caller.
typedef IPlugCentral* (*CreatePlugCentralProc)(AudioEffect* pEffect, char* pszSuite);
