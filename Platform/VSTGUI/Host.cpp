// The scripted mouse, the menu chooser, and the picture and dump of a window's frame.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>

#include "Base/vtbase.h"
#include "Platform/VSTGUI/VSTGUIInternal.h"
#include "Platform/VSTGUI/VTGUIHost.h"

namespace
{

// Runs an editor without a screen: it plays a scripted mouse, answers popped-up menus through a
// host callback, and writes out what a frame shows. VTGUISetMouseTrack fills a shared queue, and
// vtgui::NextMouseSample hands the samples out front first. VTGUISetMenuChooser stores the
// callback that ChooseMenuEntry calls. VTGUIWritePicture replays the drawing items a frame
// recorded onto a cairo image and streams it as PNG. VTGUIWriteDump writes the frame's views as
// JSON, measuring texts with the same font setup the picture uses, so "fits" agrees with what is
// drawn. Both mark the font caches as used, so they are released when the module's statics are
// destroyed.
std::deque<VTGUIMouseSample>& Track()
{
    // A function-local static is built on first use whatever the order of static initialisation.
    // It is the one queue that the setter, the counter and NextMouseSample share.
    static std::deque<VTGUIMouseSample> s_Track;
    return s_Track;
}

// The font libraries keep caches once a text was drawn; they are given back when the module's
// statics go, by then without a picture in the making.
struct CFontCaches
{
    // Resets global cairo and fontconfig state, so it does so only when TextFits or
    // VTGUIWritePicture ran and set bUsed.
    ~CFontCaches()
    {
        if (!bUsed)
            return;
        cairo_debug_reset_static_data();
        FcFini();
    }
    bool bUsed = false;
} s_fontCaches;

// Metric-compatible with the toolkit's Helvetica, so that texts take the widths the layouts were made for.
constexpr const char* kTextFamily = "Nimbus Sans";

// Says once when fontconfig has no such family and stands another in, whose texts may not fit.
void CheckTextFamily()
{
    // The static's initialiser runs the check on the first call only. The name is resolved with
    // config and default substitution, and the matched family must equal kTextFamily exactly.
    static const bool s_bChecked = [] {
        FcPattern* pPattern = FcNameParse(reinterpret_cast<const FcChar8*>(kTextFamily));
        FcConfigSubstitute(nullptr, pPattern, FcMatchPattern);
        FcDefaultSubstitute(pPattern);
        FcResult result = FcResultNoMatch;
        FcPattern* pMatch = FcFontMatch(nullptr, pPattern, &result);
        FcChar8* pszFamily = nullptr;
        // No match, a match without a family, or another family all print. In the first two cases
        // pszFamily stays null and the message says "another font".
        if (!pMatch || FcPatternGetString(pMatch, FC_FAMILY, 0, &pszFamily) != FcResultMatch ||
            std::strcmp(reinterpret_cast<const char*>(pszFamily), kTextFamily) != 0)
            std::fprintf(stderr, "VSTGUI: no font %s (Debian's fonts-urw-base35); texts are drawn in %s and may not fit\n",
                         kTextFamily, pszFamily ? reinterpret_cast<const char*>(pszFamily) : "another font");
        if (pMatch)
            FcPatternDestroy(pMatch);
        FcPatternDestroy(pPattern);
        // The value only gives the static something to initialise to; it is never read.
        return true;
    }();
    (void)s_bChecked;
}

// The font a text is drawn in.
void SelectTextFont(cairo_t* cr, int32_t face, int32_t size)
{
    CheckTextFamily();
    // Each face bit maps to one axis, so bold and italic together give a bold italic face.
    cairo_select_font_face(cr, kTextFamily, (face & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           (face & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // Points at 72 per inch are pixels here, and advances are not rounded to whole pixels.
    cairo_set_font_size(cr, size);
    // Both measuring (TextFits) and drawing (DrawItem) come through here, so a width measured for
    // the dump is the width placed in the picture.
    cairo_font_options_t* pOptions = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(pOptions, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, pOptions);
    cairo_font_options_destroy(pOptions);
}

// Set by VTGUISetMenuChooser; while it is null, ChooseMenuEntry answers -1 without building the
// entry list.
VTGUIMenuChooser s_pfnChoose = nullptr;
void* s_pChooseRefCon = nullptr;

// ---- the picture ---------------------------------------------------------------------------

void SetColor(cairo_t* cr, const CColor& c)
{
    // Channels of 0..255 become 0..1, with the unused field taken as alpha: 255 gives 1.0 and 128
    // about 0.502.
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.unused / 255.0);
}

// Replays one recorded item. The save and restore around each item keep clip, operator, line width
// and source from carrying over to the next.
void DrawItem(cairo_t* cr, const CDrawItem& item)
{
    const CRect& r = item.rect;
    cairo_save(cr);
    switch (item.kind)
    {
    case CDrawItem::kFillRect:
        SetColor(cr, item.color);
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_fill(cr);
        break;
    case CDrawItem::kFrameRect:
        SetColor(cr, item.color);
        cairo_set_line_width(cr, item.lineWidth);
        // A 1-wide stroke on half-pixel coordinates covers whole pixels. For left 0 and width 10
        // the path runs 0.5 to 9.5 and paints pixels 0..9, inside the rectangle.
        cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.width() - 1, r.height() - 1);
        cairo_stroke(cr);
        break;
    case CDrawItem::kLine:
        SetColor(cr, item.color);
        cairo_set_line_width(cr, item.lineWidth);
        // The rectangle carries the line's ends, (left, top) to (right, bottom), shifted to pixel
        // centres like the frame.
        cairo_move_to(cr, r.left + 0.5, r.top + 0.5);
        cairo_line_to(cr, r.right + 0.5, r.bottom + 0.5);
        cairo_stroke(cr);
        break;
    case CDrawItem::kBitmap:
        if (item.image)
        {
            cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
            cairo_clip(cr);
            // The source is placed so that the bitmap point at offset lands on the rectangle's
            // corner. With left 10 and offset.h 30 the source starts at -20, so bitmap column 30
            // shows at x 10, and the clip keeps the rest out.
            cairo_set_source_surface(cr, item.image->surface, r.left - item.offset.h, r.top - item.offset.v);
            // Without its alpha channel a bitmap covers what lies below it.
            if (!item.bTransparent)
                cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
        }
        break;
    case CDrawItem::kText:
    {
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_clip(cr);
        if (item.bOpaque)
        {
            SetColor(cr, item.backColor);
            cairo_paint(cr);
        }
        // The font is chosen after the opaque fill so the fill's colour source is not affected by
        // it.
        SelectTextFont(cr, item.face, item.fontSize);
        // A text wider than its rectangle is placed by its alignment all the same, and cut at the rectangle.
        cairo_text_extents_t ext;
        cairo_font_extents_t font;
        cairo_text_extents(cr, item.text.c_str(), &ext);
        cairo_font_extents(cr, &font);
        // Left alignment starts at r.left. Centring a 60-wide text in a 100-wide rectangle gives
        // left + 20, and right alignment gives right − 60. A 140-wide centred text starts at left
        // − 20.
        double x = r.left;
        if (item.align == kCenterText)
            x = r.left + (r.width() - ext.x_advance) / 2;
        else if (item.align == kRightText)
            x = r.right - ext.x_advance;
        // Centres the box from ascent to descent vertically. With height 20, ascent 10 and descent
        // 3 the baseline sits at top + 13.5.
        const double y = r.top + (r.height() + font.ascent - font.descent) / 2;
        SetColor(cr, item.color);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, item.text.c_str());
        break;
    }
    }
    cairo_restore(cr);
}

// A cairo write callback whose closure points to an int holding the fd. It loops because write may
// take only part of the data, retries on EINTR, and stops with a write error on 0 or any other
// failure.
cairo_status_t WriteToFd(void* pClosure, const unsigned char* data, unsigned int length)
{
    const int fd = *static_cast<int*>(pClosure);
    while (length > 0)
    {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CAIRO_STATUS_WRITE_ERROR;
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// ---- the dump ------------------------------------------------------------------------------

// Four numbers as a JSON array.
std::string Numbers(int a, int b, int c, int d)
{
    // 64 bytes hold four 32-bit numbers of at most 11 characters each with their separators.
    char sz[64];
    std::snprintf(sz, sizeof sz, "[%d, %d, %d, %d]", a, b, c, d);
    return sz;
}

std::string RectJson(const CRect& r) { return Numbers(r.left, r.top, r.right, r.bottom); }

std::string ColorJson(const CColor& c) { return Numbers(c.red, c.green, c.blue, c.unused); }

// Whether the text, in the display's font, is no wider than the display.
bool TextFits(const CParamDisplay& display, const std::string& text)
{
    // Measuring loads fonts just as drawing does, so the caches must be released at teardown too.
    s_fontCaches.bUsed = true;
    // A 1x1 surface is only there to give a context to measure with; nothing is drawn on it.
    cairo_surface_t* pSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(pSurface);
    // A font index outside the standard range falls back to the system font before kFontSizes is
    // indexed.
    const int32_t font = display.getFont() >= 0 && display.getFont() < kNumStandardFonts ? display.getFont() : kSystemFont;
    SelectTextFont(cr, display.getTxtFace(), kFontSizes[font]);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_destroy(cr);
    cairo_surface_destroy(pSurface);
    // A text exactly as wide as the view still counts as fitting.
    return ext.x_advance <= display.getViewSize().width();
}

// Writes one JSON object per view: class and rect always; tag and value for controls; text always
// (empty when the view has none); fits for non-empty text of display views; current and entries
// for menus.
std::string ViewJson(const CView& view)
{
    std::string out = "{\"class\": " + VTJsonQuoted(view.getClassName()) + ", \"rect\": " + RectJson(view.getViewSize());
    if (const auto* pControl = dynamic_cast<const CControl*>(&view))
    {
        char sz[32];
        // Nine significant digits are enough for the float to read back to the same value.
        std::snprintf(sz, sizeof sz, "%.9g", static_cast<double>(pControl->getValue()));
        out += ", \"tag\": " + std::to_string(pControl->getTag()) + ", \"value\": " + sz;
    }
    std::string text;
    // CTextLabel is tested before its base CParamDisplay, so a label reports its own text rather
    // than the last text drawn.
    if (const auto* pLabel = dynamic_cast<const CTextLabel*>(&view))
        text = pLabel->getText();
    else if (const auto* pDisplay = dynamic_cast<const CParamDisplay*>(&view))
        text = pDisplay->getLastText();
    out += ", \"text\": " + VTJsonQuoted(text);
    // Labels and menus are CParamDisplays too, so they also get "fits". A menu's text is the last
    // entry it drew.
    if (!text.empty())
        if (const auto* pDisplay = dynamic_cast<const CParamDisplay*>(&view))
            out += std::string(", \"fits\": ") + (TextFits(*pDisplay, text) ? "true" : "false");
    if (const auto* pMenu = dynamic_cast<const COptionMenu*>(&view))
    {
        // Lists every entry as stored, "-" separators included.
        out += ", \"current\": " + std::to_string(pMenu->getCurrent()) + ", \"entries\": [";
        for (int32_t i = 0; i < pMenu->getNbEntries(); ++i)
            out += (i ? ", " : "") + VTJsonQuoted(pMenu->getEntry(i));
        out += "]";
    }
    return out + "}";
}

bool WriteAll(int fd, const std::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    // WriteToFd takes a pointer to an int, so a local copy of fd is passed.
    int copy = fd;
    return WriteToFd(&copy, p, static_cast<unsigned int>(text.size())) == CAIRO_STATUS_SUCCESS;
}

}

namespace vtgui
{

// Hands out the oldest sample. When the track is empty both outputs are left untouched.
bool NextMouseSample(CPoint* pWhere, int32_t* pButtons)
{
    auto& track = Track();
    if (track.empty())
        return false;
    *pWhere = CPoint(track.front().h, track.front().v);
    *pButtons = track.front().buttons;
    track.pop_front();
    return true;
}

int32_t ChooseMenuEntry(const std::vector<std::string>& entries, int32_t current)
{
    if (!s_pfnChoose)
        return -1;
    // The pointers point into entries and are valid only for the length of the call.
    std::vector<const char*> texts;
    for (const std::string& e : entries)
        texts.push_back(e.c_str());
    return s_pfnChoose(s_pChooseRefCon, static_cast<int32_t>(texts.size()), texts.data(), current);
}

}

void VTGUISetMouseTrack(const VTGUIMouseSample* pSamples, int32_t count)
{
    auto& track = Track();
    // Whatever was left is dropped first; a null pointer or a count of 0 or less leaves the track
    // empty.
    track.clear();
    for (int32_t i = 0; pSamples && i < count; ++i)
        track.push_back(pSamples[i]);
}

int32_t VTGUIMouseSamplesLeft() { return static_cast<int32_t>(Track().size()); }

void VTGUISetMenuChooser(VTGUIMenuChooser pfnChoose, void* pRefCon)
{
    s_pfnChoose = pfnChoose;
    s_pChooseRefCon = pRefCon;
}

int32_t VTGUIWritePicture(void* pWindow, int fd)
{
    // inWindow gives the newest frame opened in that window.
    const CFrame* pFrame = CFrame::inWindow(pWindow);
    if (!pFrame || fd < 0)
        return -1;
    const int32_t w = pFrame->getViewSize().width(), h = pFrame->getViewSize().height();
    // A frame with no area cannot make an image, so it fails before any font work.
    if (w <= 0 || h <= 0)
        return -1;
    s_fontCaches.bUsed = true;
    cairo_surface_t* pSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(pSurface);
    // Items are painted in recorded order, so later ones cover earlier ones.
    for (const CDrawItem& item : pFrame->windowContents())
        DrawItem(cr, item);
    cairo_destroy(cr);
    int copy = fd;
    // The surface's status is checked first, so a surface that failed is never encoded.
    const bool bOK = cairo_surface_status(pSurface) == CAIRO_STATUS_SUCCESS &&
                     cairo_surface_write_to_png_stream(pSurface, WriteToFd, &copy) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pSurface);
    return bOK ? 0 : -1;
}

int32_t VTGUIWriteDump(void* pWindow, int fd)
{
    const CFrame* pFrame = CFrame::inWindow(pWindow);
    if (!pFrame || fd < 0)
        return -1;
    // Gives the shape {"frame": [l, t, r, b], "background": [r, g, b, a], "views": [...]}, with
    // one view per line.
    std::string out = "{\"frame\": " + RectJson(pFrame->getViewSize()) +
                      ", \"background\": " + ColorJson(pFrame->getBackgroundColor()) + ", \"views\": [";
    for (int32_t i = 0; i < pFrame->getNbViews(); ++i)
        out += std::string(i ? ",\n  " : "\n  ") + ViewJson(*pFrame->getView(i));
    out += "]}\n";
    // Returns 0 only when every byte reached fd.
    return WriteAll(fd, out) ? 0 : -1;
}
