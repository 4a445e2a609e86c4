// The central module's build of the editor window: what differs from the AudioSuite build, with a
// central object and an effect of the test's own. Nothing in the module makes this editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AudioSuite/editor_test_util.h"
#include "Platform/VSTGUI/VTGUIHost.h"
#include "VST/PakCentral/GUIEdit.h"

namespace
{

using vttest::CTestEffect;

// Records the calls the editor makes to it: InfoDialog windows, and OpenHelp window and topic
// pairs. IsDragVertical returns `vertical`, which tests set before opening.
class CTestCentral : public IPlugCentral
{
public:
    AEffEditor* GetEditor() override { return nullptr; }
    void Release() override {}
    int32_t InfoDialog(void* pWindow) override
    {
        infos.push_back(pWindow);
        return 0;
    }
    bool IsDragVertical() override { return vertical; }
    void OpenHelp(void* pWindow, unsigned int topic) override { helps.push_back({pWindow, topic}); }

    bool vertical = false;
    std::vector<void*> infos;
    std::vector<std::pair<void*, unsigned int>> helps;
};

// Only its address is used, as the system window passed to open, so tests can check that the same
// pointer reaches the central object.
int g_window;

void Click(CGUIEditor& editor, int32_t h, int32_t v, std::initializer_list<VTGUIMouseSample> track)
{
    std::vector<VTGUIMouseSample> samples(track);
    // The frame's mouse-tracking loop reads these queued samples instead of a real mouse; the
    // press itself is delivered with button -1.
    VTGUISetMouseTrack(samples.data(), static_cast<int32_t>(samples.size()));
    CDrawContext context(editor.getFrame(), nullptr, editor.getFrame()->getSystemWindow());
    CPoint where(h, v);
    editor.getFrame()->mouse(&context, where, -1);
}

class CentralEditor : public ::testing::Test
{
protected:
    // Clears the queue so a later test cannot read leftover samples.
    void TearDown() override { VTGUISetMouseTrack(nullptr, 0); }
    vttest::CEditorBitmaps m_bitmaps{VT_TVR_BUNDLE};
    CTestCentral m_central;
    // Four band names; the frame width of 4 × 68 = 272 rests on this count.
    CTestEffect m_effect{"Vantrel Graphic EQ", {"62 Hz", "125 Hz", "250 Hz", "500 Hz"}};
};

TEST_F(CentralEditor, ItsFrameColourTagsAndButtonsDiffer)
{
    CGUIEditor editor(&m_central, &m_effect, true, 7);
    ASSERT_TRUE(editor.open(&g_window));
    CFrame* frame = editor.getFrame();
    const int32_t W = 4 * 68;
    EXPECT_EQ(frame->getViewSize(), CRect(0, 0, W, 130)) << "no offset in this build";
    EXPECT_EQ(frame->getBackgroundColor(), (CColor{235, 235, 245, 255}));
    // View 1 sits at x = 272 − 56 = 216, and views 1 and 2 take half of bitmap 117's height.
    const auto [hw, hh] = m_bitmaps.Size(117);
    const auto [mw, mh] = m_bitmaps.Size(118);
    const struct
    {
        int32_t view, tag;
        CRect rect;
    } cases[] = {{1, 100, CRect(W - 56, 0, W - 56 + hw, hh / 2)},
                 {2, 98, CRect(W - 81, 0, W - 81 + hw, hh / 2)},
                 {3, 99, CRect(W - 31, 0, W - 31 + mw, mh)}};
    for (const auto& c : cases)
    {
        auto* control = static_cast<CControl*>(frame->getView(c.view));
        EXPECT_EQ(control->getTag(), c.tag);
        EXPECT_EQ(control->getViewSize(), c.rect);
    }
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), kCircularMode);
    m_central.vertical = true;
    editor.close();
    // The knob mode is read when the editor opens, so the new preference shows only after
    // reopening.
    editor.open(&g_window);
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), kLinearMode) << "the central object's drag mode";
}

TEST_F(CentralEditor, ReleasedButtonsAskTheCentralObject)
{
    CGUIEditor editor(&m_central, &m_effect, true, 7);
    editor.open(&g_window);
    const CRect help = editor.getFrame()->getView(1)->getViewSize();
    const CRect info = editor.getFrame()->getView(2)->getViewSize();
    // Press, press, release: help is asked once, on the release, and the topic recorded is 5.
    Click(editor, help.left + 2, 5, {{help.left + 2, 5, kLButton}, {help.left + 2, 5, kLButton}, {help.left + 2, 5, 0}});
    ASSERT_EQ(m_central.helps.size(), 1u) << "the press asks nothing, the release once";
    EXPECT_EQ(m_central.helps[0], std::make_pair(static_cast<void*>(&g_window), 5u));
    Click(editor, info.left + 2, 5, {{info.left + 2, 5, kLButton}, {info.left + 2, 5, 0}});
    EXPECT_EQ(m_central.infos, std::vector<void*>{&g_window});
}

TEST_F(CentralEditor, TheHostsParameterChangesReachItsSetParameter)
{
    CGUIEditor editor(&m_central, &m_effect, true, 7);
    editor.open(&g_window);
    m_effect.setParameter(2, 0.75f);  // the effect tells its editor as AEffEditor
    // View 4 + 2 × 4 = 12 is the control the test expects to show parameter 2.
    EXPECT_FLOAT_EQ(static_cast<CControl*>(editor.getFrame()->getView(4 + 2 * 4))->getValue(), 0.75f);
}

TEST_F(CentralEditor, WithoutACentralObjectThereIsNoEditor)
{
    {
        // With no central object, the effect has no editor set and no editor flag, open fails and
        // no frame exists, both during and after the editor's lifetime.
        CGUIEditor editor(nullptr, &m_effect, true, 7);
        EXPECT_EQ(m_effect.getEditor(), nullptr);
        EXPECT_FALSE(m_effect.getAeffect()->flags & effFlagsHasEditor);
        EXPECT_FALSE(editor.open(&g_window));
        EXPECT_EQ(editor.getFrame(), nullptr);
    }
    EXPECT_EQ(m_effect.getEditor(), nullptr);
}

class CLabelListener : public CControlListener
{
public:
    void valueChanged(CDrawContext*, CControl* c) override { seen.push_back(c->getValue()); }
    // Returning `claim` tells the label whether the listener took a modifier click.
    int32_t controlModifierClicked(CDrawContext*, CControl*, int32_t) override { return claim; }
    std::vector<float> seen;
    int32_t claim = 0;
};

TEST_F(CentralEditor, ALabelTogglesThenTellsAndBoundsWhatIsDroppedOnIt)
{
    CLabelListener listener;
    CRect size(10, 10, 60, 22);
    char text[] = "label";
    CLabel label(size, text, 5, &listener);
    CPoint where(12, 12);
    // Two plain clicks toggle the value to 1 and then back to 0.
    label.mouse(nullptr, where, kLButton);
    label.mouse(nullptr, where, kLButton);
    EXPECT_EQ(listener.seen, (std::vector<float>{1.0f, 0.0f})) << "the listener sees the value the click made";
    listener.claim = 1;
    label.mouse(nullptr, where, kLButton | kShift);
    EXPECT_EQ(listener.seen.back(), 0.0f) << "a modifier click the listener took does not toggle";
    label.setMouseEnabled(false);
    label.mouse(nullptr, where, kLButton);
    // Counts everything the listener saw across all four clicks.
    EXPECT_EQ(listener.seen.size(), 3u);

    const std::string longText(1000, 'x');
    void* items[] = {const_cast<char*>(longText.c_str())};
    CPoint drop(30, 15);
    // A 1000-character drop is shown as "1 : " followed by the text, cut to 255 characters.
    EXPECT_TRUE(label.onDrop(items, 1, 0, drop));
    const std::string shown = label.getText();
    EXPECT_EQ(shown.rfind("1 : xxx", 0), 0u);
    EXPECT_EQ(shown.size(), 255u) << "cut to its buffer";
    char small[] = "t";
    void* few[] = {small};
    label.onDrop(few, 1, 0, drop);
    // The drop at x = 30 on a label whose left edge is at 10 is reported as 20, relative to the
    // label.
    EXPECT_STREQ(label.getText(), "1 : t at 20");
    label.onDrop(few, 0, 0, drop);
    EXPECT_STREQ(label.getText(), "1 : t at 20") << "nothing dropped, nothing changes";
}

TEST(CentralModule, CarriesTheEditorAndItsBitmaps)
{
    // The bitmap files must be present in the bundle's Resources folder.
    for (const char* name : {"bmp00114.png", "bmp00117.png", "bmp00118.png", "bmp00119.png", "bmp00120.png", "bmp00129.png"})
        EXPECT_TRUE(std::filesystem::exists(std::string(VT_TVR_BUNDLE) + "/Contents/Resources/" + name)) << name;
}

}
