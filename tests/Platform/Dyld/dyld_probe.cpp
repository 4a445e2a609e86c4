// A module that looks itself up in the image list the way a plug-in does.
#include "Platform/Dyld/dyld.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT const mach_header* DyldProbeOwnHeader() { return &_mh_bundle_header; }

PROBE_EXPORT const char* DyldProbeOwnName() { return VTDyldImageNameOf(); }

// Made before, and so destroyed after, every other static object of the module: its destructor
// asks for a name once the image list's own statics are gone, as a late destructor of a plug-in can.
namespace
{
int* g_pnLateAnswer = nullptr;

struct CLateCaller
{
    ~CLateCaller()
    {
        if (g_pnLateAnswer)
            *g_pnLateAnswer = _dyld_get_image_name(0) ? 1 : 0;
    }
};
__attribute__((init_priority(101))) CLateCaller g_LateCaller;
}

PROBE_EXPORT void DyldProbeReportLateName(int* pnAnswer) { g_pnLateAnswer = pnAnswer; }
