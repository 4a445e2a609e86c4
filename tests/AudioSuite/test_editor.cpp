// The editor window of the AudioSuite bundle on the toolkit stand-in: its layout, texts, menu, knobs
// and buttons, with an effect and a process of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "AudioSuite/AudioSuiteHost/Effect.h"
#include "AudioSuite/editor_test_util.h"
#include "Effects/catalogue.h"
#include "Effects/ToneEliminator.h"
#include "support/json_reader.h"
#include "Platform/VSTGUI/VTGUIHost.h"
#include "Services/ProductServices.h"
#include "Services/services_test_util.h"
#include "VST/PakCentral/GUIEdit.h"

namespace
{

using vttest::CTestEffect;
using vttest::CTestProcess;
using vttest::ProcessNote;

// Maps a normalized value to the full 32-bit control range in double precision, rounding half up.
// For example, 0.5 gives 2147483647.5 - 2147483648 + 0.5 = 0, 1.0 gives floor(2147483647.5) =
// INT32_MAX, and 0.0 gives floor(-2147483647.5) = INT32_MIN. The tests use it for the control
// values they expect the process to receive.
int32_t ControlValueOf(float v) { return static_cast<int32_t>(std::floor(double(v) * 4294967295.0 - 2147483648.0 + 0.5)); }

// The grey that the layout test expects behind the frame and behind every text label, including
// their frame colour.
const CColor kGrey166 = {166, 166, 166, 255};
int g_window;  // stands for a host window

// Odd indices get a name with a space ("Low Cut 1"), which the editor breaks into two label lines.
// Even ones ("Gain0") have none and stay on one line. The layout test relies on this when it adds
// a second label for odd columns only.
std::vector<std::string> Names(int32_t n)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i)
        names.push_back(i % 2 ? "Low Cut " + std::to_string(i) : "Gain" + std::to_string(i));
    return names;
}

// Copies the samples into a vector so that a contiguous array and its count can be handed to the
// scripted mouse. In these tests each sample is {h, v, buttons}, and a sample whose button state
// is 0 ends the press.
void Track(std::initializer_list<VTGUIMouseSample> samples)
{
    std::vector<VTGUIMouseSample> v(samples);
    VTGUISetMouseTrack(v.data(), static_cast<int32_t>(v.size()));
}

// A click of the host at a point of the frame, with the scripted mouse.
void Click(CGUIEditor& editor, int32_t h, int32_t v)
{
    // Passing -1 as the button state makes the frame take the buttons from the scripted mouse
    // rather than from the caller.
    CDrawContext context(editor.getFrame(), nullptr, editor.getFrame()->getSystemWindow());
    CPoint where(h, v);
    editor.getFrame()->mouse(&context, where, -1);
}

// The knob mode is global (it is set through a static call), so SetUp resets it to circular before
// each test. TearDown clears the scripted mouse and the menu chooser so that nothing scripted in
// one test reaches the next.
class Editor : public ::testing::Test
{
protected:
    void SetUp() override { AEffGUIEditor::setKnobMode(kCircularMode); }
    void TearDown() override
    {
        VTGUISetMouseTrack(nullptr, 0);
        VTGUISetMenuChooser(nullptr, nullptr);
    }
    // Writes the "Knobs Drag Vertical" preference that an editor reads when it opens: "yes" leads
    // to linear knob dragging and "no" to circular, as the knob drag test shows.
    void Prefer(const char* pszValue)
    {
        static_cast<CBaseProductServices*>(GetLibProductServices())->SetRegistryKey("Common", "Knobs Drag Vertical", pszValue);
    }

    vttest::CPreferenceRoots m_roots;
    // Gives the pixel size of each bundle bitmap by resource number, from which the expected view
    // rectangles are computed.
    vttest::CEditorBitmaps m_bitmaps{VT_AS_PRODUCT_BUNDLE};
};

// ---- layout --------------------------------------------------------------------------------

struct ExpectedView
{
    std::string cls;
    CRect rect;
    // A tag of -1 means the view's tag is not checked.
    int32_t tag;  // -1: not a control of its own
};

// Parameterized by the parameter count. The values used cover fewer than three columns (the width
// never drops below three), more than three, and more than the ten columns the editor shows.
class Layout : public Editor, public ::testing::WithParamInterface<int32_t>
{
};

TEST_P(Layout, ColumnsTagsOrderFontsAndColours)
{
    const int32_t n = GetParam();
    CTestEffect effect("Vantrel Swirl", Names(n));
    CTestProcess process;
    CGUIEditor editor(&effect, true, &process);
    // Only the first ten parameters get columns, and the width is at least three 68-pixel columns.
    // For example, n = 2 gives W = 204, and n = 11 gives W = 680.
    const int32_t shown = std::min(n, 10);
    const int32_t W = 68 * std::max(3, shown);
    ERect* pRect = nullptr;
    ASSERT_TRUE(editor.getRect(&pRect));
    // A copy, because pRect points at the editor's own rectangle, which is compared after open to
    // show that opening leaves its top and bottom alone.
    const ERect before = *pRect;
    EXPECT_EQ(before.top, 0);
    EXPECT_EQ(before.left, 0);
    EXPECT_EQ(before.bottom, 130);
    EXPECT_EQ(before.right, W);

    ASSERT_TRUE(editor.open(&g_window));
    CFrame* frame = editor.getFrame();
    ASSERT_TRUE(frame);
    // The frame is placed 80 pixels down, while the rectangle reported to the host stays 0..130.
    // 80 + 130 gives the bottom of 210.
    EXPECT_EQ(frame->getViewSize(), CRect(0, 80, W, 210)) << "only the frame lies below the host's controls";
    EXPECT_EQ(pRect->bottom, before.bottom);
    EXPECT_EQ(pRect->top, before.top);
    EXPECT_EQ(frame->getBackgroundColor(), kGrey166);

    // Bitmap 114 is a strip of 45 knob frames and bitmaps 117 and 129 hold two button states,
    // which is why their heights are divided by 45 and by 2 below. Bitmap 118 is used whole for
    // the menu.
    const auto [kw, kh] = m_bitmaps.Size(114);
    const auto [hw, hh] = m_bitmaps.Size(117);
    const auto [iw, ih] = m_bitmaps.Size(129);
    const auto [mw, mh] = m_bitmaps.Size(118);
    // The header views come first, in the order added: the title, the buttons tagged 101 then 100,
    // and the menu tagged 102. The buttons and the menu start 4 pixels above the frame's top.
    std::vector<ExpectedView> expected = {
        {"CTextLabel", CRect(6, 2, W - 71, 28), -1},
        {"CKickButton", CRect(W - 56, -4, W - 56 + hw, -4 + hh / 2), 101},
        {"CKickButton", CRect(W - 81, -4, W - 81 + iw, -4 + ih / 2), 100},
        {"CMyOptionMenu", CRect(W - 31, -4, W - 31 + mw, -4 + mh), 102},
    };
    for (int32_t i = 0; i < shown; ++i)
    {
        const int32_t x0 = 68 * i;
        // Each knob is centred on its column's middle at x0 + 34, so column 1's knob is centred on
        // x = 102. Its height is one frame of the strip.
        expected.push_back({"CAnimKnob", CRect(x0 + 34 - kw / 2, 31, x0 + 34 - kw / 2 + kw, 31 + kh / 45), i});
        // The value display is 48 pixels wide with 10 pixels of margin on each side of its column.
        // The name label spans the whole column below it.
        expected.push_back({"CFullParamDisplay", CRect(x0 + 10, 83, x0 + 58, 98), i});
        expected.push_back({"CTextLabel", CRect(x0, 100, x0 + 68, 112), -1});
        // Only names with a space (odd indices from Names) get a second label line.
        if (i % 2)
            expected.push_back({"CTextLabel", CRect(x0, 112, x0 + 68, 124), -1});
    }
    // Four header views plus three views per even column and four per odd one. For n = 2 that is 4
    // + 3 + 4 = 11.
    ASSERT_EQ(frame->getNbViews(), static_cast<int32_t>(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k)
    {
        CView* v = frame->getView(static_cast<int32_t>(k));
        SCOPED_TRACE("view " + std::to_string(k) + " " + expected[k].cls);
        EXPECT_EQ(std::string(v->getClassName()), expected[k].cls);
        EXPECT_EQ(v->getViewSize(), expected[k].rect);
        if (expected[k].tag >= 0)
        {
            EXPECT_EQ(static_cast<CControl*>(v)->getTag(), expected[k].tag);
        }
        // Only the text-bearing views (labels, value displays and the menu) have fonts and colours
        // to check. Knobs and buttons stop here.
        auto* d = dynamic_cast<CParamDisplay*>(v);
        if (!d)
            continue;
        // View 0 is the title, the only label in the big bold left-aligned font.
        if (expected[k].cls == "CTextLabel" && k == 0)
        {
            EXPECT_EQ(d->getFont(), kNormalFontBig);
            EXPECT_EQ(d->getTxtFace(), kBoldFace);
            EXPECT_EQ(d->getHoriAlign(), kLeftText);
            EXPECT_STREQ(static_cast<CTextLabel*>(v)->getText(), "Swirl");
        }
        else if (expected[k].cls == "CTextLabel")
        {
            EXPECT_EQ(d->getFont(), kNormalFontSmaller);
            EXPECT_EQ(d->getHoriAlign(), kCenterText);
        }
        else if (expected[k].cls == "CFullParamDisplay")
        {
            EXPECT_EQ(d->getFont(), kNormalFontSmall);
            EXPECT_EQ(d->getBackColor(), kWhiteCColor);
            EXPECT_EQ(d->getFrameColor(), kGreyCColor);
            EXPECT_EQ(d->getStyle(), 1);
        }
        else if (expected[k].cls == "CMyOptionMenu")
        {
            EXPECT_EQ(d->getFont(), kNormalFont);
            EXPECT_EQ(d->getFontColor(), kWhiteCColor);
            EXPECT_EQ(d->getBackColor(), kRedCColor);
            EXPECT_EQ(d->getHoriAlign(), kLeftText);
        }
        // This also applies to the title, so every label is black text on the grey background.
        if (expected[k].cls == "CTextLabel")
        {
            EXPECT_EQ(d->getFontColor(), kBlackCColor);
            EXPECT_EQ(d->getBackColor(), kGrey166);
            EXPECT_EQ(d->getFrameColor(), kGrey166);
        }
    }

    // Drawn whole, the frame's background comes first, then each view in the order added.
    editor.draw(nullptr);
    // Runs of draw items from the same view collapse into one entry, so each view appears once if
    // its items are drawn together. The frame's background must be first, then each view in the
    // order added.
    std::vector<const CView*> order;
    for (const CDrawItem& item : frame->windowContents())
        if (order.empty() || order.back() != item.view)
            order.push_back(item.view);
    ASSERT_EQ(order.size(), expected.size() + 1);
    EXPECT_EQ(order[0], frame);
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(order[k + 1], frame->getView(static_cast<int32_t>(k)));
    // The title's text as drawn.
    const CDrawItem* title = nullptr;
    // Keeps the last text item drawn for view 0, the title.
    for (const CDrawItem& item : frame->windowContents())
        if (item.kind == CDrawItem::kText && item.view == frame->getView(0))
            title = &item;
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "Swirl");
    EXPECT_EQ(title->fontSize, 14);
    EXPECT_EQ(title->face, kBoldFace);
    EXPECT_EQ(title->color, kBlackCColor);
    EXPECT_EQ(title->align, kLeftText);
}

// Covers two, three, nine and eleven parameters.
INSTANTIATE_TEST_SUITE_P(Parameters, Layout, ::testing::Values(2, 3, 9, 11));

// The window's dump, read back.
vttest::CJson Dump(void* pWindow)
{
    // Writes the window's dump through the temporary file's descriptor, moves back to the start,
    // and reads the text byte by byte before parsing it. If no temporary file can be made, the
    // failure is recorded and the parse of empty text is returned.
    FILE* f = std::tmpfile();
    EXPECT_TRUE(f);
    if (!f)
        return vttest::CJson::Parse("");
    EXPECT_EQ(VTGUIWriteDump(pWindow, fileno(f)), 0);
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(f);
    return vttest::CJson::Parse(text);
}

// The Tone Eliminator's frequencies fit its 48-pixel display up to four digits before the point;
// longer ones cannot, and the dump says so. Every other text of the window fits.
TEST_F(Editor, TheToneEliminatorsTextsFitWhereTheLayoutHasRoomForThem)
{
    // The real Tone Eliminator behind the effect adaptor, with no process attached to the editor.
    CEffect adaptor(nullptr, new CToneEliminator);
    CGUIEditor editor(&adaptor, true, nullptr);
    editor.open(&g_window);
    char szName[64] = {};
    adaptor.getParameterName(0, szName);
    ASSERT_STREQ(szName, "Frequency");
    // View 5 is the first column's value display: it comes after the title, two buttons, menu and
    // first knob, and is tagged 0.
    const CView* pFrequency = editor.getFrame()->getView(5);
    ASSERT_EQ(static_cast<const CControl*>(pFrequency)->getTag(), 0);
    int fitting = 0, cut = 0;
    // Sweeps parameter 0 over 41 evenly spaced values from 0 to 1, redrawing and dumping the
    // window each time.
    for (int i = 0; i <= 40; ++i)
    {
        adaptor.setParameter(0, static_cast<float>(i) / 40.0f);
        editor.draw(nullptr);
        const vttest::CJson dump = Dump(&g_window);
        ASSERT_TRUE(dump.ok());
        for (size_t k = 0; k < dump["views"].size(); ++k)
        {
            const vttest::CJson& view = dump["views"][k];
            if (!view.has("fits"))
                continue;
            const std::string text = view["text"].str();
            SCOPED_TRACE(text);
            const bool bFrequency = k == 5;
            // The frequency display has room when the first '.' is at index 4 or less, that is,
            // four digits at most before the point. "1000.0" fits but "12000.0" does not. A text
            // without '.' gets npos from find, which counts as no room. Every other view that
            // reports "fits" must fit.
            const bool bRoom = !bFrequency || text.find('.') <= 4;
            EXPECT_EQ(view["fits"].boolean(), bRoom);
            if (bFrequency)
                ++(bRoom ? fitting : cut);
        }
    }
    // Both outcomes must occur, so the sweep really reaches frequencies on both sides of the
    // limit.
    EXPECT_GT(fitting, 0);
    EXPECT_GT(cut, 0);
}

TEST_F(Editor, TitlesAndHelpIDs)
{
    // Only the exact, case-sensitive "Vantrel " prefix is dropped from the title. Names with that
    // prefix but no match, or without it, get the unknown-effect help ID and keep their whole
    // name. "Vantrel " alone leaves an empty title.
    const struct
    {
        const char* name;
        const char* title;
        int32_t help;
    } cases[] = {
        {"Vantrel Adjust Highs", "Adjust Highs", 2}, {"Vantrel Graphic EQ", "Graphic EQ", 5},
        {"Vantrel Swirl", "Swirl", 9},               {"Vantrel Tone Eliminator", "Tone Eliminator", 10},
        {"Other Effect", "Other Effect", kVTHelpIDUnknownEffect},
        {"vantrel Swirl", "vantrel Swirl", kVTHelpIDUnknownEffect},
        {"Vantrel ", "", kVTHelpIDUnknownEffect},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestEffect effect(c.name, Names(2));
        CGUIEditor editor(&effect, true, nullptr);
        // The help ID is asked for before the editor opens, so it does not depend on the frame.
        EXPECT_EQ(editor.GetHelpID(), c.help);
        editor.open(&g_window);
        EXPECT_STREQ(static_cast<CTextLabel*>(editor.getFrame()->getView(0))->getText(), c.title);
    }
}

TEST_F(Editor, EveryCatalogueRowHasItsTitleAndTheHelpIDOfItsRow)
{
    // The title and help ID an editor shows for an effect of that name.
    auto shown = [](const char* pszName) {
        CTestEffect effect(pszName, Names(2));
        CGUIEditor editor(&effect, true, nullptr);
        editor.open(&g_window);
        return std::make_pair(std::string(static_cast<CTextLabel*>(editor.getFrame()->getView(0))->getText()),
                              editor.GetHelpID());
    };
    const std::string prefix = "Vantrel ";
    for (const VTEffectInfo& e : g_VTEffects)
    {
        const std::string name = e.pszDisplayName;
        // Every catalogue name must carry the prefix, or the expected title computed below would
        // be wrong.
        ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
        EXPECT_EQ(shown(e.pszDisplayName), std::make_pair(name.substr(prefix.size()), e.lHelpID));
    }
    // A name outside the catalogue shares no effect's help ID.
    const int32_t lOther = shown("Vantrel Other").second;
    EXPECT_EQ(lOther, kVTHelpIDUnknownEffect);
    for (const VTEffectInfo& e : g_VTEffects)
        EXPECT_NE(lOther, e.lHelpID) << e.pszDisplayName;
}

TEST_F(Editor, NamesBreakAtTheirLastSpace)
{
    const struct
    {
        const char* name;
        const char* first;
        // A space at the very start does not split the name (" Lead" stays whole). A trailing
        // space splits it into "Trail" and an empty second line.
        const char* second;  // null: one line
    } cases[] = {
        {"62 Hz", "62", "Hz"},           {"Center Frequency", "Center", "Frequency"},
        {"Low Shelf Gain", "Low Shelf", "Gain"}, {"Gain/Cut", "Gain/Cut", nullptr},
        {" Lead", " Lead", nullptr},     {"Trail ", "Trail", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestEffect effect("Vantrel Swirl", {c.name});
        CGUIEditor editor(&effect, true, nullptr);
        editor.open(&g_window);
        CFrame* f = editor.getFrame();
        // Title, two buttons, menu, knob, display, then the names.
        ASSERT_EQ(f->getNbViews(), c.second ? 8 : 7);
        // View 6 is the first line of the name; the second, when there is one, follows as view 7.
        EXPECT_STREQ(static_cast<CTextLabel*>(f->getView(6))->getText(), c.first);
        if (c.second)
        {
            EXPECT_STREQ(static_cast<CTextLabel*>(f->getView(7))->getText(), c.second);
        }
    }
}

// ---- menu, knobs, buttons -------------------------------------------------------------------

int32_t ChooseThird(void*, int32_t count, const char* const*, int32_t) { return count > 3 ? 3 : -1; }
// A chooser's result is the index picked from the menu's entries, with -1 meaning no choice.
// ChooseThird above picks index 3 only when there are more than three entries, and this one never
// picks.
int32_t ChooseNone(void*, int32_t, const char* const*, int32_t) { return -1; }

TEST_F(Editor, APresetChosenInTheMenuMovesEveryKnobAndControl)
{
    // Eleven parameters and twelve presets: the menu lists only the first ten presets, and only
    // ten knobs are shown.
    CTestEffect effect("Vantrel Graphic EQ", Names(11), 12);
    CTestProcess process;
    CGUIEditor editor(&effect, true, &process);
    editor.open(&g_window);
    auto* menu = static_cast<CMyOptionMenu*>(editor.getFrame()->getView(3));
    ASSERT_EQ(menu->getNbEntries(), 10) << "the first ten presets";
    EXPECT_STREQ(menu->getEntry(9), "Preset 9");
    // Nothing is chosen until the menu is used.
    EXPECT_EQ(menu->getCurrent(), -1);

    VTGUISetMenuChooser(ChooseNone, nullptr);
    const CRect r = menu->getViewSize();
    Track({{r.left + 5, r.top + 10, kLButton}});
    Click(editor, r.left + 5, r.top + 10);
    EXPECT_TRUE(effect.programs.empty()) << "a menu left without a choice changes nothing";
    EXPECT_TRUE(process.notes.empty());
    // Drops whatever edits the unchosen menu recorded, so the check below covers only the chosen
    // preset.
    effect.edits.clear();

    VTGUISetMenuChooser(ChooseThird, nullptr);
    Track({{r.left + 5, r.top + 10, kLButton}});
    Click(editor, r.left + 5, r.top + 10);
    EXPECT_EQ(effect.programs, std::vector<int32_t>{3});
    std::vector<ProcessNote> expected;
    for (int32_t i = 0; i < 11; ++i)
        expected.push_back({'s', i + 2, ControlValueOf(CTestEffect::PresetValue(3, i))});
    EXPECT_EQ(process.notes, expected) << "every parameter's control, none of the menu's edit";
    const std::vector<std::pair<char, int32_t>> edits = {{'b', 102}, {'e', 102}};
    EXPECT_EQ(effect.edits, edits) << "the menu ends the edit it begins";
    // Knob i is the first view of its column.
    int32_t k = 4;
    for (int32_t i = 0; i < 10; ++i)
    {
        auto* knob = static_cast<CControl*>(editor.getFrame()->getView(k));
        EXPECT_EQ(knob->getTag(), i);
        EXPECT_FLOAT_EQ(knob->getValue(), CTestEffect::PresetValue(3, i));
        k += i % 2 ? 4 : 3;
    }
}

// With more parameters than the menu's tag, the menu's edit still reaches the process as no
// control's edit: only the parameters the editor shows have controls to edit.
TEST_F(Editor, OnlyShownParametersReachTheProcessAsEdits)
{
    // With kVTTagMenu + 2 parameters there is a parameter whose index equals the menu's tag, yet
    // the menu's own edit must still not reach the process.
    CTestEffect effect("Vantrel Graphic EQ", Names(kVTTagMenu + 2), 4);
    CTestProcess process;
    CGUIEditor editor(&effect, true, &process);
    editor.open(&g_window);
    const CRect r = editor.getFrame()->getView(3)->getViewSize();
    VTGUISetMenuChooser(ChooseThird, nullptr);
    Track({{r.left + 5, r.top + 10, kLButton}});
    Click(editor, r.left + 5, r.top + 10);
    ASSERT_EQ(effect.programs, std::vector<int32_t>{3});
    // Choosing the preset produces only set notes, with no begin or end for the menu.
    for (const ProcessNote& note : process.notes)
        EXPECT_EQ(note.kind, 's') << note.index;
    const struct
    {
        int32_t index;
        bool bControl;
    } edits[] = {{kVTEditorMaxParameters - 1, true}, {kVTEditorMaxParameters, false}, {kVTTagMenu, false}, {-1, false}};
    for (const auto& e : edits)
    {
        process.notes.clear();
        editor.beginEdit(e.index);
        editor.endEdit(e.index);
        const std::vector<ProcessNote> expected = {{'b', e.index + 2, 0}, {'e', e.index + 2, 0}};
        EXPECT_EQ(process.notes, e.bControl ? expected : std::vector<ProcessNote>{}) << e.index;
    }
}

TEST_F(Editor, AKnobDragGoesToTheEffectTheProcessAndTheHostsEdit)
{
    // Stored before the editor opens, because open reads the preference into the global knob mode.
    Prefer("yes");
    CTestEffect effect("Vantrel Swirl", Names(3));
    CTestProcess process;
    CGUIEditor editor(&effect, true, &process);
    editor.open(&g_window);
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), kLinearMode) << "the stored preference";
    // Knob 1's centre; up 20 pixels in linear mode is a tenth of the range.
    const int32_t h = 68 + 34, v = 55;
    Track({{h, v, kLButton}, {h, v - 10, kLButton}, {h, v - 20, kLButton}, {h, v - 20, 0}});
    Click(editor, h, v);
    EXPECT_FLOAT_EQ(effect.getParameter(1), 0.6f);
    ASSERT_GE(process.notes.size(), 3u);
    // The process sees begin first and end last, with the final value set just before the end, all
    // under parameter 1's process index of 3. The effect's edits use the plain index 1.
    EXPECT_EQ(process.notes.front(), (ProcessNote{'b', 3, 0}));
    EXPECT_EQ(process.notes.back(), (ProcessNote{'e', 3, 0}));
    EXPECT_EQ(process.notes[process.notes.size() - 2], (ProcessNote{'s', 3, ControlValueOf(0.6f)}));
    const std::vector<std::pair<char, int32_t>> edits = {{'b', 1}, {'e', 1}};
    EXPECT_EQ(effect.edits, edits);

    // Another process's Info window stored "no": the next editor opened drags around the knob.
    Prefer("no");
    // The first editor left the mode linear, so getting circular back shows that each open reads
    // the stored preference again.
    CGUIEditor second(&effect, true, &process);
    second.open(&g_window);
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), kCircularMode);
}

TEST_F(Editor, EachEditorKnowsWhetherItIsOpen)
{
    CTestEffect a("Vantrel Swirl", Names(2)), b("Vantrel Swirl", Names(9));
    CGUIEditor first(&a, true, nullptr), second(&b, true, nullptr);
    ASSERT_TRUE(first.open(&g_window));
    CFrame* frame = first.getFrame();
    // Opening an already open editor keeps the same frame instead of building a new one.
    ASSERT_TRUE(first.open(&g_window));
    EXPECT_EQ(first.getFrame(), frame) << "an open editor stays as it is";
    int other;
    ASSERT_TRUE(second.open(&other));
    EXPECT_TRUE(second.IsOpen()) << "a second instance builds its own view";
    EXPECT_GT(second.getFrame()->getNbViews(), 4);
    first.close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(second.IsOpen());
    // A second close of a closed editor is harmless, and reopening places the frame as before.
    first.close();
    ASSERT_TRUE(first.open(&g_window));
    EXPECT_EQ(first.getFrame()->getViewSize().top, 80) << "opened again, the frame is 80 pixels down again";
}

TEST_F(Editor, SetParameterShowsTheEffectsValueOnlyForAShownParameterWhileOpen)
{
    CTestEffect effect("Vantrel Swirl", Names(11));
    CGUIEditor editor(&effect, true, nullptr);
    // Sent before open, so there are no controls to update.
    editor.setParameter(0, 0.0f);  // closed: nothing
    editor.open(&g_window);
    // A value set on the effect reaches both the knob and the value display of column 0 (views 4
    // and 5).
    effect.setParameter(0, 0.8f);
    auto* knob = static_cast<CControl*>(editor.getFrame()->getView(4));
    auto* display = static_cast<CControl*>(editor.getFrame()->getView(5));
    EXPECT_FLOAT_EQ(knob->getValue(), 0.8f);
    EXPECT_FLOAT_EQ(display->getValue(), 0.8f);
    const int32_t views = editor.getFrame()->getNbViews();
    // Parameter 10 has no column (only ten are shown), and -1 and 11 are out of range. None of
    // them may add or remove views.
    effect.setParameter(10, 0.1f);
    editor.setParameter(-1, 0.0f);
    editor.setParameter(11, 0.0f);
    EXPECT_EQ(editor.getFrame()->getNbViews(), views);
}

TEST_F(Editor, ButtonsActOnReleaseAndTheArgumentListIsReleasedWhenNoFolderIsFound)
{
    CTestEffect effect("Vantrel Swirl", Names(2));
    CGUIEditor editor(&effect, true, nullptr);
    editor.open(&g_window);
    // View 1 is the help button, tagged 101.
    const CRect help = editor.getFrame()->getView(1)->getViewSize();
    // Counts live CF objects so the test can check at the end that none were left behind.
    const CFIndex live = VTCFGetLiveObjectCount();
    testing::internal::CaptureStdout();
    // The test program is image 0, which holds no plug-in: the helper's folder is not found.
    char szFolder[64];
    EXPECT_FALSE(editor.GetExecutableFolder(szFolder, sizeof szFolder));
    EXPECT_STREQ(szFolder, "");
    // The press starts on the button, moves 200 pixels away and is released there, so the button
    // never acts.
    Track({{help.left + 2, 6, kLButton}, {help.left + 200, 6, kLButton}, {help.left + 200, 6, 0}});
    Click(editor, help.left + 2, 6);
    editor.ShowEffectHelp();
    CFMutableArrayRef args = CFArrayCreateMutable(nullptr, 0, nullptr);
    CFArrayAppendValue(args, CFSTR("--info"));
    // The test creates the array and never releases it, so the unchanged live count requires
    // LaunchHelperApp to release it, even when no folder is found.
    editor.LaunchHelperApp(args);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no folder, no launch";
    EXPECT_EQ(VTCFGetLiveObjectCount(), live) << "every list and string went";
}

// ---- the controls ----------------------------------------------------------------------------

class CCountingListener : public CControlListener
{
public:
    // Records every value a control reports, in order.
    void valueChanged(CDrawContext*, CControl* c) override { values.push_back(c->getValue()); }
    // When claim is set, counts the click and returns nonzero so that the control treats the
    // modifier click as taken. The menu then does not open.
    int32_t controlModifierClicked(CDrawContext*, CControl*, int32_t) override { return claim ? ++claimed : 0; }
    std::vector<float> values;
    bool claim = false;
    int claimed = 0;
};

TEST_F(Editor, AKickButtonSendsOneOnPressAndExactlyOneZeroOnRelease)
{
    CCountingListener listener;
    CFrame frame(CRect(0, 0, 200, 100), &g_window, nullptr);
    auto* button = new CKickButton(CRect(10, 10, 34, 38), &listener, 101, 28, nullptr);
    frame.addView(button);
    CDrawContext context(&frame, nullptr, &g_window);
    // Pressed, dragged out and back and out again, released outside.
    Track({{12, 12, kLButton}, {100, 12, kLButton}, {12, 12, kLButton}, {100, 90, kLButton}, {100, 90, 0}});
    CPoint where(12, 12);
    frame.mouse(&context, where, -1);
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
}

TEST_F(Editor, TheMenuOpensForItsButtonsAndLetsTheListenerTakeModifierClicks)
{
    CCountingListener listener;
    CFrame frame(CRect(0, 0, 200, 100), &g_window, nullptr);
    auto* menu = new CMyOptionMenu(CRect(0, 0, 28, 28), &listener, 102, nullptr, nullptr, 0);
    menu->addEntry("A");
    menu->addEntry("B");
    menu->addEntry("C");
    menu->addEntry("D");
    frame.addView(menu);
    VTGUISetMenuChooser(ChooseThird, nullptr);
    CDrawContext context(&frame, nullptr, &g_window);
    CPoint where(5, 5);
    const struct
    {
        // The left and right buttons and kApple open the menu, and the middle button does not.
        // Shift with the left button opens it only when the listener does not claim the click.
        int32_t given;       // the state handed over
        int32_t reported;    // what the mouse reports for -1
        bool claim;
        size_t opened;       // valueChanged calls expected
    } cases[] = {
        {kLButton, 0, false, 1}, {kRButton, 0, false, 1},       {kApple, 0, false, 1},
        {kMButton, 0, false, 0}, {kLButton | kShift, 0, true, 0}, {kLButton | kShift, 0, false, 1},
        // -1 is resolved first: a plain left click is no modifier click.
        {-1, kLButton, true, 1}, {-1, kMButton, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.given) + " " + std::to_string(c.reported));
        listener.values.clear();
        listener.claim = c.claim;
        Track({{5, 5, c.reported}});
        menu->mouse(&context, where, c.given);
        EXPECT_EQ(listener.values.size(), c.opened);
    }
    // ChooseThird picked index 3 on each opening, with four entries.
    EXPECT_EQ(menu->getCurrent(), 3);
    // The menu draws only its background, whatever is chosen.
    CDrawContext drawn(&frame, nullptr, nullptr);
    menu->draw(&drawn);
    EXPECT_FALSE(drawn.items().empty());
    for (const CDrawItem& item : drawn.items())
        EXPECT_NE(item.kind, CDrawItem::kText);
}

TEST_F(Editor, AValueDisplayShowsTheEffectsTextWithItsUnit)
{
    // The test effect shows "1000" for the value 1.0, with its label "Hz" appended after a space.
    CTestEffect effect("Vantrel Swirl", Names(2));
    effect.setParameter(0, 1.0f);
    CFrame frame(CRect(0, 0, 200, 100), &g_window, nullptr);
    auto* shown = new CFullParamDisplay(CRect(0, 0, 48, 15), nullptr, 0, &effect, 0);
    auto* bare = new CFullParamDisplay(CRect(0, 20, 48, 35), nullptr, 0, nullptr, 1);
    frame.addView(shown);
    frame.addView(bare);
    bare->setValue(0.5f);
    const auto text = [&](CFullParamDisplay* d) {
        CDrawContext context(&frame, nullptr, nullptr);
        d->draw(&context);
        for (const CDrawItem& item : context.items())
            if (item.kind == CDrawItem::kText)
                return item.text;
        return std::string("(none)");
    };
    EXPECT_EQ(text(shown), "1000 Hz");
    effect.label = "";
    // With an empty label the space before the unit is kept.
    EXPECT_EQ(text(shown), "1000 ");
    // Without an effect, the display formats its own value with two decimals.
    EXPECT_EQ(text(bare), "0.50");
    shown->setFontSize(24);
    EXPECT_EQ(shown->getFontSize(), 24);
    EXPECT_EQ(shown->getFont(), kNormalFont);
    EXPECT_TRUE(shown->getTextTransparency());
}

// The handle's end at a distance d inside the radius r, along the value's angle: 225 degrees at 0
// to -45 degrees at 1, clockwise.
CPoint HandlePoint(int32_t r, float value, int32_t d)
{
    // Angle 225 - 270 * value degrees: 225 at 0, 90 (straight up) at 0.5 and -45 at 1. Adding 0.5
    // before truncation rounds the non-negative coordinates. For r = 20, value 0.5 and d = 10: cos
    // is about 0, giving h = 20, and v = 20 - 10 + 0.5, truncated to 10.
    const double a = (225.0 - 270.0 * value) * 3.14159265358979323846 / 180.0;
    return CPoint(static_cast<int32_t>(r + std::cos(a) * (r - d) + 0.5), static_cast<int32_t>(r - std::sin(a) * (r - d) + 0.5));
}

TEST_F(Editor, MyKnobDrawsAHandleBetweenItsTwoInsets)
{
    CFrame frame(CRect(0, 0, 200, 100), &g_window, nullptr);
    for (float value : {0.0f, 0.3f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(value);
        // A 40-pixel knob at (20, 10), so the radius is 20, with insets 2 and 10 for the handle's
        // two ends.
        auto* knob = new CMyKnob(CRect(20, 10, 60, 50), nullptr, 0, nullptr, nullptr, CPoint(0, 0), 2, 10);
        frame.addView(knob);
        knob->setValue(value);
        CDrawContext context(&frame, nullptr, nullptr);
        knob->drawHandle(&context);
        ASSERT_EQ(context.items().size(), 2u);
        CPoint p1 = HandlePoint(20, value, 2), p2 = HandlePoint(20, value, 10);
        const CDrawItem& shadow = context.items()[0];
        EXPECT_EQ(shadow.kind, CDrawItem::kLine);
        // The shadow is offset one pixel left of the knob's origin and the handle one pixel up. At
        // 0.5 the shadow runs (39, 12) to (39, 20) and the handle (40, 11) to (40, 19).
        EXPECT_EQ(shadow.rect, CRect(20 - 1 + p1.h, 10 + p1.v, 20 - 1 + p2.h, 10 + p2.v));
        EXPECT_EQ(shadow.color, knob->getColorShadowHandle());
        EXPECT_EQ(context.items()[1].rect, CRect(20 + p1.h, 9 + p1.v, 20 + p2.h, 9 + p2.v));
        EXPECT_EQ(context.items()[1].color, knob->getColorHandle());
    }
    // With a handle bitmap only the bitmap is drawn, centred at the second inset.
    CBitmap* handle = new CBitmap(120);
    auto* knob = new CMyKnob(CRect(20, 10, 60, 50), nullptr, 0, nullptr, handle, CPoint(0, 0), 2, 10);
    // The test drops its own reference once the knob has been given the bitmap.
    handle->forget();
    frame.addView(knob);
    knob->setValue(0.5f);
    CDrawContext context(&frame, nullptr, nullptr);
    knob->drawHandle(&context);
    ASSERT_EQ(context.items().size(), 1u);
    const auto [w, h] = m_bitmaps.Size(120);
    const CPoint p2 = HandlePoint(20, 0.5f, 10);
    EXPECT_EQ(context.items()[0].kind, CDrawItem::kBitmap);
    // Centred on the outer end point: at 0.5 that is (20, 10) inside the knob, or (40, 20) in the
    // frame.
    EXPECT_EQ(context.items()[0].rect, CRect(20 + p2.h - w / 2, 10 + p2.v - h / 2, 20 + p2.h - w / 2 + w, 10 + p2.v - h / 2 + h));
}

TEST_F(Editor, AnEditorThatGoesIsNoLongerItsEffectsEditor)
{
    CTestEffect effect("Vantrel Swirl", Names(2));
    {
        CGUIEditor editor(&effect, true, nullptr);
        // Constructing the editor registers it with the effect and sets the effect's has-editor
        // flag.
        EXPECT_EQ(effect.getEditor(), &editor);
        EXPECT_TRUE(effect.getAeffect()->flags & effFlagsHasEditor);
        editor.open(&g_window);
    }
    EXPECT_EQ(effect.getEditor(), nullptr);
    EXPECT_EQ(CFrame::inWindow(&g_window), nullptr) << "its frame went with it";
    // The effect must not reach the destroyed editor through any reference it kept.
    effect.setParameter(0, 0.2f);  // reaches no editor
}

}
