// What the stand-in's sources share; not for callers.
#pragma once

#include <cairo.h>

#include "Platform/VSTGUI/vstgui.h"

struct CBitmapImage
{
    explicit CBitmapImage(cairo_surface_t* pSurface) : surface(pSurface) {}
    ~CBitmapImage() { cairo_surface_destroy(surface); }
    CBitmapImage(const CBitmapImage&) = delete;
    CBitmapImage& operator=(const CBitmapImage&) = delete;
    int32_t width() const { return cairo_image_surface_get_width(surface); }
    int32_t height() const { return cairo_image_surface_get_height(surface); }
    cairo_surface_t* surface;
};

namespace vtgui
{
struct MouseTrack;
// The next sample of the scripted track; false when none is left.
bool NextMouseSample(CPoint* pWhere, int32_t* pButtons);
// The chooser's pick among a menu's entries, or -1.
int32_t ChooseMenuEntry(const std::vector<std::string>& entries, int32_t current);
}
