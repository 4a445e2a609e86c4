/*
 * Builds one effect out of child filters. Each installed child is a node, and nodes sharing an
 * m_lChannel value form a chain that runs in series through a scratch buffer. The chains run one
 * after another, each adding its result into the output, so their results are summed. Exposed
 * controls reach the children through parameter maps, each scaling a 0..1 control value into one
 * child parameter. Values are stored in the children and designed at the start of the next block,
 * when displayed, when a node is handed out, or on a sample-rate change. Schedule turns the nodes
 * into steps, grouping runs of plain biquads so they can be processed together. Structural edits
 * call Unsettle or mark the schedule stale, so the next activation or chunk rebuilds them.
 */
#include "Common/filterwrap.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>
#include <utility>

#include "Common/biquad.h"
#include "Common/sectionpipe.h"

CFilterWrap::CFilterWrap()
    : m_lUniqueID(0),
      m_lFilterCount(0),
      m_lControlCount(0),
      m_lParamCount(0),
      m_pfScratch{nullptr, nullptr},
      m_bProcessing(false),
      m_bOnlyStereo(false),
      m_pfInputCopy{nullptr, nullptr},
      m_Schedule{},
      m_lScheduleSteps(0),
      m_lOrder{},
      m_apSections{},
      m_bScheduleStale(false),
      m_uPendingNodes(0),
      m_bSettled(false),
      m_lLastWriter{}
{
    VTCopyText(m_szName, "Construct-A-Filter", kVTMaxEffectNameChars);
    // The class-qualified call allocates the scratch and input-copy buffers for the inherited
    // default block size, so ProcessBlock finds buffers from the start.
    CFilterWrap::SetBlockSize(m_dwBlockSize);
}

CFilterWrap::~CFilterWrap()
{
    for (int c = 0; c < 2; ++c)
    {
        delete[] m_pfScratch[c];
        delete[] m_pfInputCopy[c];
    }
    DeleteChildren();
}

void CFilterWrap::DeleteChildren()
{
    // Children are deleted in reverse order of installation, each through its own Delete. The
    // counts are zeroed and the schedule is rebuilt empty, so a block after this passes its input
    // straight through. m_lControlCount is left as it is.
    for (int32_t i = m_lFilterCount - 1; i >= 0; --i)
    {
        if (m_Filters[i].m_pFilter)
            m_Filters[i].m_pFilter->Delete();
        m_Filters[i] = CFilterNode();
    }
    m_lFilterCount = 0;
    m_lParamCount = 0;
    m_uPendingNodes = 0;
    Unsettle();
    Schedule();
}

// Fills m_Schedule and m_lOrder with chains in ascending m_lChannel and the nodes of one chain in
// installation order. For example, nodes 0, 1 and 2 on channels 1, 0 and 1, where nodes 0 and 2
// are plain biquads, give m_lOrder [1, 0, 2] and two steps: {first 0, count 1, first and last} and
// {first 1, count 2, first and last}.
void CFilterWrap::Schedule()
{
    m_lScheduleSteps = 0;
    m_bScheduleStale = false;
    int32_t lPlaced = 0;
    int64_t llPrevChannel = -1;
    for (;;)
    {
        // Each pass finds the smallest channel above the previous one. The 64-bit values keep
        // INT64_MAX free as the none-found mark while a channel of INT32_MAX can still be found.
        int64_t llChannel = INT64_MAX;
        for (int32_t i = 0; i < m_lFilterCount; ++i)
        {
            const int32_t lChannel = m_Filters[i].m_lChannel;
            if (lChannel > llPrevChannel && lChannel < llChannel)
                llChannel = lChannel;
        }
        if (llChannel == INT64_MAX)
            return;
        llPrevChannel = llChannel;
        const int32_t lChainStep = m_lScheduleSteps;
        for (int32_t i = 0; i < m_lFilterCount; ++i)
        {
            if (m_Filters[i].m_lChannel != llChannel)
                continue;
            // Exactly the biquad: a class derived from it may process otherwise.
            CFilter* pChild = m_Filters[i].m_pFilter;
            CBiQuadFilter* pSection =
                pChild && typeid(*pChild) == typeid(CBiQuadFilter) ? static_cast<CBiQuadFilter*>(pChild) : nullptr;
            m_lOrder[lPlaced] = i;
            m_apSections[lPlaced] = pSection;
            CScheduleStep* pLast = m_lScheduleSteps > lChainStep ? &m_Schedule[m_lScheduleSteps - 1] : nullptr;
            // A biquad joins the previous step of the same chain only when that step also began
            // with a biquad and is not yet full. So a grouped step holds only plain biquads, and
            // any other node starts a step of its own.
            if (pSection && pLast && m_apSections[pLast->lFirst] && pLast->lCount < kVTMaxPipelineSections)
                ++pLast->lCount;
            else
            {
                // The new step is flagged as the chain's first when no step of this chain exists
                // yet; bLast is set on the chain's final step once all its nodes are placed.
                m_Schedule[m_lScheduleSteps] = {lPlaced, 1, m_lScheduleSteps == lChainStep, false};
                ++m_lScheduleSteps;
            }
            ++lPlaced;
        }
        m_Schedule[m_lScheduleSteps - 1].bLast = true;
    }
}

void CFilterWrap::GetEffectName(char* pszName) { VTCopyText(pszName, m_szName, kVTMaxEffectNameChars); }

int32_t CFilterWrap::GetUniqueID() { return m_lUniqueID; }

int32_t CFilterWrap::GetParameterCount() { return m_lControlCount; }

void CFilterWrap::GetParameterName(int32_t lParamID, char* pszName)
{
    if (!pszName)
        return;
    VTCopyText(pszName, IsValidControl(lParamID) ? m_Controls[lParamID].m_szName : "", kVTMaxNameChars);
}

void CFilterWrap::GetParameterLabel(int32_t lParamID, char* pszLabel)
{
    if (!pszLabel)
        return;
    VTCopyText(pszLabel, IsValidControl(lParamID) ? m_Controls[lParamID].m_szLabel : "", kVTMaxNameChars);
}

// Returns null for a map index outside the installed maps, or for a map whose node index is out of
// range.
CFilter* CFilterWrap::MappedChild(int32_t lMap) const
{
    if (lMap < 0 || lMap >= m_lParamCount)
        return nullptr;
    int32_t lFilter = m_ParamMaps[lMap].m_lFilter;
    if (lFilter < 0 || lFilter >= m_lFilterCount)
        return nullptr;
    return m_Filters[lFilter].m_pFilter;
}

void CFilterWrap::GetParameterDisplay(int32_t lParamID, char* pszText)
{
    if (!pszText)
        return;
    pszText[0] = '\0';
    // Under the region, which a render waits for, only the values are taken (and a child whose values
    // wait is designed, as the next block would); the text is formed outside it, a child's own under
    // the child's region alone.
    float v = 0.0f, fSampleRate = 0.0f;
    int32_t lMode = 0;
    CFilter* pChild = nullptr;
    int32_t lChildParam = 0;
    {
        CFilterLock lock(this);
        if (!IsValidControl(lParamID))
            return;
        const CControlParam& rControl = m_Controls[lParamID];
        v = GetParameter(lParamID);
        lMode = rControl.m_lDisplay;
        fSampleRate = m_fSampleRate;
        if (lMode >= 0)
        {
            // A display mode of 0 or more picks which of the control's maps supplies the text,
            // through that child's own display; an invalid pick leaves the text empty.
            if (lMode >= rControl.m_lMapCount || lMode >= kVTMaxMapsPerControl)
                return;
            const int32_t lMap = rControl.m_lMaps[lMode];
            if (!MappedChild(lMap))
                return;
            pChild = DesignedChild(m_ParamMaps[lMap].m_lFilter);
            lChildParam = m_ParamMaps[lMap].m_lParam;
        }
    }

    if (pChild)
    {
        pChild->GetParameterDisplay(lChildParam, pszText);
    }
    else if (lMode == kVTDisplayDecibels)
    {
        // Shown as 20·log10(v²), so 0.5 gives -12.04. At the 3.16e-8 floor the formula gives about
        // -150, which is the text used below it.
        float p = v * v;
        if (static_cast<double>(p) > 3.16e-8)
            VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", 20.0 * std::log10(static_cast<double>(p)));
        else
            VTCopyText(pszText, "-150", kVTMaxDisplayChars);
    }
    else if (lMode == kVTDisplayFrequency)
    {
        // This is 10 · (rate/20)^v: at 48000 Hz, 0 shows 10.00, 0.5 about 489.90, and 1 shows
        // 24000.00, half the rate.
        float q = fSampleRate / 20.0f;
        float e = static_cast<float>(v * std::log10(static_cast<double>(q))) + 1.0f;
        float f = static_cast<float>(std::pow(10.0, static_cast<double>(e)));
        VTFormatText(pszText, kVTMaxDisplayChars, "%.2f", static_cast<double>(f));
    }
    else if (lMode == kVTDisplayPercent)
    {
        // Truncated: 0.257 shows 25.
        VTFormatText(pszText, kVTMaxDisplayChars, "%d", VTTruncToInt(v * 100.0f));
    }
}

bool CFilterWrap::ProcessBlock(float** ppIn, float** ppOut, uint32_t dwSamples, bool bAccumulate)
{
    // The channel pointers are taken before locking; a null array counts as two missing channels.
    float* apIn[2] = {ppIn ? ppIn[0] : nullptr, ppIn ? ppIn[1] : nullptr};
    float* apOut[2] = {ppOut ? ppOut[0] : nullptr, ppOut ? ppOut[1] : nullptr};

    CFilterLock lock(this);
    // Buffers grow to the largest block seen. If that fails, the old size stays and the block is
    // cut into pieces below.
    if (dwSamples > m_dwBlockSize || !m_pfScratch[0])
        SetBlockSize(std::max(dwSamples, m_dwBlockSize));
    // A block that arrives before any StartProcess starts the children first.
    if (!m_bProcessing)
        StartProcess();
    // Stored child values are designed before any sample runs, even for an empty block.
    DesignPendingChildren();
    if (dwSamples == 0)
        return true;
    if (m_dwBlockSize == 0 || !m_pfScratch[0])
        return false;

    // When the buffers could not grow, the block runs in pieces of the size we have.
    for (uint32_t dwDone = 0; dwDone < dwSamples;)
    {
        // For example, 1200 samples with 512-sample buffers run as 512, 512 and 176, each piece
        // offset into the caller's arrays.
        uint32_t n = std::min(dwSamples - dwDone, m_dwBlockSize);
        float* apInPart[2];
        float* apOutPart[2];
        for (int c = 0; c < 2; ++c)
        {
            apInPart[c] = apIn[c] ? apIn[c] + dwDone : nullptr;
            apOutPart[c] = apOut[c] ? apOut[c] + dwDone : nullptr;
        }
        ProcessChunk(apInPart, apOutPart, n, bAccumulate);
        dwDone += n;
    }
    return true;
}

void CFilterWrap::ProcessChunk(float* const apIn[2], float* const apOut[2], uint32_t dwSamples, bool bAccumulate)
{
    VT_ASSERT(dwSamples <= m_dwBlockSize);
    const uint32_t n = dwSamples;
    // An input that is also an output would be overwritten before a later chain reads it.
    float* apSource[2];
    for (int c = 0; c < 2; ++c)
    {
        apSource[c] = apIn[c];
        if (apSource[c] && (apSource[c] == apOut[0] || apSource[c] == apOut[1]))
        {
            std::memcpy(m_pfInputCopy[c], apSource[c], sizeof(float) * n);
            apSource[c] = m_pfInputCopy[c];
        }
    }

    // Outputs are cleared when writing, because the final node of every chain adds into them; with
    // several chains this sums their results.
    if (!bAccumulate)
        for (int c = 0; c < 2; ++c)
            if (apOut[c])
                std::fill(apOut[c], apOut[c] + n, 0.0f);

    if (m_bScheduleStale)
        Schedule();
    // With no node, the effect passes its input through, copying or adding as the flag says, for
    // each channel that has both ends.
    if (m_lScheduleSteps == 0)
    {
        for (int c = 0; c < 2; ++c)
        {
            if (!apSource[c] || !apOut[c])
                continue;
            if (bAccumulate)
                for (uint32_t s = 0; s < n; ++s)
                    apOut[c][s] += apSource[c][s];
            else
                std::memcpy(apOut[c], apSource[c], sizeof(float) * n);
        }
        return;
    }

    // A channel without a source has no scratch either, so no node produces it.
    float* const apScratch[2] = {apSource[0] ? m_pfScratch[0] : nullptr, apSource[1] ? m_pfScratch[1] : nullptr};
    // Steps run in schedule order, and one scratch buffer per channel serves every chain. That
    // works because each chain reads the source again in its first step and has added its result
    // to the output by its last step.
    for (int32_t k = 0; k < m_lScheduleSteps; ++k)
        ProcessStep(m_Schedule[k], apSource, apOut, apScratch, n);
}

inline void CFilterWrap::ProcessStep(const CScheduleStep& rStep, float* const apSource[2], float* const apOut[2],
                              float* const apScratch[2], uint32_t dwSamples)
{
    // A chain's first step reads the source and its last step writes the output; everything in
    // between works in place on the scratch.
    float* apFrom[2] = {rStep.bFirst ? apSource[0] : apScratch[0], rStep.bFirst ? apSource[1] : apScratch[1]};
    float* apTo[2] = {rStep.bLast ? apOut[0] : apScratch[0], rStep.bLast ? apOut[1] : apScratch[1]};
    // Grouped biquads are offered to ProcessSections first. When it returns false, the same nodes
    // run one by one.
    if (rStep.lCount > 1 &&
        CBiQuadFilter::ProcessSections(&m_apSections[rStep.lFirst], rStep.lCount, apFrom, apTo, apScratch, dwSamples,
                                       rStep.bLast))
        return;
    for (int32_t j = 0; j < rStep.lCount; ++j)
    {
        const bool bFirst = j == 0, bLast = j == rStep.lCount - 1;
        float* apNodeFrom[2] = {bFirst ? apFrom[0] : apScratch[0], bFirst ? apFrom[1] : apScratch[1]};
        float* apNodeTo[2] = {bLast ? apTo[0] : apScratch[0], bLast ? apTo[1] : apScratch[1]};
        // Only the last node of the chain's last step accumulates; every other node replaces the
        // scratch content.
        m_Filters[m_lOrder[rStep.lFirst + j]].m_pFilter->ProcessBlock(apNodeFrom, apNodeTo, dwSamples,
                                                                      bLast && rStep.bLast);
    }
}

bool CFilterWrap::Reset()
{
    CFilterLock lock(this);
    if (!m_bProcessing)
        StartProcess();
    for (int32_t i = 0; i < m_lFilterCount; ++i)
        m_Filters[i].m_pFilter->Reset();
    return true;
}

void CFilterWrap::StartProcess()
{
    CFilterLock lock(this);
    m_bProcessing = true;
    for (int32_t i = 0; i < m_lFilterCount; ++i)
        m_Filters[i].m_pFilter->StartProcess();
}

void CFilterWrap::StopProcess()
{
    CFilterLock lock(this);
    m_bProcessing = false;
    for (int32_t i = 0; i < m_lFilterCount; ++i)
        m_Filters[i].m_pFilter->StopProcess();
}

void CFilterWrap::Delete() { delete this; }

void CFilterWrap::StoreMapped(int32_t lMap, float fValue)
{
    CFilter* pChild = MappedChild(lMap);
    // The pending bit is set only when the child's value actually changed, so repeating a value
    // designs nothing.
    if (pChild && pChild->StoreParameter(m_ParamMaps[lMap].m_lParam, fValue))
        m_uPendingNodes |= 1u << m_ParamMaps[lMap].m_lFilter;
}

void CFilterWrap::PushControl(int32_t c, bool bOnlyLast)
{
    const CControlParam& rControl = m_Controls[c];
    const int32_t lMapCount = std::min(rControl.m_lMapCount, kVTMaxMapsPerControl);
    for (int32_t j = 0; j < lMapCount; ++j)
    {
        const int32_t m = rControl.m_lMaps[j];
        // With bOnlyLast, a map is skipped unless this control is the last writer of its child
        // parameter, so a lone change does not override what a higher-index control set.
        if (!MappedChild(m) || (bOnlyLast && m_lLastWriter[m] != c))
            continue;
        const CParamMap& rMap = m_ParamMaps[m];
        // Scales the control's 0..1 value into the map's range: min 0.2, max 0.6 and value 0.5
        // store 0.4.
        StoreMapped(m, (rMap.m_fMax - rMap.m_fMin) * rControl.m_fValue + rMap.m_fMin);
    }
}

void CFilterWrap::DesignPendingChildren()
{
    // Walks the set bits lowest first: u & (u - 1) clears the lowest bit and countr_zero gives its
    // index, so 0b1010 designs node 1, then node 3.
    for (uint32_t u = m_uPendingNodes; u; u &= u - 1)
        m_Filters[std::countr_zero(u)].m_pFilter->DesignPending();
    m_uPendingNodes = 0;
}

CFilter* CFilterWrap::DesignedChild(int32_t lNode)
{
    CFilter* pChild = m_Filters[lNode].m_pFilter;
    // Only this one node is designed, and its bit is cleared so the next block does not design it
    // again.
    if (m_uPendingNodes & (1u << lNode))
    {
        pChild->DesignPending();
        m_uPendingNodes &= ~(1u << lNode);
    }
    return pChild;
}

void CFilterWrap::ActivatePreset()
{
    CFilterLock lock(this);
    // Unexposed maps first receive their fixed values. Controls then push in index order, so when
    // two controls reach one child parameter, the higher index wins.
    for (int32_t m = 0; m < m_lParamCount; ++m)
        if (m_ParamMaps[m].m_lControl < 0)
            StoreMapped(m, m_ParamMaps[m].m_fValue);
    for (int32_t c = 0; c < m_lControlCount; ++c)
    {
        m_Controls[c].m_fValue = m_CurrentPreset.GetParameter(c);
        PushControl(c, false);
    }
    // Which control writes each map's child parameter last (through that map or another on the
    // same parameter), for the activations of one control that follow.
    std::fill(std::begin(m_lLastWriter), std::end(m_lLastWriter), -1);
    // Each map k ends with the highest-index control that has any map on the same node and
    // parameter. For example, controls 0 and 2 both mapping node 1's parameter 3 leave 2 on every
    // map that targets it.
    for (int32_t c = 0; c < m_lControlCount; ++c)
    {
        const CControlParam& rControl = m_Controls[c];
        for (int32_t j = 0; j < std::min(rControl.m_lMapCount, kVTMaxMapsPerControl); ++j)
        {
            const int32_t m = rControl.m_lMaps[j];
            if (!MappedChild(m))
                continue;
            for (int32_t k = 0; k < m_lParamCount; ++k)
                if (m_ParamMaps[k].m_lFilter == m_ParamMaps[m].m_lFilter &&
                    m_ParamMaps[k].m_lParam == m_ParamMaps[m].m_lParam)
                    m_lLastWriter[k] = c;
        }
    }
    // While m_bSettled holds, SetParameter pushes the one control that changed instead of
    // activating everything.
    m_bSettled = true;
}

void CFilterWrap::SetParameter(int32_t lParamID, float fValue)
{
    CFilterLock lock(this);
    // When not settled, or for an index that is no control, the full activation runs instead.
    // Either path only stores values; children are designed at the next block or display.
    if (m_bSettled && IsValidControl(lParamID))
    {
        // Everything else is as the last activation left it: only this control's maps can move,
        // those no later control overwrites.
        m_CurrentPreset.SetParameter(lParamID, fValue);
        m_Controls[lParamID].m_fValue = m_CurrentPreset.GetParameter(lParamID);
        PushControl(lParamID, true);
    }
    else
        CFilter::SetParameter(lParamID, fValue);
    if (IsValidControl(lParamID))
        m_Controls[lParamID].m_fValue = fValue;
}

bool CFilterWrap::SetSampleRate(uint32_t dwSampleRate)
{
    if (dwSampleRate == 0)
        return false;
    CFilterLock lock(this);
    CFilter::SetSampleRate(dwSampleRate);
    // Coefficients are designed at activation: each child redesigns its present values for the new
    // rate. The mapping is the same at every rate, so nothing needs to be pushed down again, and a
    // new effect keeps the values its definition gave its children.
    for (int32_t i = 0; i < m_lFilterCount; ++i)
    {
        m_Filters[i].m_pFilter->SetSampleRate(dwSampleRate);
        m_Filters[i].m_pFilter->Redesign();
    }
    // Redesign has just designed every child, so nothing stays pending.
    m_uPendingNodes = 0;
    return true;
}

bool CFilterWrap::SetChannels(uint32_t dwChannels)
{
    CFilterLock lock(this);
    CFilter::SetChannels(dwChannels);
    for (int32_t i = 0; i < m_lFilterCount; ++i)
        m_Filters[i].m_pFilter->SetChannels(dwChannels);
    return true;
}

bool CFilterWrap::SetBlockSize(uint32_t dwBlockSize)
{
    // Four buffers are allocated before locking: scratch for channels 0 and 1, then their input
    // copies. They are allocated all or none, so on failure the old buffers and size stay and
    // false is returned. A size of 0 frees all four and leaves them null.
    float* apNew[4] = {};
    if (dwBlockSize)
    {
        for (float*& pf : apNew)
            pf = new (std::nothrow) float[dwBlockSize]();
        if (std::find(std::begin(apNew), std::end(apNew), nullptr) != std::end(apNew))
        {
            for (float* pf : apNew)
                delete[] pf;
            return false;
        }
    }
    CFilterLock lock(this);
    CFilter::SetBlockSize(dwBlockSize);
    for (int c = 0; c < 2; ++c)
    {
        delete[] m_pfScratch[c];
        delete[] m_pfInputCopy[c];
        m_pfScratch[c] = apNew[c];
        m_pfInputCopy[c] = apNew[2 + c];
    }
    for (int32_t i = 0; i < m_lFilterCount; ++i)
        m_Filters[i].m_pFilter->SetBlockSize(dwBlockSize);
    return true;
}

bool CFilterWrap::Copy(CFilter* pSource)
{
    CFilterWrap* pWrap = dynamic_cast<CFilterWrap*>(pSource);
    if (!pWrap)
        return false;
    if (pWrap == this)
        return true;

    CFilterLock lock(this);
    // The wrap's own children go first. After CFilter::Copy, all map and control slots are copied
    // whole, including unused ones.
    DeleteChildren();
    if (!CFilter::Copy(pSource))
        return false;

    m_lControlCount = pWrap->m_lControlCount;
    m_lParamCount = pWrap->m_lParamCount;
    std::memcpy(m_szName, pWrap->m_szName, sizeof(m_szName));
    std::copy(std::begin(pWrap->m_ParamMaps), std::end(pWrap->m_ParamMaps), std::begin(m_ParamMaps));
    std::copy(std::begin(pWrap->m_Controls), std::end(pWrap->m_Controls), std::begin(m_Controls));
    Unsettle();

    int32_t lMapsInstalled = 0;
    for (int32_t i = 0; i < pWrap->m_lFilterCount; ++i)
    {
        // Each node keeps the source's channel and map count but holds a clone of the source
        // child, not the same object.
        CFilterNode node = pWrap->m_Filters[i];
        node.m_pFilter = dynamic_cast<CFilter*>(pWrap->m_Filters[i].m_pFilter->Clone());
        if (!node.m_pFilter)
        {
            // Keep only the maps of the nodes that are there.
            m_lParamCount = lMapsInstalled;
            Schedule();
            return false;
        }
        m_Filters[m_lFilterCount++] = node;
        lMapsInstalled += node.m_lParamCount;
    }
    Schedule();
    return true;
}

void CFilterWrap::SetTempoReference(double* pTempo)
{
    // Only the children receive the reference; the wrap's own m_pTempo stays as it was.
    for (int32_t i = 0; i < m_lFilterCount; ++i)
        m_Filters[i].m_pFilter->SetTempoReference(pTempo);
}

IObject* CFilterWrap::Create() { return new (std::nothrow) CFilterWrap; }

void CFilterWrap::SetOnlyStereo(bool bOnlyStereo) { m_bOnlyStereo = bOnlyStereo; }

bool CFilterWrap::IsOnlyStereo() { return m_bOnlyStereo; }

CFilter* CFilterWrap::InstallFilter(CFilter* pFilter, bool bExpose, int32_t lChannel)
{
    if (lChannel < 0)
        lChannel = 0;
    if (!pFilter)
        return nullptr;
    // The wrap installs and owns a clone, and the caller keeps pFilter. A clone that is not a
    // CFilter is released, and null is returned.
    IObject* pObject = pFilter->Clone();
    CFilter* pClone = dynamic_cast<CFilter*>(pObject);
    if (!pClone)
    {
        if (pObject)
            pObject->Release();
        return nullptr;
    }

    CFilterLock lock(this);
    int32_t n = m_lFilterCount;
    int32_t lFirst = m_lParamCount;
    int32_t lCount = pClone->GetParameterCount();
    // The child is refused when the node table is full or its parameters do not fit in the maps
    // left; the clone is then deleted.
    if (n >= kVTMaxFilters || lCount < 0 || lCount > kVTMaxParamMaps - lFirst)
    {
        pClone->Delete();
        return nullptr;
    }

    m_Filters[n].m_lChannel = lChannel;
    m_Filters[n].m_pFilter = pClone;
    m_Filters[n].m_lParamCount = lCount;
    for (int32_t i = 0; i < lCount; ++i)
    {
        // The child's maps go at the end, contiguous, with range 0..1 and holding the child's
        // current value. For example, a child with 3 parameters installed when 4 maps exist gets
        // maps 4, 5 and 6.
        CParamMap& rMap = m_ParamMaps[lFirst + i];
        rMap.m_fMin = 0.0f;
        rMap.m_fMax = 1.0f;
        rMap.m_fValue = pClone->GetParameter(i);
        // An exposed parameter gets a control of its own, named and labelled by the child and
        // displayed through that map. If no control can be allocated, the map stays unexposed.
        rMap.m_lControl = bExpose ? AllocateParameter() : -1;
        if (rMap.m_lControl >= 0)
        {
            CControlParam& rControl = m_Controls[rMap.m_lControl];
            rControl.m_lMaps[0] = lFirst + i;
            rControl.m_lMapCount = 1;
            rControl.m_lDisplay = 0;
            rControl.m_fValue = rMap.m_fValue;
            pClone->GetParameterLabel(i, rControl.m_szLabel);
            pClone->GetParameterName(i, rControl.m_szName);
        }
        rMap.m_lFilter = n;
        rMap.m_lParam = i;
    }
    m_lParamCount += lCount;
    m_lFilterCount = n + 1;
    Unsettle();
    Schedule();

    // The child takes the wrap's block size, and it is started if the wrap is already processing.
    pClone->SetBlockSize(m_dwBlockSize);
    if (m_bProcessing)
        pClone->StartProcess();
    return pClone;
}

int32_t CFilterWrap::AllocateParameter()
{
    // Unsettle is called before the attempt, so it applies even when the allocation then fails.
    Unsettle();
    if (m_lControlCount >= kVTMaxControls || !m_CurrentPreset.AddParameter())
        return -1;
    // Every stored preset gains a 0.0 value too. If one cannot grow, the presets already grown and
    // the current preset drop their new last value, and -1 is returned.
    for (int32_t p = 0; p < m_lPresetCount; ++p)
    {
        if (!m_pPresets[p].AddParameter())
        {
            while (--p >= 0)
                m_pPresets[p].RemoveParameter();
            m_CurrentPreset.RemoveParameter();
            return -1;
        }
    }
    return m_lControlCount++;
}

CParamMap* CFilterWrap::GetParamMap(int32_t lParamID)
{
    VT_ASSERT(lParamID >= 0);
    VT_ASSERT(lParamID < m_lParamCount);
    // Unsettle is called because the caller may change the map through the returned pointer.
    Unsettle();
    return &m_ParamMaps[lParamID];
}

CControlParam* CFilterWrap::GetControlParam(int32_t lControlID)
{
    Unsettle();
    // The const version does the range checks; this one also calls Unsettle, since the caller may
    // change the control.
    return const_cast<CControlParam*>(std::as_const(*this).GetControlParam(lControlID));
}

const CControlParam* CFilterWrap::GetControlParam(int32_t lControlID) const
{
    VT_ASSERT(lControlID >= 0);
    VT_ASSERT(lControlID < m_lControlCount);
    return &m_Controls[lControlID];
}

bool CFilterWrap::SetControlName(int32_t lControlID, const char* pszName, const char* pszLabel)
{
    CControlParam* pControl = GetControlParam(lControlID);
    VTCopyText(pControl->m_szName, pszName, kVTMaxNameChars);
    VTCopyText(pControl->m_szLabel, pszLabel, kVTMaxNameChars);
    return true;
}

CFilterNode* CFilterWrap::GetFilterNode(int32_t lFilterID)
{
    VT_ASSERT(lFilterID >= 0);
    VT_ASSERT(lFilterID < m_lFilterCount);
    CFilterLock lock(this);
    // Whoever holds the node reaches its child directly, and may move it or set its values.
    DesignedChild(lFilterID);
    // The schedule is rebuilt at the next chunk, since the node's channel may change.
    m_bScheduleStale = true;
    Unsettle();
    return &m_Filters[lFilterID];
}

void CFilterWrap::SetFilterChannel(int32_t lFilterID, int32_t lChannel)
{
    CFilterNode* pNode = GetFilterNode(lFilterID);
    CFilterLock lock(this);
    pNode->m_lChannel = lChannel;
    // The wrap is rescheduled at once rather than at the next chunk.
    Schedule();
}
