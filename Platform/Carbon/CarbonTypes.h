// The window system's types, status codes and constants, under the platform's names. Builds without
// windows include only this header; the functions live in the shared library VTCarbon, one copy per
// process, so that a program and the bundles it loads see the same windows, targets and event loop.
#pragma once

#include <cstdint>

#include "Base/vtbase.h"
#include "Platform/CoreFoundation/CFBase.h"
#include "Platform/MP/Multiprocessing.h"  // noErr, paramErr

// Everything the Carbon headers declare is exported by the library.
#define VT_CARBON_BEGIN _Pragma("GCC visibility push(default)")
#define VT_CARBON_END _Pragma("GCC visibility pop")

typedef int16_t OSErr;
typedef UInt32 ResType;
typedef UInt32 ItemCount;
typedef UInt32 ByteCount;
typedef int32_t Size;
typedef double CGFloat;
typedef double EventTime;
typedef UInt32 EventAttributes;
typedef OSType EventParamName;
typedef OSType EventParamType;
typedef int16_t ControlPartCode;
typedef UInt32 WindowModality;
typedef uint16_t MenuItemIndex;
typedef UInt32 HIViewTrackingAreaID;

typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef HIViewRef;
typedef struct OpaqueMenuRef* MenuRef;
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueIBNibRef* IBNibRef;
typedef struct OpaqueHIViewTrackingAreaRef* HIViewTrackingAreaRef;
typedef const struct __HIShape* HIShapeRef;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

struct ControlID
{
    OSType signature;
    int32_t id;
};

struct EventTypeSpec
{
    UInt32 eventClass;
    UInt32 eventKind;
};

struct HICommand
{
    UInt32 attributes;
    UInt32 commandID;
    struct
    {
        MenuRef menuRef;
        MenuItemIndex menuItemIndex;
    } menu;
};

// QuickDraw's geometry (top, left, bottom, right; vertical first) and the port a window draws into.
struct Rect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
struct Point
{
    int16_t v;
    int16_t h;
};
typedef struct OpaqueGrafPtr* GrafPtr;
typedef GrafPtr CGrafPtr;

// A low-level event as a host hands it to a plug-in's view: where is in the window's coordinates.
typedef uint16_t EventKind;
typedef uint16_t EventModifiers;
enum : EventKind { nullEvent = 0, mouseDown = 1, mouseUp = 2 };
struct EventRecord
{
    EventKind what;
    UInt32 message;
    UInt32 when;
    Point where;
    EventModifiers modifiers;
};

typedef UInt32 WindowClass;
typedef UInt32 WindowAttributes;
enum : WindowClass { kDocumentWindowClass = 6 };
enum : WindowAttributes { kWindowNoAttributes = 0 };

struct CGImage;
typedef struct CGImage* CGImageRef;

// A four-character code as the window system's unsigned types hold it.
constexpr UInt32 VTCarbonCode(const char (&sz)[5])
{
    return static_cast<UInt32>(VTFourCC(sz));
}

enum : OSStatus
{
    eventInternalErr = -9868,
    eventParameterNotFoundErr = -9870,
    eventHandlerAlreadyInstalledErr = -9872,
    eventNotHandledErr = -9874,
    errInvalidWindowRef = -5600,
    errUnknownControl = -30584,
    errDataNotSupported = -30583,
    errDataSizeMismatch = -30597,
    kIBCarbonRuntimeCantFindNibFile = -10960,
    kIBCarbonRuntimeObjectNotOfRequestedType = -10961,
    kIBCarbonRuntimeCantFindObject = -10962,
};

enum : UInt32
{
    kEventClassCommand = VTCarbonCode("cmds"),
    kEventClassControl = VTCarbonCode("cntl"),
    kEventClassWindow = VTCarbonCode("wind"),
    kEventClassApplication = VTCarbonCode("appl"),
};

enum : UInt32
{
    kEventCommandProcess = 1,
    kEventControlTrackingAreaEntered = 23,
    kEventControlTrackingAreaExited = 24,
    kEventWindowClose = 72,
    kEventWindowClosed = 1005,
};

enum : EventParamName
{
    kEventParamDirectObject = VTCarbonCode("----"),
    kEventParamHIViewTrackingArea = VTCarbonCode("ctra"),
};

enum : EventParamType
{
    typeHICommand = VTCarbonCode("hcmd"),
    typeWindowRef = VTCarbonCode("wind"),
    typeControlRef = VTCarbonCode("ctrl"),
    typeHIViewTrackingAreaRef = VTCarbonCode("ctra"),
};

enum : EventAttributes { kEventAttributeNone = 0 };

enum : UInt32
{
    kHICommandOK = VTCarbonCode("ok  "),
    kHICommandCancel = VTCarbonCode("not!"),
    kHICommandQuit = VTCarbonCode("quit"),
    kHICommandFromControl = 1u << 0,
};

enum : WindowModality
{
    kWindowModalityNone = 0,
    kWindowModalitySystemModal = 1,
    kWindowModalityAppModal = 2,
    kWindowModalityWindowModal = 3,
};

enum : ControlPartCode { kControlEntireControl = 0 };
enum : ResType { kControlStaticTextCFStringTag = VTCarbonCode("cfst") };
