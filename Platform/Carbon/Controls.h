// Controls of a window, found by ControlID: texts, titles and 32-bit values; the image view's image,
// alpha and tracking area. Main thread only.
#pragma once

#include "Platform/Carbon/CarbonTypes.h"

VT_CARBON_BEGIN

// errUnknownControl, with a null control, when the window has no control of that ID.
OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* outControl);

// Only the static-text string (kControlStaticTextCFStringTag, a CFStringRef) of a static text.
OSStatus SetControlData(ControlRef control, ControlPartCode part, ResType tag, Size size, const void* data);
// The same tag; the string is copied and owned by the caller.
OSStatus GetControlData(ControlRef control, ControlPartCode part, ResType tag, Size bufferSize, void* outBuffer,
                        Size* outActualSize);
OSStatus SetControlTitleWithCFString(ControlRef control, CFStringRef title);
OSStatus CopyControlTitleAsCFString(ControlRef control, CFStringRef* outTitle);
// Kept within the control's minimum and maximum.
void SetControl32BitValue(ControlRef control, SInt32 value);
SInt32 GetControl32BitValue(ControlRef control);
OSStatus GetControlID(ControlRef control, ControlID* outID);
OSStatus GetControlCommandID(ControlRef control, UInt32* outCommandID);

// Image views: the view retains the image.
OSStatus HIImageViewSetImage(HIViewRef view, CGImageRef image);
CGImageRef HIImageViewCopyImage(HIViewRef view);
OSStatus HIImageViewSetAlpha(HIViewRef view, CGFloat alpha);
CGFloat HIImageViewGetAlpha(HIViewRef view);

// Only the whole view (a null shape). From then on the mouse entering and leaving the view sends it
// kEventControlTrackingAreaEntered and kEventControlTrackingAreaExited.
OSStatus HIViewNewTrackingArea(HIViewRef view, HIShapeRef shape, HIViewTrackingAreaID id,
                               HIViewTrackingAreaRef* outRef);

VT_CARBON_END
