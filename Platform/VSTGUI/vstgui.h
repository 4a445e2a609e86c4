// The toolkit an editor window is built on, without a screen: a view tree whose drawing is recorded
// as a display list (what is drawn, where, in which font and colour) that tests read, and that can be
// drawn into a PNG picture for people. Mouse input comes from a scripted track (VTGUIHost.h) that the
// modal loops (knob drags, kick buttons, menus) consume; a menu's pop-up asks an injectable chooser.
// Only what our editors call is here. All coordinates are the frame's; one thread, the host's user
// interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFrame;
class CView;
class CControl;
class CBitmap;
class AEffGUIEditor;

struct CPoint
{
    CPoint(int32_t h = 0, int32_t v = 0) : h(h), v(v) {}
    CPoint& offset(int32_t x, int32_t y)
    {
        h += x;
        v += y;
        return *this;
    }
    bool operator==(const CPoint& o) const { return h == o.h && v == o.v; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
    int32_t h;
    int32_t v;
};

struct CRect
{
    CRect(int32_t left = 0, int32_t top = 0, int32_t right = 0, int32_t bottom = 0)
        : left(left), top(top), right(right), bottom(bottom)
    {
    }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    CRect& offset(int32_t x, int32_t y)
    {
        left += x;
        right += x;
        top += y;
        bottom += y;
        return *this;
    }
    bool pointInside(const CPoint& p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
    bool rectOverlap(const CRect& r) const { return r.left < right && left < r.right && r.top < bottom && top < r.bottom; }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct CColor
{
    bool operator==(const CColor& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && unused == o.unused;
    }
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char unused;  // alpha
};

const CColor kBlackCColor = {0, 0, 0, 255};
const CColor kWhiteCColor = {255, 255, 255, 255};
const CColor kGreyCColor = {127, 127, 127, 255};
const CColor kRedCColor = {255, 0, 0, 255};

// The standard fonts; their sizes are fixed (kFontSizes).
enum CFont : int32_t
{
    kSystemFont = 0,
    kNormalFontVeryBig,
    kNormalFontBig,
    kNormalFont,
    kNormalFontSmall,
    kNormalFontSmaller,
    kNormalFontVerySmall,
    kSymbolFont,
    kNumStandardFonts
};
constexpr int32_t kFontSizes[kNumStandardFonts] = {12, 18, 14, 12, 10, 9, 8, 12};

enum CTxtFace : int32_t
{
    kNormalFace = 0,
    kBoldFace = 1,
    kItalicFace = 2,
    kUnderlineFace = 4
};

enum CHoriTxtAlign : int32_t
{
    kLeftText = 0,
    kCenterText = 1,
    kRightText = 2
};

// Mouse buttons and modifiers of a button state.
enum : int32_t
{
    kLButton = 1,
    kMButton = 2,
    kRButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
    kApple = 64
};

// Display styles of a CParamDisplay.
enum : int32_t
{
    k3DIn = 1 << 0,
    k3DOut = 1 << 1,
    kShadowText = 1 << 8,
    kNoTextStyle = 1 << 11,
    kNoDrawStyle = 1 << 12
};

// Knob modes (AEffGUIEditor::setKnobMode).
enum : int32_t
{
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2
};

// ---- drawing -------------------------------------------------------------------------------

// The pixels of a bitmap, shared by the bitmap and the drawing records that show it.
struct CBitmapImage;

// One thing drawn.
struct CDrawItem
{
    enum Kind
    {
        kFrameRect,  // rect outlined in color
        kFillRect,   // rect filled with color
        kLine,       // from (rect.left, rect.top) to (rect.right, rect.bottom) in color
        kBitmap,     // bitmap bitmapID into rect from the offset in it
        kText        // text in rect
    };
    Kind kind;
    CRect rect;
    CColor color;
    int32_t lineWidth = 1;
    int32_t bitmapID = 0;
    CPoint offset;
    bool bTransparent = false;  // drawn with its alpha channel
    std::shared_ptr<const CBitmapImage> image;
    std::string text;
    int32_t font = kSystemFont;
    int32_t fontSize = 0;
    int32_t face = kNormalFace;
    int32_t align = kCenterText;
    bool bOpaque = false;  // a text box filled with backColor first
    CColor backColor = kWhiteCColor;
    const CView* view = nullptr;  // who drew it
};

class CDrawContext
{
public:
    // A context on a frame's window: what it draws becomes the window's contents when it goes.
    CDrawContext(CFrame* pFrame, void* pSystemContext, void* pWindow = nullptr);
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setFrameColor(const CColor& color) { m_frameColor = color; }
    CColor getFrameColor() const { return m_frameColor; }
    void setFillColor(const CColor& color) { m_fillColor = color; }
    CColor getFillColor() const { return m_fillColor; }
    void setFontColor(const CColor& color) { m_fontColor = color; }
    CColor getFontColor() const { return m_fontColor; }
    // A size of 0 or less is the font's own.
    void setFont(int32_t font, int32_t size = 0, int32_t face = kNormalFace);
    int32_t getFont() const { return m_font; }
    int32_t getFontSize() const { return m_fontSize; }
    void setLineWidth(int32_t width) { m_lineWidth = width; }
    int32_t getLineWidth() const { return m_lineWidth; }

    void moveTo(const CPoint& point) { m_pen = point; }
    void lineTo(const CPoint& point);
    void drawRect(const CRect& rect);
    void fillRect(const CRect& rect);
    void drawString(const char* pszText, const CRect& rect, int16_t opaque = false, CHoriTxtAlign align = kCenterText);

    // The scripted mouse: each read of the buttons takes the next sample of the track (no sample
    // left: no button down, the mouse where it was); the location is the last sample's.
    int32_t getMouseButtons();
    void getMouseLocation(CPoint& point);
    // Where the mouse is before any sample was read (the frame sets it to a click's point).
    void setMouseLocation(const CPoint& point) { m_mouse = point; }

    // The stand-in's own: what was drawn, in order, and the view whose drawing runs.
    const std::vector<CDrawItem>& items() const { return m_Items; }
    void setDrawingView(const CView* pView) { m_pView = pView; }
    void addBitmap(const CBitmap& bitmap, const CRect& rect, const CPoint& offset, bool bTransparent);
    // Marks the drawing as one of the whole frame: it replaces what the window showed.
    void setFullDrawing() { m_bFull = true; }

private:
    CDrawItem& Add(CDrawItem::Kind kind, const CRect& rect, const CColor& color);

    CFrame* m_pFrame;
    void* m_pWindow;
    CColor m_frameColor = kBlackCColor;
    CColor m_fillColor = kWhiteCColor;
    CColor m_fontColor = kBlackCColor;
    int32_t m_font = kSystemFont;
    int32_t m_fontSize = kFontSizes[kSystemFont];
    int32_t m_face = kNormalFace;
    int32_t m_lineWidth = 1;
    CPoint m_pen;
    CPoint m_mouse;
    const CView* m_pView = nullptr;
    bool m_bFull = false;
    std::vector<CDrawItem> m_Items;
};

// The bundle (a CFBundleRef) whose resources hold the bitmaps; when null, the bundle of the module
// that carries the toolkit.
extern void* gBundleRef;

// A picture from the bundle's resources, "bmp%05d.png" of its ID, shared by reference counting: made
// with one reference, remember() adds one, forget() drops one and deletes the bitmap at none. A
// missing or unreadable picture is reported on standard error and gives an empty (0 x 0) bitmap.
class CBitmap
{
public:
    explicit CBitmap(int32_t resourceID);
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    void remember() { ++m_lRefs; }
    void forget();

    int32_t getResourceID() const { return m_lID; }
    int32_t getWidth() const;
    int32_t getHeight() const;
    bool isLoaded() const { return m_pImage != nullptr; }
    void setNoAlpha(bool bNoAlpha) { m_bNoAlpha = bNoAlpha; }
    bool getNoAlpha() const { return m_bNoAlpha; }

    // The part of the picture from offset, as large as rect, into rect.
    void draw(CDrawContext* pContext, const CRect& rect, const CPoint& offset = CPoint(0, 0));
    void drawTransparent(CDrawContext* pContext, const CRect& rect, const CPoint& offset = CPoint(0, 0));

    const std::shared_ptr<const CBitmapImage>& image() const { return m_pImage; }
    // Bitmaps alive in this module, for tests.
    static int32_t liveCount();

private:
    ~CBitmap();

    int32_t m_lID;
    int32_t m_lRefs = 1;
    bool m_bNoAlpha = true;
    std::shared_ptr<const CBitmapImage> m_pImage;
};

// ---- views ---------------------------------------------------------------------------------

class CView
{
public:
    explicit CView(const CRect& size);
    virtual ~CView();
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext* pContext);
    // A button state of -1 means: read it from the context.
    virtual void mouse(CDrawContext* pContext, CPoint& where, int32_t buttons = -1);
    virtual bool isDirty() const { return m_bDirty; }
    virtual void setDirty(bool bDirty = true) { m_bDirty = bDirty; }
    virtual const char* getClassName() const { return "CView"; }

    void setMouseEnabled(bool bEnabled) { m_bMouseEnabled = bEnabled; }
    bool getMouseEnabled() const { return m_bMouseEnabled; }
    void setTransparency(bool bTransparent) { m_bTransparencyEnabled = bTransparent; }
    bool getTransparency() const { return m_bTransparencyEnabled; }
    // The view keeps a reference to its background.
    virtual void setBackground(CBitmap* pBackground);
    CBitmap* getBackground() const { return m_pBackground; }
    const CRect& getViewSize() const { return size; }
    void setViewSize(const CRect& rect) { size = rect; }
    CFrame* getFrame() const { return m_pParentFrame; }
    void setFrame(CFrame* pFrame) { m_pParentFrame = pFrame; }

    // Draws the view at once into a context on its frame's window; nothing outside a frame.
    void redraw();

protected:
    CRect size;
    bool m_bDirty = false;
    bool m_bMouseEnabled = true;
    bool m_bTransparencyEnabled = false;
    CFrame* m_pParentFrame = nullptr;
    CBitmap* m_pBackground = nullptr;
};

class CControlListener
{
public:
    virtual ~CControlListener() {}
    virtual void valueChanged(CDrawContext* pContext, CControl* pControl) = 0;
    // Non-zero when the listener took a click with a modifier; 0 lets the control handle it.
    virtual int32_t controlModifierClicked(CDrawContext*, CControl*, int32_t /*button*/) { return 0; }
};

class CControl : public CView
{
public:
    CControl(const CRect& size, CControlListener* pListener = nullptr, int32_t tag = 0, CBitmap* pBackground = nullptr);

    virtual void setValue(float value) { m_fValue = value; }
    virtual float getValue() const { return m_fValue; }
    void setMin(float v) { m_fMin = v; }
    float getMin() const { return m_fMin; }
    void setMax(float v) { m_fMax = v; }
    float getMax() const { return m_fMax; }
    void setDefaultValue(float v) { m_fDefault = v; }
    float getDefaultValue() const { return m_fDefault; }
    void setTag(int32_t tag) { m_lTag = tag; }
    int32_t getTag() const { return m_lTag; }
    void setListener(CControlListener* pListener) { m_pListener = pListener; }
    CControlListener* getListener() const { return m_pListener; }
    // Keeps the value within minimum and maximum.
    void bounceValue();
    // A user's edit of the control begins and ends: told to the frame's editor.
    void beginEdit();
    void endEdit();

    bool isDirty() const override { return m_bDirty || m_fValue != m_fOldValue; }
    void setDirty(bool bDirty = true) override;
    const char* getClassName() const override { return "CControl"; }

protected:
    CControlListener* m_pListener;
    int32_t m_lTag;
    float m_fValue = 0.0f;
    float m_fOldValue = 0.0f;
    float m_fMin = 0.0f;
    float m_fMax = 1.0f;
    float m_fDefault = 0.5f;
};

// A text from the control's value, in a font, colours and alignment, over its background bitmap or
// back colour.
class CParamDisplay : public CControl
{
public:
    CParamDisplay(const CRect& size, CBitmap* pBackground = nullptr, int32_t style = 0);

    void draw(CDrawContext* pContext) override;
    const char* getClassName() const override { return "CParamDisplay"; }

    void setFont(int32_t font) { m_lFont = font; }
    int32_t getFont() const { return m_lFont; }
    void setFontColor(const CColor& c) { m_fontColor = c; }
    CColor getFontColor() const { return m_fontColor; }
    void setBackColor(const CColor& c) { m_backColor = c; }
    CColor getBackColor() const { return m_backColor; }
    void setFrameColor(const CColor& c) { m_frameColor = c; }
    CColor getFrameColor() const { return m_frameColor; }
    void setShadowColor(const CColor& c) { m_shadowColor = c; }
    CColor getShadowColor() const { return m_shadowColor; }
    void setHoriAlign(int32_t align) { m_lAlign = align; }
    int32_t getHoriAlign() const { return m_lAlign; }
    void setTxtFace(int32_t face) { m_lFace = face; }
    int32_t getTxtFace() const { return m_lFace; }
    void setStyle(int32_t style) { m_lStyle = style; }
    int32_t getStyle() const { return m_lStyle; }
    void setTextTransparency(bool b) { m_bTextTransparency = b; }
    bool getTextTransparency() const { return m_bTextTransparency; }
    void setBackOffset(const CPoint& p) { m_backOffset = p; }
    CPoint getBackOffset() const { return m_backOffset; }
    // The text drawn last (the stand-in's own, for dumps).
    const std::string& getLastText() const { return m_lastText; }

protected:
    // The background (bitmap, or back colour with a frame), then the text; a null text draws none.
    void drawText(CDrawContext* pContext, const char* pszText, CBitmap* pNewBack = nullptr);

    int32_t m_lFont = kSystemFont;
    int32_t m_lFace = kNormalFace;
    int32_t m_lAlign = kCenterText;
    int32_t m_lStyle;
    CColor m_fontColor = kWhiteCColor;
    CColor m_backColor = kBlackCColor;
    CColor m_frameColor = kBlackCColor;
    CColor m_shadowColor = kRedCColor;
    bool m_bTextTransparency = false;
    CPoint m_backOffset;
    std::string m_lastText;
};

class CTextLabel : public CParamDisplay
{
public:
    CTextLabel(const CRect& size, const char* pszText = nullptr, CBitmap* pBackground = nullptr, int32_t style = 0);
    void draw(CDrawContext* pContext) override;
    const char* getClassName() const override { return "CTextLabel"; }
    void setText(const char* pszText);
    const char* getText() const { return m_text.c_str(); }

private:
    std::string m_text;
};

// A knob: a value between the start angle and the start angle plus the range angle (clockwise from
// lower left to lower right by default), dragged around its centre or, in linear mode, up and down.
class CKnob : public CControl
{
public:
    CKnob(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground, CBitmap* pHandle,
          const CPoint& offset = CPoint(0, 0));
    ~CKnob() override;

    void draw(CDrawContext* pContext) override;
    void mouse(CDrawContext* pContext, CPoint& where, int32_t buttons = -1) override;
    const char* getClassName() const override { return "CKnob"; }
    virtual void drawHandle(CDrawContext* pContext);

    void setInsetValue(int32_t inset) { m_lInset = inset; }
    int32_t getInsetValue() const { return m_lInset; }
    void setColorHandle(const CColor& c) { m_colorHandle = c; }
    CColor getColorHandle() const { return m_colorHandle; }
    void setColorShadowHandle(const CColor& c) { m_colorShadowHandle = c; }
    CColor getColorShadowHandle() const { return m_colorShadowHandle; }
    void setStartAngle(float a);
    float getStartAngle() const { return m_fStartAngle; }
    void setRangeAngle(float a);
    float getRangeAngle() const { return m_fRangeAngle; }
    CBitmap* getHandleBitmap() const { return m_pHandle; }
    // The coefficients that turn a value into an angle: angle = (value - b) / a.
    float getAngleScale() const { return m_fACoef; }
    float getAngleOffset() const { return m_fBCoef; }
    int32_t getRadius() const { return m_lRadius; }

    // The handle's end point at the inset, relative to the knob's top left.
    void valueToPoint(CPoint& point) const;
    // The value of a point relative to the knob's top left.
    float valueFromPoint(const CPoint& point) const;

protected:
    void compute();

    CBitmap* m_pHandle;
    CPoint m_offset;
    int32_t m_lInset = 3;
    int32_t m_lRadius;
    CColor m_colorHandle = kWhiteCColor;
    CColor m_colorShadowHandle = {0x5a, 0x5a, 0x5a, 255};
    float m_fStartAngle;
    float m_fRangeAngle;
    float m_fACoef = 1.0f;
    float m_fBCoef = 0.0f;
};

// A knob drawn from a film strip of subPixmaps frames stacked vertically, each heightOfOneImage high.
class CAnimKnob : public CKnob
{
public:
    CAnimKnob(const CRect& size, CControlListener* pListener, int32_t tag, int32_t subPixmaps, int32_t heightOfOneImage,
              CBitmap* pBackground, const CPoint& offset = CPoint(0, 0));
    void draw(CDrawContext* pContext) override;
    const char* getClassName() const override { return "CAnimKnob"; }
    int32_t getSubPixmaps() const { return m_lSubPixmaps; }
    int32_t getHeightOfOneImage() const { return m_lHeightOfOneImage; }

private:
    int32_t m_lSubPixmaps;
    int32_t m_lHeightOfOneImage;
};

// A button that sends 1.0 when pressed and exactly one 0.0 when released, wherever the mouse is
// then; two states stacked vertically in its bitmap.
class CKickButton : public CControl
{
public:
    CKickButton(const CRect& size, CControlListener* pListener, int32_t tag, int32_t heightOfOneImage,
                CBitmap* pBackground, const CPoint& offset = CPoint(0, 0));
    void draw(CDrawContext* pContext) override;
    void mouse(CDrawContext* pContext, CPoint& where, int32_t buttons = -1) override;
    const char* getClassName() const override { return "CKickButton"; }

private:
    int32_t m_lHeightOfOneImage;
    CPoint m_offset;
};

// A menu of texts that pops up when clicked; the choice becomes its value and current entry.
class COptionMenu : public CParamDisplay
{
public:
    COptionMenu(const CRect& size, CControlListener* pListener, int32_t tag, CBitmap* pBackground = nullptr,
                CBitmap* pBgWhenClick = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    void draw(CDrawContext* pContext) override;
    void mouse(CDrawContext* pContext, CPoint& where, int32_t buttons = -1) override;
    const char* getClassName() const override { return "COptionMenu"; }

    // At index, or appended when index is -1 or beyond the end. "-" is a separator.
    bool addEntry(const char* pszText, int32_t index = -1);
    int32_t getNbEntries() const { return static_cast<int32_t>(m_Entries.size()); }
    const char* getEntry(int32_t index) const;
    // No entry is current then.
    void removeAllEntry()
    {
        m_Entries.clear();
        m_lCurrent = -1;
    }
    // The current entry, counting separators; -1 when none.
    int32_t getCurrent() const { return m_lCurrent; }
    bool setCurrent(int32_t index);
    int32_t getLastButton() const { return m_lLastButton; }
    // Pops the menu up: the chooser picks an entry, which becomes the value and current entry and is
    // told to the listener; nothing when nothing was picked.
    void takeFocus(CDrawContext* pContext);

protected:
    std::vector<std::string> m_Entries;
    int32_t m_lCurrent = -1;
    int32_t m_lLastButton = 0;
    CBitmap* m_pBgWhenClick;
};

// The top view: owns the views added to it and draws them in the order they were added, over its
// background colour. Its size is where it sits in the host's window; the views' rectangles are in
// its own coordinates.
class CFrame : public CView
{
public:
    CFrame(const CRect& size, void* pSystemWindow, AEffGUIEditor* pEditor);
    ~CFrame() override;

    void draw(CDrawContext* pContext) override;
    void drawRect(CDrawContext* pContext, const CRect& update);
    // To the last-added view under the point that takes the mouse.
    void mouse(CDrawContext* pContext, CPoint& where, int32_t buttons = -1) override;
    const char* getClassName() const override { return "CFrame"; }
    // Redraws the views that are dirty.
    void idle();

    bool addView(CView* pView);
    // Deletes every view.
    void removeAll();
    int32_t getNbViews() const { return static_cast<int32_t>(m_Views.size()); }
    CView* getView(int32_t index) const;
    void setBackgroundColor(const CColor& color) { m_backgroundColor = color; }
    CColor getBackgroundColor() const { return m_backgroundColor; }
    void* getSystemWindow() const { return m_pSystemWindow; }
    AEffGUIEditor* getEditor() const { return m_pEditor; }
    void beginEdit(int32_t index);
    void endEdit(int32_t index);

    // What the window shows: the last full drawing of the frame and what was drawn since.
    const std::vector<CDrawItem>& windowContents() const { return m_Contents; }
    void takeDrawing(std::vector<CDrawItem>&& items, bool bFull);
    // The frame open in a window, or null.
    static CFrame* inWindow(void* pWindow);

private:
    void* m_pSystemWindow;
    AEffGUIEditor* m_pEditor;
    CColor m_backgroundColor = kWhiteCColor;
    std::vector<CView*> m_Views;
    std::vector<CDrawItem> m_Contents;
};
