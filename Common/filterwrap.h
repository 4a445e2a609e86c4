// The composite effect: a graph of child filters, controls for the host, and maps from control
// values onto child parameters. Every effect definition derives from it.
#pragma once

#include <cstdint>

#include "Common/filter.h"

class CBiQuadFilter;

constexpr int32_t kVTMaxFilters = 12;
constexpr int32_t kVTMaxParamMaps = 40;
constexpr int32_t kVTMaxControls = 40;
constexpr int32_t kVTMaxMapsPerControl = 12;

// One installed child. Nodes sharing a filter channel form a serial chain; a negative channel
// takes the node out of processing.
struct CFilterNode
{
    int32_t m_lParamCount = 0;
    int32_t m_lChannel = 0;
    CFilter* m_pFilter = nullptr;
};

// One binding of a child parameter: fixed (m_lControl < 0) or driven by a control over a range.
struct CParamMap
{
    int32_t m_lFilter = 0;
    int32_t m_lParam = 0;
    float m_fMin = 0.0f;
    float m_fMax = 0.0f;
    float m_fValue = 0.0f;
    int32_t m_lControl = 0;
};

// Display modes of CControlParam::m_lDisplay. A mode of 0 or more shows the child's own text of the
// parameter behind the control's map of that number; the negative ones are written by the composite.
constexpr int32_t kVTDisplayDecibels = -1;   // 20 log10(v^2), "-150" at or below 3.16e-8
constexpr int32_t kVTDisplayFrequency = -2;  // 10 Hz to half the sample rate, logarithmic
constexpr int32_t kVTDisplayPercent = -3;    // v x 100, whole

// One host-visible parameter.
struct CControlParam
{
    int32_t m_lMaps[kVTMaxMapsPerControl] = {};
    int32_t m_lMapCount = 0;
    float m_fValue = 0.0f;
    char m_szName[kVTMaxNameChars + 1] = {};
    char m_szLabel[kVTMaxNameChars + 1] = {};
    int32_t m_lDisplay = 0;
};

class CFilterWrap : public CFilter
{
public:
    CFilterWrap();
    ~CFilterWrap() override;

    using CFilter::Copy;

    void GetEffectName(char* pszName) override;
    int32_t GetUniqueID() override;
    int32_t GetParameterCount() override;
    void GetParameterLabel(int32_t lParamID, char* pszLabel) override;
    void GetParameterDisplay(int32_t lParamID, char* pszText) override;
    void GetParameterName(int32_t lParamID, char* pszName) override;
    bool ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate) override;
    bool Reset() override;
    void StartProcess() override;
    void StopProcess() override;
    void Delete() override;
    void ActivatePreset() override;
    void SetParameter(int32_t lParamID, float fValue) override;
    bool SetSampleRate(uint32_t dwSampleRate) override;
    bool SetChannels(uint32_t dwChannels) override;
    bool SetBlockSize(uint32_t dwBlockSize) override;
    bool Copy(CFilter* pSource) override;
    void SetTempoReference(double* pTempo) override;
    IObject* Create() override;

    // Appended, in this order.
    virtual void SetOnlyStereo(bool bOnlyStereo);
    virtual bool IsOnlyStereo();

    // Construction interface of the effect definitions.
    CFilter* InstallFilter(CFilter* pFilter, bool bExpose, int32_t lChannel);
    int32_t AllocateParameter();
    CParamMap* GetParamMap(int32_t lParamID);
    CControlParam* GetControlParam(int32_t lControlID);
    // For readers: leaves the designs as they stand.
    const CControlParam* GetControlParam(int32_t lControlID) const;
    bool SetControlName(int32_t lControlID, const char* pszName, const char* pszLabel);
    CFilterNode* GetFilterNode(int32_t lFilterID);
    void SetFilterChannel(int32_t lFilterID, int32_t lChannel);

    int32_t GetFilterCount() const { return m_lFilterCount; }
    int32_t GetParamMapCount() const { return m_lParamCount; }
    int32_t GetControlCount() const { return m_lControlCount; }

protected:
    int32_t m_lUniqueID;
    int32_t m_lFilterCount;
    int32_t m_lControlCount;
    int32_t m_lParamCount;
    CFilterNode m_Filters[kVTMaxFilters];
    CParamMap m_ParamMaps[kVTMaxParamMaps];
    CControlParam m_Controls[kVTMaxControls];
    float* m_pfScratch[2];
    char m_szName[kVTMaxEffectNameChars + 1];
    bool m_bProcessing;
    bool m_bOnlyStereo;

private:
    // A turn in a block: lCount nodes of one chain, from m_lOrder[lFirst] on. The first of a chain
    // reads the chain's source and the last writes (adding) to the outputs, the others work in
    // the scratch pair. A turn of several nodes is a run of biquad sections, which go as one
    // pipeline.
    struct CScheduleStep
    {
        int32_t lFirst;
        int32_t lCount;
        bool bFirst;
        bool bLast;
    };

    bool IsValidControl(int32_t lControlID) const { return lControlID >= 0 && lControlID < m_lControlCount; }
    // The child a map writes to, or null when the map or its node is not installed.
    CFilter* MappedChild(int32_t lMap) const;
    void ProcessChunk(float* const apIn[2], float* const apOut[2], uint32_t dwSamples, bool bAccumulate);
    void ProcessStep(const CScheduleStep& rStep, float* const apSource[2], float* const apOut[2],
                     float* const apScratch[2], uint32_t dwSamples);
    void DeleteChildren();
    // The nodes' order in a block: the chains in ascending filter channel, each in node order.
    void Schedule();

    // Input channels that alias an output are copied here first; sized with the scratch pair.
    float* m_pfInputCopy[2];

    CScheduleStep m_Schedule[kVTMaxFilters];
    int32_t m_lScheduleSteps;
    int32_t m_lOrder[kVTMaxFilters];             // the nodes in the order they run
    CBiQuadFilter* m_apSections[kVTMaxFilters];  // beside them, those that are biquad sections
    // A node handed out by GetFilterNode may be moved by its holder: the next block schedules again.
    bool m_bScheduleStale;

    // Children take their values through StoreMapped and design once before they are reached:
    // before the next block, or when their node or display is asked for.
    void StoreMapped(int32_t lMap, float fValue);
    // Control c's maps get their values; with bOnlyLast, only the maps no later control writes.
    void PushControl(int32_t c, bool bOnlyLast);
    void DesignPendingChildren();
    CFilter* DesignedChild(int32_t lNode);
    // A map, control or node handed out for writing, or a new one, may change what an activation
    // pushes: the next change of a control activates everything again.
    void Unsettle() { m_bSettled = false; }

    uint32_t m_uPendingNodes;  // bit n: node n's child waits for a design
    // Since the last full activation nothing but controls' values changed, so setting one control
    // needs to push only its own maps; m_lLastWriter[m] is the last control that writes map m's
    // child parameter.
    bool m_bSettled;
    int32_t m_lLastWriter[kVTMaxParamMaps];
};
