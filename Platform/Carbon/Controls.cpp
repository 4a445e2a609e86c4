/*
 * Keeps the controls of windows. Each call first checks the control against the live set in S(),
 * so a control that is no longer in that set gets errUnknownControl, or a zero or null result,
 * instead of being read. Only the static-text string is supported as control data; any other tag
 * ends the process through Refuse. The image-view calls accept only controls of kind ImageView. A
 * tracking area only sets a flag on the control; VTUIMoveMouse in HeadlessUI.cpp checks that flag
 * before it sends the enter or exit events.
 */
#include "Platform/Carbon/CarbonInternal.h"

#include "Platform/CoreFoundation/CoreFoundation.h"

#include <algorithm>
#include <cstring>

namespace vtcarbon
{
ControlRef LiveControl(ControlRef c)
{
    // True membership in the set of live controls; a null control comes back as null.
    return c && S().controls.count(c) ? c : nullptr;
}
}  // namespace vtcarbon

using namespace vtcarbon;

namespace
{
// Null for a dead control and for a live control of any other kind, so the image calls on a push
// button return errUnknownControl.
ControlRef ImageView(HIViewRef view)
{
    ControlRef c = LiveControl(view);
    return c && c->kind == Kind::ImageView ? c : nullptr;
}
}  // namespace

OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* outControl)
{
    // The out pointer is cleared before anything else, so every later failure leaves it null. The
    // checks run in a fixed order: out pointer, then window, then ID.
    if (!outControl)
        return paramErr;
    *outControl = nullptr;
    WindowRef w = LiveWindow(window);
    if (!w)
        return errInvalidWindowRef;
    if (!id)
        return paramErr;
    // Linear search in the window's control order; when two controls share an ID, the first one
    // wins.
    for (const auto& c : w->controls)
    {
        if (c->id.signature == id->signature && c->id.id == id->id)
        {
            *outControl = c.get();
            return noErr;
        }
    }
    return errUnknownControl;
}

OSStatus SetControlData(ControlRef control, ControlPartCode, ResType tag, Size size, const void* data)
{
    ControlRef c = LiveControl(control);
    if (!c)
        return errUnknownControl;
    // The checks run in order: live control, tag, kind, size. A wrong tag ends the process rather
    // than returning a status.
    if (tag != kControlStaticTextCFStringTag)
        Refuse("SetControlData", "only the static-text string");
    if (c->kind != Kind::StaticText)
        return errDataNotSupported;
    // The buffer holds the CFStringRef itself, not characters, so its size must be exactly that of
    // a pointer.
    if (size != sizeof(CFStringRef) || !data)
        return errDataSizeMismatch;
    CFStringRef text;
    // Copies the pointer value out of the caller's buffer without assuming the buffer's alignment.
    std::memcpy(&text, data, sizeof text);
    if (!text)
        return paramErr;
    // Kept as text, so the caller keeps ownership of its own string.
    c->text = Text(text);
    return noErr;
}

OSStatus GetControlData(ControlRef control, ControlPartCode, ResType tag, Size bufferSize, void* outBuffer,
                        Size* outActualSize)
{
    ControlRef c = LiveControl(control);
    if (!c)
        return errUnknownControl;
    if (tag != kControlStaticTextCFStringTag)
        Refuse("GetControlData", "only the static-text string");
    if (c->kind != Kind::StaticText)
        return errDataNotSupported;
    // The size is reported before the buffer is looked at, so a call with a null buffer only asks
    // for the size.
    if (outActualSize)
        *outActualSize = sizeof(CFStringRef);
    if (!outBuffer)
        return noErr;
    if (bufferSize < static_cast<Size>(sizeof(CFStringRef)))
        return errDataSizeMismatch;
    // Each call makes a new string, which the caller must release.
    CFStringRef text = NewString(c->text);
    std::memcpy(outBuffer, &text, sizeof text);
    return noErr;
}

OSStatus SetControlTitleWithCFString(ControlRef control, CFStringRef title)
{
    return SetTitle(LiveControl(control), errUnknownControl, title);
}

OSStatus CopyControlTitleAsCFString(ControlRef control, CFStringRef* outTitle)
{
    return CopyTitle(LiveControl(control), errUnknownControl, outTitle);
}

void SetControl32BitValue(ControlRef control, SInt32 value)
{
    // With a minimum of 0 and a maximum of 1, a value of 5 is stored as 1 and a value of -3 as 0.
    if (ControlRef c = LiveControl(control))
        c->value = std::clamp(value, c->minimum, c->maximum);
}

SInt32 GetControl32BitValue(ControlRef control)
{
    ControlRef c = LiveControl(control);
    // Zero for a dead control, which a caller cannot tell apart from a stored zero.
    return c ? c->value : 0;
}

namespace
{
// Reads one field through a pointer to member. A dead control is reported before a null out
// pointer.
template <class T>
OSStatus GetField(ControlRef control, T OpaqueControlRef::*field, T* out)
{
    ControlRef c = LiveControl(control);
    if (!c)
        return errUnknownControl;
    if (!out)
        return paramErr;
    *out = c->*field;
    return noErr;
}
}  // namespace

OSStatus GetControlID(ControlRef control, ControlID* outID)
{
    return GetField(control, &OpaqueControlRef::id, outID);
}

OSStatus GetControlCommandID(ControlRef control, UInt32* outCommandID)
{
    return GetField(control, &OpaqueControlRef::command, outCommandID);
}

OSStatus HIImageViewSetImage(HIViewRef view, CGImageRef image)
{
    ControlRef c = ImageView(view);
    if (!c)
        return errUnknownControl;
    // The new image is retained before the old one is released, so setting the same image again
    // never lets its count reach zero in between.
    if (image)
        CGImageRetain(image);
    if (c->image)
        CGImageRelease(c->image);
    c->image = image;
    return noErr;
}

CGImageRef HIImageViewCopyImage(HIViewRef view)
{
    ControlRef c = ImageView(view);
    // The caller gets its own retained reference and must release it; null when there is no image
    // or the view is not an image view.
    return c && c->image ? CGImageRetain(c->image) : nullptr;
}

OSStatus HIImageViewSetAlpha(HIViewRef view, CGFloat alpha)
{
    ControlRef c = ImageView(view);
    if (!c)
        return errUnknownControl;
    // Written in negated form so that NaN is rejected as well, since every comparison with NaN is
    // false.
    if (!(alpha >= 0.0 && alpha <= 1.0))
        return paramErr;
    c->alpha = alpha;
    return noErr;
}

CGFloat HIImageViewGetAlpha(HIViewRef view)
{
    ControlRef c = ImageView(view);
    // 0.0 both for a dead view and for a view of another kind.
    return c ? c->alpha : 0.0;
}

OSStatus HIViewNewTrackingArea(HIViewRef view, HIShapeRef shape, HIViewTrackingAreaID,
                               HIViewTrackingAreaRef* outRef)
{
    // Cleared first so that every failure leaves a null reference.
    if (outRef)
        *outRef = nullptr;
    ControlRef c = LiveControl(view);
    if (!c)
        return errUnknownControl;
    if (shape)
        Refuse("HIViewNewTrackingArea", "only the whole view (a null shape)");
    // The ID argument is ignored; calling this again only sets the flag again.
    c->bTracking = true;
    if (outRef)
        *outRef = reinterpret_cast<HIViewTrackingAreaRef>(c);
    return noErr;
}
