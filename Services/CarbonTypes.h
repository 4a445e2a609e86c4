// The window-system types the services interface names. Only their names matter here: builds without
// windows never make one, and the Info window's build brings the real ones with the Carbon stand-in.
#pragma once

#include <cstdint>

typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueControlRef* ControlRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventRef* EventRef;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

struct ControlID
{
    OSType signature;
    int32_t id;
};

struct CGImage;
typedef struct CGImage* CGImageRef;
