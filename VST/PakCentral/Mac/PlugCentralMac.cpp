/*
 * Implements the central object that each VST plug-in instance holds. CreatePlugCentral makes one,
 * runs Init and hands it to the caller, who ends it with Release. Init configures the module's
 * shared product services once per process, guarded by an atomic flag and a mutex. The Info,
 * knob-mode and help calls forward to those services, casting the window to a WindowRef; the
 * editor pointer stays null.
 */
#include "VST/PakCentral/Mac/PlugCentralMac.h"

#include <new>

#include "Platform/VST/AudioEffectX.h"
#include "Services/ProductServices.h"

std::atomic<bool> CPlugCentralMac::s_bInitialized{false};
std::mutex CPlugCentralMac::s_InitLock;

CPlugCentralMac::CPlugCentralMac() : m_pEditor(nullptr) {}

CPlugCentralMac::~CPlugCentralMac()
{
    delete m_pEditor;
    m_pEditor = nullptr;
}

void CPlugCentralMac::Init(AudioEffect* pEffect, char*)
{
    // A quick check without the lock; a null plug-in configures nothing.
    if (!pEffect || s_bInitialized.load())
        return;
    // Plug-ins may be created on several threads at once; the first configures, the others wait for it.
    std::lock_guard<std::mutex> lock(s_InitLock);
    // Checked again under the lock: a thread that waited finds the work done.
    if (s_bInitialized.load())
        return;
    IProductServices* pServices = GetLibProductServices();
    pServices->Init(nullptr, kVTHelpFolderVST, "", kVTProductIdentifier);
    pServices->SetProductName(kVTProductDisplayName);
    // Set only after configuration, so the quick check never skips an unfinished setup.
    s_bInitialized.store(true);
}

AEffEditor* CPlugCentralMac::GetEditor()
{
    return m_pEditor;
}

void CPlugCentralMac::Release()
{
    // The destructor would destroy it too; clearing it first makes that exactly once.
    AEffEditor* pEditor = m_pEditor;
    m_pEditor = nullptr;
    delete pEditor;
    delete this;
}

int32_t CPlugCentralMac::InfoDialog(void* pWindow)
{
    return GetLibProductServices()->InfoDialog(static_cast<WindowRef>(pWindow), false);
}

bool CPlugCentralMac::IsDragVertical()
{
    return GetLibProductServices()->KnobsDragVertical();
}

void CPlugCentralMac::OpenHelp(void* pWindow, unsigned int nTopic)
{
    GetLibProductServices()->OpenHelp(static_cast<WindowRef>(pWindow), nTopic);
}

IPlugCentral* CreatePlugCentral(AudioEffect* pEffect, char* pszSuite)
{
    try
    {
        auto* pCentral = new CPlugCentralMac;
        try
        {
            pCentral->Init(pEffect, pszSuite);
        }
        catch (...)
        {
            // A failed Init frees the object through Release, and the caller gets null.
            pCentral->Release();
            return nullptr;
        }
        return pCentral;
    }
    catch (...)
    {
        return nullptr;
    }
}

void DllMain() {}
