/*
 * Entry point an AudioSuite host calls with the plug-in bundle: it hands the bundle on, sets up
 * the shared product services for the VST help folder, replaces any earlier process group with a
 * new one and returns that group's initialisation result or a thrown error's code. A static object
 * sets the version build at image load.
 */
#include "AudioSuite/AudioSuiteHost/TonevariumAudioSuite.h"

#include "AudioSuite/AudioSuiteHost/NoUIGroup.h"
#include "Services/ProductServices.h"

namespace
{
constexpr const char* kHostName = "AudioSuite host";
}

void InitializeProductServices(void* module)
{
    IProductServices* pServices = GetLibProductServices();
    pServices->Init(module, kVTHelpFolderVST, kHostName, kVTProductIdentifier);
    pServices->SetProductName(kVTProductDisplayName);
}

int32_t NewMachOPlugIn(CFBundleRef bundle)
{
    try
    {
        // A non-null bundle gets a retain of its own before it is handed over; a null one is
        // passed as null.
        CProcessGroupSetBundleRef(bundle ? static_cast<CFBundleRef>(const_cast<void*>(CFRetain(bundle))) : nullptr);
        InitializeProductServices(nullptr);
        // The group of an earlier call goes, with its types, before the new one is made.
        CProcessGroupSetGroup(nullptr);
        CEffectGroup* pGroup = CreateProcessGroup();
        // The group is stored even when creation failed, so a failed call leaves no group at all
        // rather than an earlier one.
        CProcessGroupSetGroup(pGroup);
        if (!pGroup)
            return kVTNoGroupErr;
        return pGroup->Initialize();
    }
    catch (const CDAEError& e)
    {
        return e.GetErrorCode();
    }
    catch (...)
    {
        return kVTUnexpectedErr;
    }
}

namespace
{
struct CVersionAtLoad
{
    CVersionAtLoad() { VTSetVersionBuild(); }
} s_versionAtLoad;
}
