// Windows made from nib files, their titles, modality and visibility, the window list, and the menu bar.
//
// A nib is a property list of our own, "<name>.nib" among a bundle's resources:
//   Windows: { <window name>: { Title, Frame: [x, y, width, height],
//              Controls: [ { Kind: StaticText | PushButton | CheckBox | ImageView, Signature: four
//                            characters, ID, Title, Text, Command: four characters, Value, Minimum,
//                            Maximum, Frame } ] } }
//   Menus:   { <menu bar name>: [ { Title, Items: [ { Title, Command } ] } ] }
// Main thread only.
#pragma once

#include "Platform/Carbon/CarbonTypes.h"

VT_CARBON_BEGIN

// The nib "<name>.nib" among the main bundle's resources.
OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef);
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef);
void DisposeNibReference(IBNibRef nibRef);
// A new window, hidden, in front of the others. kIBCarbonRuntimeCantFindObject when the nib has no
// such window, kIBCarbonRuntimeObjectNotOfRequestedType when its description is not one.
OSStatus CreateWindowFromNib(IBNibRef nibRef, CFStringRef name, WindowRef* outWindow);
OSStatus SetMenuBarFromNib(IBNibRef nibRef, CFStringRef name);
// A new window without controls, hidden, in front of the others: only kDocumentWindowClass without
// attributes; bounds are its content area.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* bounds, WindowRef* outWindow);
// The port a window draws into, and the window of a port; null for anything else.
CGrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(CGrafPtr port);

// Delivers the window-closed event (kEventWindowClosed) to the window's handlers, then frees the window
// with its controls and their handlers. Disposing of a window that is being disposed of does nothing.
void DisposeWindow(WindowRef window);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
Boolean IsWindowVisible(WindowRef window);
// Brings the window to the front (and shows it).
void SelectWindow(WindowRef window);
void BringToFront(WindowRef window);
// The front window of the list, then the ones behind it; null at the end.
WindowRef GetWindowList();
WindowRef GetNextWindow(WindowRef window);

OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* outTitle);
// The parent matters for kWindowModalityWindowModal only; a parent that goes away leaves none.
OSStatus SetWindowModality(WindowRef window, WindowModality modality, WindowRef parent);
OSStatus GetWindowModality(WindowRef window, WindowModality* outModality, WindowRef* outParent);

VT_CARBON_END
