// The central module's object: one per VST plug-in instance. It configures the module's product
// services once per process for the VST help folder and passes Info, help and knob-mode requests on
// to them. This build has no editor, so hosts show their generic parameter view.
#pragma once

#include <atomic>
#include <mutex>

#include "VST/PakCentral/IPlugCentral.h"

class CPlugCentralMac : public IPlugCentral
{
public:
    CPlugCentralMac();
    virtual ~CPlugCentralMac();
    CPlugCentralMac(const CPlugCentralMac&) = delete;
    CPlugCentralMac& operator=(const CPlugCentralMac&) = delete;

    // With a plug-in, configures the module's services when no object of this process has yet.
    void Init(AudioEffect* pEffect, char* pszSuite);

    AEffEditor* GetEditor() override;
    void Release() override;
    int32_t InfoDialog(void* pWindow) override;
    bool IsDragVertical() override;
    void OpenHelp(void* pWindow, unsigned int nTopic) override;

    // Set once the services of this module are configured in this process.
    static std::atomic<bool> s_bInitialized;

protected:
    AEffEditor* m_pEditor;  // owned; never set in this build

private:
    static std::mutex s_InitLock;
};

#define VT_CENTRAL_EXPORT extern "C" __attribute__((visibility("default")))

// Never lets an exception out: null when the object cannot be made.
VT_CENTRAL_EXPORT IPlugCentral* CreatePlugCentral(AudioEffect* pEffect, char* pszSuite);
VT_CENTRAL_EXPORT void DllMain();
