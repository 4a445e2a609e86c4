// Draws the editor's bitmaps, our own artwork, into the folder named on the command line:
//   bmp00114.png  the knob, a film strip of 45 frames of 48 x 48 from lowest to highest value
//   bmp00117.png  the Help button, 24 x 28, normal over pressed
//   bmp00129.png  the Info button, the same
//   bmp00118.png  the preset menu, 28 x 28; bmp00119.png the same while clicked
//   bmp00120.png  the background of a value display, 48 x 15
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int kKnob = 48;
constexpr int kFrames = 45;
constexpr int kButtonWidth = 24, kButtonHeight = 28;
constexpr int kMenu = 28;
constexpr int kDisplayWidth = 48, kDisplayHeight = 15;

bool Save(cairo_surface_t* surface, const std::string& folder, const char* name)
{
    const std::string path = folder + "/" + name;
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    if (!ok)
        std::fprintf(stderr, "make_bitmaps: cannot write %s\n", path.c_str());
    cairo_surface_destroy(surface);
    return ok;
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// One knob frame at t from 0 to 1: the pointer turns clockwise from lower left to lower right.
void KnobFrame(cairo_t* cr, double top, double t)
{
    const double c = kKnob / 2.0, cy = top + c;
    const double start = 225.0 * kPi / 180.0, range = 270.0 * kPi / 180.0;
    // The scale: dots around the knob.
    for (int i = 0; i <= 10; ++i)
    {
        const double a = start - range * i / 10.0;
        cairo_arc(cr, c + std::cos(a) * 21.5, cy - std::sin(a) * 21.5, i % 5 == 0 ? 1.4 : 0.9, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 0.22, 0.22, 0.24);
        cairo_fill(cr);
    }
    // The lit arc of the value.
    const double a = start - range * t;
    cairo_set_line_width(cr, 2.5);
    cairo_set_source_rgb(cr, 0.95, 0.55, 0.12);
    cairo_arc(cr, c, cy, 18.0, -start, -a);
    cairo_stroke(cr);
    // The body, lit from above.
    cairo_pattern_t* body = cairo_pattern_create_radial(c - 4, cy - 6, 2, c, cy, 16);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.55, 0.56, 0.60);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.16, 0.16, 0.18);
    cairo_arc(cr, c, cy, 15.5, 0, 2 * kPi);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
    cairo_stroke(cr);
    // The pointer.
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_move_to(cr, c + std::cos(a) * 5, cy - std::sin(a) * 5);
    cairo_line_to(cr, c + std::cos(a) * 13, cy - std::sin(a) * 13);
    cairo_stroke(cr);
}

bool Knob(const std::string& folder)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kKnob, kKnob * kFrames);
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < kFrames; ++i)
    {
        cairo_save(cr);
        KnobFrame(cr, i * kKnob, i / double(kFrames - 1));
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    return Save(s, folder, "bmp00114.png");
}

// A button face with a glyph, at top; pressed ones are darker and sit one pixel lower.
void Face(cairo_t* cr, double top, double w, double h, bool pressed, const char* glyph, bool bold)
{
    const double d = pressed ? 1 : 0;
    // The upper 4 pixels lie above the frame's top edge.
    RoundedRect(cr, 1.5, top + 5.5 + d, w - 3, h - 8, 4);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, top + 5, 0, top + h - 2);
    cairo_pattern_add_color_stop_rgb(p, 0, pressed ? 0.55 : 0.93, pressed ? 0.55 : 0.93, pressed ? 0.58 : 0.95);
    cairo_pattern_add_color_stop_rgb(p, 1, pressed ? 0.40 : 0.70, pressed ? 0.40 : 0.70, pressed ? 0.43 : 0.73);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.28);
    cairo_stroke(cr);
    if (!glyph)
        return;
    cairo_select_font_face(cr, "DejaVu Serif", bold ? CAIRO_FONT_SLANT_NORMAL : CAIRO_FONT_SLANT_ITALIC,
                           CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 14);
    cairo_text_extents_t e;
    cairo_text_extents(cr, glyph, &e);
    cairo_move_to(cr, (w - e.width) / 2 - e.x_bearing, top + 5 + d + (h - 8 - e.height) / 2 - e.y_bearing);
    cairo_set_source_rgb(cr, 0.12, 0.20, 0.45);
    cairo_show_text(cr, glyph);
}

bool Button(const std::string& folder, const char* name, const char* glyph, bool bold)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kButtonWidth, 2 * kButtonHeight);
    cairo_t* cr = cairo_create(s);
    Face(cr, 0, kButtonWidth, kButtonHeight, false, glyph, bold);
    Face(cr, kButtonHeight, kButtonWidth, kButtonHeight, true, glyph, bold);
    cairo_destroy(cr);
    return Save(s, folder, name);
}

bool Menu(const std::string& folder, const char* name, bool pressed)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kMenu, kMenu);
    cairo_t* cr = cairo_create(s);
    Face(cr, 0, kMenu, kMenu, pressed, nullptr, false);
    // Three lines and a down arrow: a list to choose from.
    const double d = pressed ? 1 : 0;
    cairo_set_source_rgb(cr, 0.12, 0.20, 0.45);
    for (int i = 0; i < 3; ++i)
        cairo_rectangle(cr, 6, 9 + d + 4 * i, 9, 2);
    cairo_fill(cr);
    cairo_move_to(cr, 17, 12 + d);
    cairo_line_to(cr, 23, 12 + d);
    cairo_line_to(cr, 20, 17 + d);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    return Save(s, folder, name);
}

bool Display(const std::string& folder)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kDisplayWidth, kDisplayHeight);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, kDisplayHeight);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.80, 0.86, 0.78);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.93, 0.97, 0.90);
    RoundedRect(cr, 0.5, 0.5, kDisplayWidth - 1, kDisplayHeight - 1, 2.5);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.35, 0.38, 0.33);
    cairo_stroke(cr);
    cairo_destroy(cr);
    return Save(s, folder, "bmp00120.png");
}

}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_bitmaps FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = Knob(folder) & Button(folder, "bmp00117.png", "?", true) & Button(folder, "bmp00129.png", "i", false) &
                    Menu(folder, "bmp00118.png", false) & Menu(folder, "bmp00119.png", true) & Display(folder);
    cairo_debug_reset_static_data();
    FcFini();
    return ok ? 0 : 1;
}
