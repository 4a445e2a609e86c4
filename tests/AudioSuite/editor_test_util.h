// What the editor tests share: an effect with chosen parameters and presets, a process that records
// what the editor tells it, and the bundle whose resources hold the editor's bitmaps.
#pragma once

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"
#include "Platform/CoreFoundation/CoreFoundation.h"
#include "Platform/VST/AudioEffectX23.h"
#include "Platform/VSTGUI/vstgui.h"

namespace vttest
{

// A VST 2.3 effect made from a name and a list of parameter names, with no signal processing.
// Every parameter starts at 0.5. The public vectors programs and edits log each preset choice and
// each begin or end of an edit, in call order, so tests can inspect what reached the effect.
class CTestEffect : public vst23::AudioEffectX
{
public:
    // The base is given params.size() before params is moved away. m_values is sized from
    // m_params, which only works because m_params is declared before m_values.
    CTestEffect(std::string name, std::vector<std::string> params, int32_t presets = 3)
        : vst23::AudioEffectX(nullptr, presets, static_cast<int32_t>(params.size())),
          m_name(std::move(name)),
          m_params(std::move(params)),
          m_values(m_params.size(), 0.5f),
          m_presets(presets)
    {
    }

    void processReplacing(float**, float**, int32_t) override {}
    void process(float**, float**, int32_t) override {}
    bool getEffectName(char* psz) override
    {
        VTCopyText(psz, m_name.c_str(), 31);
        return true;
    }
    // An index outside the list gives an empty name instead of reading past m_params.
    void getParameterName(int32_t i, char* psz) override { VTCopyText(psz, Valid(i) ? m_params[Index(i)].c_str() : "", 63); }
    void getParameterDisplay(int32_t i, char* psz) override
    {
        // The value times 1000, truncated to an int, so the starting 0.5 shows "500" and 0.25
        // shows "250". An invalid index shows "0".
        std::snprintf(psz, 32, "%d", Valid(i) ? static_cast<int>(m_values[Index(i)] * 1000.0f) : 0);
    }
    // Every parameter shares this one label, and tests can change it through the public field
    // label.
    void getParameterLabel(int32_t, char* psz) override { VTCopyText(psz, label.c_str(), 31); }
    float getParameter(int32_t i) override { return Valid(i) ? m_values[Index(i)] : 0.0f; }
    void setParameter(int32_t i, float v) override
    {
        // An invalid index is dropped completely: nothing is stored and nothing is forwarded to
        // the editor.
        if (!Valid(i))
            return;
        m_values[Index(i)] = v;
        // The value reaches an editor only when one is attached.
        if (editor)
            editor->setParameter(i, v);
    }
    // Preset p sets parameter i to (p + 1) / 20 + i / 100.
    void setProgram(int32_t p) override
    {
        // Every call is logged, repeats included. p is not range-checked, so any number is
        // accepted and turned into values.
        programs.push_back(p);
        for (size_t i = 0; i < m_values.size(); ++i)
            m_values[i] = PresetValue(p, static_cast<int32_t>(i));
    }
    // For example, preset 1 and parameter 2 give 2/20 + 2/100 = 0.1 + 0.02 = 0.12.
    static float PresetValue(int32_t p, int32_t i) { return static_cast<float>(p + 1) / 20.0f + static_cast<float>(i) / 100.0f; }
    bool getProgramNameIndexed(int32_t, int32_t i, char* psz) override
    {
        // Only indices 0 to m_presets - 1 have names. The category argument is ignored.
        if (i < 0 || i >= m_presets)
            return false;
        std::snprintf(psz, 24, "Preset %d", static_cast<int>(i));
        return true;
    }
    bool beginEdit(int32_t i) override
    {
        // Logged as ('b', i), and endEdit logs ('e', i), so a test can check that edits pair up
        // and come in order.
        edits.push_back({'b', i});
        return false;
    }
    bool endEdit(int32_t i) override
    {
        edits.push_back({'e', i});
        return false;
    }

    std::string label = "Hz";
    std::vector<int32_t> programs;
    std::vector<std::pair<char, int32_t>> edits;

private:
    // The sign is checked before the cast, so -1 cannot turn into a huge size_t.
    bool Valid(int32_t i) const { return i >= 0 && static_cast<size_t>(i) < m_params.size(); }
    static size_t Index(int32_t i) { return static_cast<size_t>(i); }

    std::string m_name;
    std::vector<std::string> m_params;
    std::vector<float> m_values;
    // This count limits only the program names; setProgram does not check against it.
    int32_t m_presets;
};

// What the editor tells the process, in order: 's' control values, 'b' and 'e' edits.
struct ProcessNote
{
    char kind;
    int32_t index;
    int32_t value;
    // All three fields are compared, so whole note sequences can be checked. Edit notes always
    // carry value 0.
    bool operator==(const ProcessNote& o) const { return kind == o.kind && index == o.index && value == o.value; }
};

// A process where every call returns 0. Only edit begins, edit ends and SetControlValue are logged
// into notes. GetControlValue leaves its out-value untouched.
class CTestProcess : public INoUIProcess
{
public:
    int32_t ApplyControlValue(int32_t, int32_t) override { return 0; }
    int32_t GetControlValue(int32_t, int32_t*) override { return 0; }
    int32_t GetControlDefaultValue(int32_t, int32_t*) override { return 0; }
    void SetCustomUI(ICustomUI*) override {}
    // The comma operator appends the note and then returns 0.
    int32_t BeginControlEdit(int32_t index) override { return notes.push_back({'b', index, 0}), 0; }
    int32_t EndControlEdit(int32_t index) override { return notes.push_back({'e', index, 0}), 0; }
    int32_t IdleNow() override { return 0; }
    int32_t GetReservedWord() override { return 0; }
    int16_t UseResourceFile() override { return 0; }
    int32_t RestoreResourceFile(int16_t) override { return 0; }
    int32_t SetControlValue(int32_t index, int32_t value) override { return notes.push_back({'s', index, value}), 0; }
    std::vector<ProcessNote> notes;
};

// The editor's bitmaps come from the staged AudioSuite bundle while the object lives.
class CEditorBitmaps
{
public:
    explicit CEditorBitmaps(const char* pszBundle)
    {
        // The final true marks the path as a directory.
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(pszBundle),
                                                               static_cast<CFIndex>(std::strlen(pszBundle)), true);
        m_bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        // Published through the global gBundleRef for code that loads bitmaps. If two of these
        // objects are alive, destroying either one clears the global for both.
        gBundleRef = const_cast<void*>(static_cast<const void*>(m_bundle));
        m_folder = std::string(pszBundle) + "/Contents/Resources/";
    }
    ~CEditorBitmaps()
    {
        // The global is cleared before the release, so it never names a released bundle.
        gBundleRef = nullptr;
        // m_bundle is null when CFBundleCreate failed.
        if (m_bundle)
            CFRelease(m_bundle);
    }
    // A bitmap's size, read from its file here.
    std::pair<int32_t, int32_t> Size(int32_t id) const
    {
        char sz[32];
        // The id is zero-padded to five digits, so 123 becomes "bmp00123.png" in m_folder.
        std::snprintf(sz, sizeof sz, "bmp%05d.png", static_cast<int>(id));
        cairo_surface_t* s = cairo_image_surface_create_from_png((m_folder + sz).c_str());
        std::pair<int32_t, int32_t> size = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
        cairo_surface_destroy(s);
        return size;
    }

private:
    CFBundleRef m_bundle;
    std::string m_folder;
};

}
