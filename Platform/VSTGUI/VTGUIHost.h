// What drives and shows an editor without a screen; the stand-in's own operations, not the toolkit's.
// A module that carries the toolkit exports them (VT_GUI_EXPORT) so that a host reaches the module's
// own copy.
#pragma once

#include <cstdint>

#define VT_GUI_EXPORT extern "C" __attribute__((visibility("default")))

// One sample of the mouse: where it is (frame coordinates) and which buttons and modifiers are down.
struct VTGUIMouseSample
{
    int32_t h;
    int32_t v;
    int32_t buttons;
};

// The track the next mouse handling plays, replacing what was left of the last one.
VT_GUI_EXPORT void VTGUISetMouseTrack(const VTGUIMouseSample* pSamples, int32_t count);
// Samples not yet played.
VT_GUI_EXPORT int32_t VTGUIMouseSamplesLeft();

// Picks an entry of a popped-up menu: its index, or -1 for none. Without a chooser nothing is picked.
typedef int32_t (*VTGUIMenuChooser)(void* pRefCon, int32_t count, const char* const* ppszEntries, int32_t current);
VT_GUI_EXPORT void VTGUISetMenuChooser(VTGUIMenuChooser pfnChoose, void* pRefCon);

// A PNG picture of what the window shows of the frame open in it, written to fd. 0, or -1 when no
// frame is open there or the picture cannot be written.
VT_GUI_EXPORT int32_t VTGUIWritePicture(void* pWindow, int fd);
// JSON of the frame open in the window, written to fd: its rectangle, background and its views in
// drawing order with class, rectangle, tag, value and text, and for a text whether it fits the
// view's width in the view's font. 0 or -1 as above.
VT_GUI_EXPORT int32_t VTGUIWriteDump(void* pWindow, int fd);
