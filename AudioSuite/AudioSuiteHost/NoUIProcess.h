// An effect as an AudioSuite process: the master bypass and one control per effect parameter,
// control values carried between the host and the effect through the VST 2.3 adaptor, the
// library's view hooks, and (CNoUIProcessAS) offline rendering.
#pragma once

#include <vector>

#include "AudioSuite/AudioSuiteHost/Effect.h"
#include "AudioSuite/AudioSuiteHost/NoUIInterfaces.h"
#include "Platform/AudioSuite/PlugInLibrary.h"

constexpr OSType kVTBypassControlID = 0x62797061;  // 'bypa'
constexpr const char* kVTBypassControlName = "Master Bypass\nBypass";
// Parameter i's control ID: '0djp' for 0, '1djp' for 1, ...; the first byte runs on past '9'.
constexpr OSType VTParameterControlID(int32_t i) { return 0x30646A70u + static_cast<uint32_t>(i) * 0x01000000u; }
constexpr uint32_t kVTProcessBlockSize = 512;
// Under this ID a process offers its adaptor's VST 2.3 effect record (AEffect), through which a
// host reaches the effect's programs and parameter texts.
constexpr OSType kVTEffectRecordInterface = 0x56535432;  // 'VST2'


class CNoUIProcess : private INoUIProcess, public virtual CEffectProcess
{
public:
    CNoUIProcess();
    ~CNoUIProcess() override;

    // INoUIProcess, in its order. The first three are also the library's control-value hooks;
    // SetControlValue is the process's own and hides the library's.
    int32_t ApplyControlValue(int32_t index, int32_t value) override;
    int32_t GetControlValue(int32_t index, int32_t* pValue) override;
    int32_t GetControlDefaultValue(int32_t index, int32_t* pValue) override;
    void SetCustomUI(ICustomUI* pCustomUI) override;
    int32_t BeginControlEdit(int32_t index) override;
    int32_t EndControlEdit(int32_t index) override;
    int32_t IdleNow() override;
    int32_t GetReservedWord() override;
    int16_t UseResourceFile() override;
    int32_t RestoreResourceFile(int16_t file) override;
    int32_t SetControlValue(int32_t index, int32_t value) override;

    // The library's hooks.
    void SetViewPort(GrafPtr port) override;
    void GetViewRect(Rect* pRect) override;
    void DoIdle() override;
    int32_t UpdateControlView(int32_t index, int32_t value) override;
    CCustomView* CreateCustomView() override;
    int32_t SetControlViewState(int32_t index, int16_t a, int16_t b) override;
    int32_t GetControlAtPoint(Point where, int32_t* pIndex) override;
    void CreateControls() override;
    void* QueryPlugInInterface(OSType id) override;

protected:
    // m_ViewRect from the bridge.
    void ReadViewRect();
    // The parameter control of lParameter (-1: of every parameter) takes the effect's value after
    // a change that reached the adaptor from outside; the adaptor holds the process's lock around
    // both.
    static void FollowEffect(void* pRefCon, int32_t lParameter);
    // The control takes the value, and view and host are told, unless it holds that value.
    int32_t RecordControl(int32_t index, int32_t value);

    GrafPtr m_pWindowPort;
    ICustomUI* m_pCustomUI;
    Rect m_ViewRect;
    CCustomView* m_pView;
    int32_t m_lReserved;
    CEffect* m_pAdaptor;
    CFilterWrap* m_pEffect;
    float m_fLastSampleRate;
};

class CNoUIProcessAS : public CNoUIProcess, public CEffectProcessAS
{
public:
    // Takes over the effect.
    explicit CNoUIProcessAS(CFilterWrap* pEffect);

    int32_t ProcessAudio(bool bypass) override;

    CFilterWrap* GetEffect() const { return m_pEffect; }
    CEffect* GetAdaptor() const { return m_pAdaptor; }

private:
    int32_t m_lLastHostValue;
    bool m_bHostValueSeen;
};
