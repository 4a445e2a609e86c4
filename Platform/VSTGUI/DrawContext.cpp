// Drawing contexts that record what is drawn, and bitmaps read from the bundle's resources.
#include <cstdio>
#include <string>

#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Platform/Dyld/dyld.h"
#include "Platform/VSTGUI/VSTGUIInternal.h"

// ---- drawing contexts ----------------------------------------------------------------------

CDrawContext::CDrawContext(CFrame* pFrame, void*, void* pWindow) : m_pFrame(pFrame), m_pWindow(pWindow) {}

CDrawContext::~CDrawContext()
{
    // Items go to the frame only while it still shows the same system window and something was
    // drawn; after the move the context holds nothing.
    if (m_pFrame && m_pWindow && m_pFrame->getSystemWindow() == m_pWindow && !m_Items.empty())
        m_pFrame->takeDrawing(std::move(m_Items), m_bFull);
}

void CDrawContext::setFont(int32_t font, int32_t size, int32_t face)
{
    // An unknown font falls back to kSystemFont, and a size of zero or less takes that font's
    // standard size, so setFont(99, 0, f) draws in kSystemFont at kFontSizes[kSystemFont].
    m_font = font >= 0 && font < kNumStandardFonts ? font : kSystemFont;
    m_fontSize = size > 0 ? size : kFontSizes[m_font];
    m_face = face;
}

CDrawItem& CDrawContext::Add(CDrawItem::Kind kind, const CRect& rect, const CColor& color)
{
    CDrawItem item;
    item.kind = kind;
    item.rect = rect;
    item.color = color;
    // Each item records the line width and view that are current at the time of the call, so later
    // changes do not alter items already drawn.
    item.lineWidth = m_lineWidth;
    item.view = m_pView;
    m_Items.push_back(std::move(item));
    // The reference stays valid only until the next push_back, so callers fill it in straight
    // away.
    return m_Items.back();
}

void CDrawContext::lineTo(const CPoint& point)
{
    Add(CDrawItem::kLine, CRect(m_pen.h, m_pen.v, point.h, point.v), m_frameColor);
    // Moving the pen to the end point chains successive lineTo calls into a connected path.
    m_pen = point;
}

void CDrawContext::drawRect(const CRect& rect) { Add(CDrawItem::kFrameRect, rect, m_frameColor); }

void CDrawContext::fillRect(const CRect& rect) { Add(CDrawItem::kFillRect, rect, m_fillColor); }

void CDrawContext::drawString(const char* pszText, const CRect& rect, int16_t opaque, CHoriTxtAlign align)
{
    // A null text adds nothing to the drawing.
    if (!pszText)
        return;
    CDrawItem& item = Add(CDrawItem::kText, rect, m_fontColor);
    item.text = pszText;
    item.font = m_font;
    item.fontSize = m_fontSize;
    item.face = m_face;
    item.align = align;
    item.bOpaque = opaque != 0;
    // The text's background is the fill colour at the time of the call.
    item.backColor = m_fillColor;
}

void CDrawContext::addBitmap(const CBitmap& bitmap, const CRect& rect, const CPoint& offset, bool bTransparent)
{
    CDrawItem& item = Add(CDrawItem::kBitmap, rect, kWhiteCColor);
    item.bitmapID = bitmap.getResourceID();
    item.offset = offset;
    item.bTransparent = bTransparent;
    // Holds the bitmap's image as well as its ID, so the item keeps the image it was drawn with.
    item.image = bitmap.image();
}

int32_t CDrawContext::getMouseButtons()
{
    CPoint where;
    int32_t buttons = 0;
    // When no sample is available the answer is no buttons and the stored location stays as it
    // was.
    if (!vtgui::NextMouseSample(&where, &buttons))
        return 0;
    m_mouse = where;
    return buttons;
}

// Reports the location from the last getMouseButtons call that found a sample.
void CDrawContext::getMouseLocation(CPoint& point) { point = m_mouse; }

// ---- bitmaps -------------------------------------------------------------------------------

// The bundle whose resources hold the bitmaps: set by the plug-in, else the bundle of this module.
void* gBundleRef = nullptr;

namespace
{

// Rises in each constructor and falls in each destructor; liveCount reports it.
int32_t s_lLiveBitmaps = 0;

// The Resources folder of the bundle that holds this module's executable, or of gBundleRef.
std::string ResourcesFolder()
{
    std::string folder;
    UInt8 path[4096];
    if (gBundleRef)
    {
        CFURLRef url = CFBundleCopyResourcesDirectoryURL(static_cast<CFBundleRef>(gBundleRef));
        // A failed conversion leaves folder empty, and the URL is still released.
        if (url && CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
            folder = reinterpret_cast<const char*>(path);
        if (url)
            CFRelease(url);
        return folder;
    }
    const char* pszImage = VTDyldImageNameOf();
    if (!pszImage)
        return folder;
    // <bundle>/Contents/MacOS/<executable>
    std::string image = pszImage;
    // Drops the last two path parts, so /P.vst/Contents/MacOS/P becomes /P.vst/Contents and the
    // folder becomes /P.vst/Contents/Resources; a part with no slash clears the string.
    for (int n = 0; n < 2 && !image.empty(); ++n)
        image.erase(image.rfind('/') == std::string::npos ? 0 : image.rfind('/'));
    if (!image.empty())
        folder = image + "/Resources";
    return folder;
}

}

CBitmap::CBitmap(int32_t resourceID) : m_lID(resourceID)
{
    ++s_lLiveBitmaps;
    char szName[32];
    // Resource 128 names the file bmp00128.png.
    std::snprintf(szName, sizeof szName, "bmp%05d.png", static_cast<int>(resourceID));
    const std::string folder = ResourcesFolder();
    const std::string path = folder.empty() ? std::string() : folder + "/" + szName;
    cairo_surface_t* pSurface = path.empty() ? nullptr : cairo_image_surface_create_from_png(path.c_str());
    // On failure the surface is destroyed and m_pImage stays empty, so the width and height read
    // 0.
    if (pSurface && cairo_surface_status(pSurface) == CAIRO_STATUS_SUCCESS)
        m_pImage = std::make_shared<CBitmapImage>(pSurface);
    else
    {
        if (pSurface)
            cairo_surface_destroy(pSurface);
        std::fprintf(stderr, "VSTGUI: no bitmap %s in %s\n", szName,
                     folder.empty() ? "(the module's bundle was not found)" : folder.c_str());
    }
}

CBitmap::~CBitmap() { --s_lLiveBitmaps; }

void CBitmap::forget()
{
    // Deletes itself when the last reference goes, so a CBitmap handled this way must have been
    // made with new.
    if (--m_lRefs == 0)
        delete this;
}

int32_t CBitmap::getWidth() const { return m_pImage ? m_pImage->width() : 0; }

int32_t CBitmap::getHeight() const { return m_pImage ? m_pImage->height() : 0; }

void CBitmap::draw(CDrawContext* pContext, const CRect& rect, const CPoint& offset)
{
    if (pContext)
        pContext->addBitmap(*this, rect, offset, !m_bNoAlpha);
}

void CBitmap::drawTransparent(CDrawContext* pContext, const CRect& rect, const CPoint& offset)
{
    if (pContext)
        pContext->addBitmap(*this, rect, offset, true);
}

int32_t CBitmap::liveCount() { return s_lLiveBitmaps; }
