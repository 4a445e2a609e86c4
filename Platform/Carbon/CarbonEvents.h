// Carbon events: event targets of the application, windows and controls, each with a chain of
// handlers; events made and sent synchronously; the application event loop and its quit.
//
// A target calls its handlers newest first; a handler that answers eventNotHandledErr passes the event
// on, and when none takes it, a control's event goes to its window and a window's to the application.
// Unhandled, a window's close request disposes of the window and the quit command quits the loop.
// Main thread only, as on the platform.
#pragma once

#include "Platform/Carbon/CarbonTypes.h"

VT_CARBON_BEGIN

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc);
void DisposeEventHandlerUPP(EventHandlerUPP upp);

EventTargetRef GetApplicationEventTarget();
EventTargetRef GetWindowEventTarget(WindowRef window);
EventTargetRef GetControlEventTarget(ControlRef control);

// paramErr for a null target, handler or empty type list. outRef may be null.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef handler);

// when and flags are kept for nothing; the allocator must be null.
OSStatus CreateEvent(CFAllocatorRef allocator, UInt32 eventClass, UInt32 kind, EventTime when,
                     EventAttributes flags, EventRef* outEvent);
EventRef RetainEvent(EventRef event);
void ReleaseEvent(EventRef event);
UInt32 GetEventClass(EventRef event);
UInt32 GetEventKind(EventRef event);
OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, ByteCount size,
                           const void* data);
// eventParameterNotFoundErr for a missing parameter or one of another type; errDataSizeMismatch when
// the buffer is smaller than the value.
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* outActualType, ByteCount bufferSize, ByteCount* outActualSize,
                           void* outData);
// Delivers the event at once; the result of the handler that took it, else eventNotHandledErr.
OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);

// Runs until quit. Without a screen the loop plays the script of VANTREL_UI_SCRIPT while a window
// shows, returns when no window is left, and ends with a message when the time limit
// (VANTREL_UI_TIMEOUT seconds, 60 by default) runs out. See HeadlessUI.h.
void RunApplicationEventLoop();
// A quit asked for while no loop runs ends the next loop at once.
void QuitApplicationEventLoop();

VT_CARBON_END
