// A module that looks itself up in the image list the way a plug-in does.
#include <cstring>

#include "Platform/Dyld/dyld.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT const mach_header* DyldProbeOwnHeader() { return &_mh_bundle_header; }

PROBE_EXPORT const char* DyldProbeOwnName()
{
    for (uint32_t i = 1; i < _dyld_image_count(); ++i)
        if (_dyld_get_image_header(i) == &_mh_bundle_header)
            return _dyld_get_image_name(i);
    return nullptr;
}
