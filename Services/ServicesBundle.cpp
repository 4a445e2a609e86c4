// The services bundle AudioTonevariumServices: a module whose services object is initialised when
// the image loads, so a program that loads it finds the object ready.
#include "Services/ProductServices.h"

VT_SERVICES_EXPORT void DllMain()
{
    IProductServices* pServices = GetLibProductServices();
    pServices->Init(nullptr, kVTHelpFolderVST, "", kVTProductIdentifier);
    pServices->SetProductName(kVTProductDisplayName);
}

namespace
{
struct CInitAtLoad
{
    CInitAtLoad()
    {
        VTSetVersionBuild();
        DllMain();
    }
} s_initAtLoad;
}  // namespace
