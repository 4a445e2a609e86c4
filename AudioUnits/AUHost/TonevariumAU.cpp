// The bundle's set-up at image load: its own services object for the Audio Unit help folder, and
// the build number of its version record.
#include "AudioUnits/AUHost/TonevariumAU.h"
#include "Services/ProductServices.h"

namespace
{
constexpr const char* kHostName = "Audio Unit host";
}

void InitializeProductServices()
{
    IProductServices* pServices = GetLibProductServices();
    pServices->Init(nullptr, kVTHelpFolderAudioUnits, kHostName, kVTProductIdentifier);
    pServices->SetProductName(kVTProductDisplayName);
}

namespace
{
struct CInitAtLoad
{
    CInitAtLoad()
    {
        InitializeProductServices();
        VTSetVersionBuild();
    }
} s_initAtLoad;
}
