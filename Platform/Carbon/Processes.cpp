/*
 * Keeps the front process number in one file-level variable: SetFrontProcess checks and stores it,
 * and GetFrontProcess copies it back unchanged.
 */
#include "Platform/Carbon/Processes.h"

namespace
{
ProcessSerialNumber s_front = {0, kCurrentProcess};
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn)
{
    if (!psn)
        return paramErr;
    if (psn->highLongOfPSN == 0 && psn->lowLongOfPSN == kNoProcess)
        return procNotFound;
    s_front = *psn;
    return noErr;
}

OSErr GetFrontProcess(ProcessSerialNumber* psn)
{
    if (!psn)
        return paramErr;
    *psn = s_front;
    return noErr;
}
