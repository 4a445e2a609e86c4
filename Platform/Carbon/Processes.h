// The Process Manager's front process: only remembered, since there is no screen to bring it to.
#pragma once

#include "Platform/Carbon/CarbonTypes.h"
#include "Platform/LaunchServices/LaunchServices.h"  // ProcessSerialNumber

enum : UInt32 { kNoProcess = 0, kCurrentProcess = 2 };
enum : OSErr { procNotFound = -600 };

VT_CARBON_BEGIN

// paramErr for a null number, procNotFound for kNoProcess; the number is the front process from then on.
OSErr SetFrontProcess(const ProcessSerialNumber* psn);
// The last front process set, {0, kCurrentProcess} before any.
OSErr GetFrontProcess(ProcessSerialNumber* psn);

VT_CARBON_END
