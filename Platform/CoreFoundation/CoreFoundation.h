// The Core Foundation stand-in: what the suite calls of the platform's Core Foundation, under its names.
#pragma once

#include "Platform/CoreFoundation/CFBase.h"
#include "Platform/CoreFoundation/CFBundle.h"
#include "Platform/CoreFoundation/CFCollections.h"
#include "Platform/CoreFoundation/CFPreferences.h"
#include "Platform/CoreFoundation/CFPropertyList.h"
#include "Platform/CoreFoundation/CFString.h"
#include "Platform/CoreFoundation/CFURL.h"
