// Bundles of the Core Foundation stand-in: folders <Name>.<ext>/Contents/{Info.plist,MacOS,Resources}.
// One object per location; code is loaded with dlopen(RTLD_NOW | RTLD_LOCAL) and never unloaded.
#pragma once

#include "Platform/CoreFoundation/CFBase.h"

CFTypeID CFBundleGetTypeID();

// Null when the URL names no folder. Asking again for the same folder gives the same object, retained.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// The bundle of the running program: the folder above Contents/MacOS when the program sits in one,
// else the folder that holds the program. Not owned by the caller.
CFBundleRef CFBundleGetMainBundle();

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// Contents/MacOS/<CFBundleExecutable of Info.plist>; null without that key.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// Contents/Resources/[subDirName/]resourceName[.resourceType], when it exists.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
// The Info.plist dictionary (empty without one); owned by the bundle.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);

Boolean CFBundleLoadExecutable(CFBundleRef bundle);
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
// Loads the executable when needed; null when it cannot be loaded or lacks the name.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);
