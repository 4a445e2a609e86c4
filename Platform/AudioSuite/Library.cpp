// The process group, its effect types, the plug-in controls and the bundle globals.
#include "Platform/AudioSuite/PlugInLibrary.h"

#include <cstring>

namespace
{

// Live-object count: each constructor in this file adds 1 and each destructor here subtracts 1. It
// is atomic, so objects made and destroyed on different threads keep it exact.
std::atomic<int32_t> s_lLiveObjects{0};

// Owned by this global: CProcessGroupSetGroup deletes whatever group it replaces.
CEffectGroup* s_pGroup = nullptr;
CFBundleRef s_rBundle = nullptr;
// Stays 0 until CProcessGroupUseResourceFile switches it while a bundle is held.
int16_t s_sCurrentResourceFile = 0;

constexpr int32_t kTypeCapability = 7;      // every type holds it
constexpr int32_t kFormatsCapability = 29;  // added with the channel formats
// Every type starts with an answer to this query: the constructor's third argument.
constexpr int32_t kQueryThirdArgument = 21;

}

// ---- plug-in controls ------------------------------------------------------------------------

CPluginControl::CPluginControl(OSType id, const char* pszName, int32_t lDefault, bool bAutomatable)
    : m_ID(id), m_name(pszName ? pszName : ""), m_lDefault(lDefault), m_bAutomatable(bAutomatable)
{
    // The base constructor does the counting, so each control of any subclass is counted exactly
    // once.
    VTASCountLiveObject(1);
}

CPluginControl::~CPluginControl() { VTASCountLiveObject(-1); }

CPluginControl_OnOff::CPluginControl_OnOff(OSType id, const char* pszName, bool bDefaultOn, bool bAutomatable)
    : CPluginControl(id, pszName, bDefaultOn ? 1 : 0, bAutomatable)
{
}

// An on/off control has no range, so the out-pointers are left untouched.
bool CPluginControl_OnOff::GetRange(double*, double*, double*) const { return false; }

CPluginControl_LinearGain::CPluginControl_LinearGain(OSType id, const char* pszName, double dMin, double dMax,
                                                     double dStep, double dDefault, bool bAutomatable)
    : CPluginControl(id, pszName, ContinuousToValue(dDefault, dMin, dMax), bAutomatable),
      m_dMin(dMin),
      m_dMax(dMax),
      m_dStep(dStep)
{
}

bool CPluginControl_LinearGain::GetRange(double* pMin, double* pMax, double* pStep) const
{
    // Each out-pointer is optional; a null one is skipped.
    if (pMin)
        *pMin = m_dMin;
    if (pMax)
        *pMax = m_dMax;
    if (pStep)
        *pStep = m_dStep;
    return true;
}

// ---- effect types ----------------------------------------------------------------------------

CEffectType::CEffectType(OSType typeID, OSType secondID, int32_t lProperty21) : m_TypeID(typeID), m_SecondID(secondID)
{
    VTASCountLiveObject(1);
    // Every type therefore has at least one property and one capability before any setter runs.
    m_Properties.emplace_back(kQueryThirdArgument, lProperty21);
    m_Capabilities.push_back(kTypeCapability);
}

CEffectType::~CEffectType() { VTASCountLiveObject(-1); }

void CEffectType::SetName(const char* pszName) { m_name = pszName ? pszName : ""; }

void CEffectType::SetNumericProperty(int32_t lQuery, int32_t lValue)
{
    // Overwrites the answer for a query that is already present, so this method never stores the
    // same query twice.
    for (auto& property : m_Properties)
        if (property.first == lQuery)
        {
            property.second = lValue;
            return;
        }
    m_Properties.emplace_back(lQuery, lValue);
}

bool CEffectType::GetNumericProperty(int32_t lQuery, int32_t* pValue) const
{
    for (const auto& property : m_Properties)
        if (property.first == lQuery)
        {
            // A null pValue lets a caller test whether an answer exists without reading it.
            if (pValue)
                *pValue = property.second;
            return true;
        }
    return false;
}

void CEffectType::AddCapability(int32_t lCode) { m_Capabilities.push_back(lCode); }

int32_t CEffectType::GetCapability(int32_t i) const
{
    // An index outside 0 to count-1 gives 0 instead of touching the vector.
    return i >= 0 && i < GetNumCapabilities() ? m_Capabilities[static_cast<size_t>(i)] : 0;
}

void CEffectType::SetIdentity(const char* pszMaker, OSType makerID, const char* pszProduct, int32_t lVersion)
{
    m_maker = pszMaker;
    m_MakerID = makerID;
    m_product = pszProduct;
    m_lVersion = lVersion;
}

// No creator, or a creator that throws, both give null, so no exception reaches the host.
CEffectProcess* CEffectType::CreateProcess() const
{
    if (!m_pfnCreate)
        return nullptr;
    try
    {
        return m_pfnCreate();
    }
    catch (...)
    {
        return nullptr;
    }
}

CEffectTypeAS::CEffectTypeAS(OSType typeID, OSType secondID, int32_t lProperty21)
    : CEffectType(typeID, secondID, lProperty21)
{
}

void CEffectTypeAS::DefineChannelFormats(int32_t lInput, int32_t lOutput, int32_t lThird)
{
    m_lInputFormat = lInput;
    m_lOutputFormat = lOutput;
    m_lThirdFormat = lThird;
    // Each call appends the capability again.
    AddCapability(kFormatsCapability);
}

void CEffectTypeAS::GetChannelFormats(int32_t* pInput, int32_t* pOutput, int32_t* pThird) const
{
    if (pInput)
        *pInput = m_lInputFormat;
    if (pOutput)
        *pOutput = m_lOutputFormat;
    if (pThird)
        *pThird = m_lThirdFormat;
}

// ---- the process group -----------------------------------------------------------------------

CEffectGroup::CEffectGroup() { VTASCountLiveObject(1); }

CEffectGroup::~CEffectGroup() { VTASCountLiveObject(-1); }

int32_t CEffectGroup::Initialize()
{
    // Identity is copied only onto the types that exist at this point. A type added later, or a
    // SetMaker or SetProduct made after this call, leaves those types' identity unchanged.
    DefineEffectTypes();
    for (const auto& pType : m_Types)
        pType->SetIdentity(m_maker.c_str(), m_MakerID, m_product.c_str(), m_lVersion);
    return kASNoErr;
}

void CEffectGroup::SetMaker(const char* pszName, OSType id)
{
    m_maker = pszName ? pszName : "";
    m_MakerID = id;
}

void CEffectGroup::SetProduct(const char* pszName, int32_t lVersion)
{
    m_product = pszName ? pszName : "";
    m_lVersion = lVersion;
}

void CEffectGroup::AddEffectType(CEffectType* pType)
{
    // Ownership is taken at once: a null pointer is dropped, and any other is deleted along with
    // the group.
    std::unique_ptr<CEffectType> p(pType);
    if (p)
        m_Types.push_back(std::move(p));
}

CEffectType* CEffectGroup::GetEffectType(int32_t i) const
{
    return i >= 0 && i < GetNumEffectTypes() ? m_Types[static_cast<size_t>(i)].get() : nullptr;
}

void CEffectGroup::RegisterCustomViewClass(const char* pszName, CCustomViewFactory pfnCreate)
{
    if (!pszName)
        return;
    // A second registration under the same name replaces the factory. A null name is ignored.
    for (auto& entry : m_ViewClasses)
        if (entry.first == pszName)
        {
            entry.second = pfnCreate;
            return;
        }
    m_ViewClasses.emplace_back(pszName, pfnCreate);
}

CCustomViewFactory CEffectGroup::FindCustomViewClass(const char* pszName) const
{
    if (!pszName)
        return nullptr;
    for (const auto& entry : m_ViewClasses)
        if (entry.first == pszName)
            return entry.second;
    return nullptr;
}

void CEffectGroup::SetPendingEventsHandler(int32_t (*pfn)(void*), void* pRefCon)
{
    m_pfnPendingEvents = pfn;
    m_pPendingRefCon = pRefCon;
}

// With no handler set, this succeeds without doing anything.
int32_t CEffectGroup::HandlePendingEvents() { return m_pfnPendingEvents ? m_pfnPendingEvents(m_pPendingRefCon) : kASNoErr; }

// ---- bundle globals --------------------------------------------------------------------------

void CProcessGroupSetBundleRef(CFBundleRef bundle)
{
    // The new reference is stored before the old one is released. A null argument only releases
    // the old one.
    CFBundleRef previous = s_rBundle;
    s_rBundle = bundle;
    if (previous)
        CFRelease(previous);
}

void CProcessGroupSetGroup(CEffectGroup* pGroup)
{
    CEffectGroup* previous = s_pGroup;
    s_pGroup = pGroup;
    // Passing the group that is already held does not delete it. Any other group replaces the old
    // one, which is deleted, so no caller may keep using it.
    if (previous != pGroup)
        delete previous;
}

CEffectGroup* CProcessGroupGetGroup() { return s_pGroup; }

CFBundleRef CProcessGroupGetBundleRef() { return s_rBundle; }

int16_t CProcessGroupUseResourceFile()
{
    const int16_t previous = s_sCurrentResourceFile;
    // Without a bundle the current file is left as it is, but it is still returned. With a bundle
    // and a current file of 0, the current file becomes 1 and 0 is returned for
    // CProcessGroupRestoreResourceFile.
    if (s_rBundle)
        s_sCurrentResourceFile = kASBundleResourceFile;
    return previous;
}

void CProcessGroupRestoreResourceFile(int16_t file) { s_sCurrentResourceFile = file; }

void CloseMachOPlugIn()
{
    // The group is deleted before the bundle reference is released.
    CProcessGroupSetGroup(nullptr);
    CProcessGroupSetBundleRef(nullptr);
}

int32_t VTASGetLiveObjectCount() { return s_lLiveObjects.load(); }

void VTASCountLiveObject(int32_t lDelta) { s_lLiveObjects += lDelta; }
