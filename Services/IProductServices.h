// The product services interface each carrying module hands out through GetLibProductServices.
#pragma once

#include "Common/audioeffect.h"
#include "Platform/Carbon/CarbonTypes.h"

class IProductServices : public IUnknown
{
public:
    // module and productId are accepted and not used; null texts keep what an earlier call stored. 1.
    virtual int32_t Init(void* module, const char* helpFolder, const char* hostName, const char* productId) = 0;
    virtual int32_t SetProductName(const char* pszName) = 0;
    // flag true: the nib "Info" (with the knob option), false: "InfoKnob". 0 when the window shows (or,
    // in builds without windows, always); otherwise 1. A second request brings an open window to the front.
    virtual int32_t InfoDialog(WindowRef parent, bool flag) = 0;
    virtual void SetInfoDialogOptions(unsigned int mask, bool clear) = 0;
    // True: circular knobs follow up/down mouse movement.
    virtual bool KnobsDragVertical() = 0;
    // Opens the help page of a help ID; true when a page was handed to the help viewer.
    virtual bool OpenHelp(WindowRef window, unsigned int helpId) = 0;
    // The knob drag mode as stored now, read again: another process (the Info window of the helper)
    // may have changed it since Init. Appended; a services object that stores nothing answers the
    // mode it keeps.
    virtual bool ReadKnobsDragVertical() { return KnobsDragVertical(); }
    // OpenHelp that says why no page was shown: pszWhy (size bytes, cut to fit) gets why the help
    // viewer did not take the page, naming it, or an empty text when there was no page to give it.
    // Appended; a services object that cannot tell says nothing.
    virtual bool OpenHelpTellingWhy(WindowRef window, unsigned int helpId, char* pszWhy, int size)
    {
        if (pszWhy && size > 0)
            *pszWhy = '\0';
        return OpenHelp(window, helpId);
    }
};

// Exported unmangled by every module that carries the services.
#define VT_SERVICES_EXPORT extern "C" __attribute__((visibility("default")))
VT_SERVICES_EXPORT IProductServices* GetLibProductServices();
