// Binds the central module "TVR.pkc" when the plug-in's image loads; see Loader.cpp.
#pragma once

#include "Platform/CoreFoundation/CoreFoundation.h"
#include "VST/PakCentral/IPlugCentral.h"

#define VT_EXPORT __attribute__((visibility("default")))

extern "C" {
// The central module's bundle, null when it was not found.
VT_EXPORT extern CFBundleRef rPakCentral;
// Its CreatePlugCentral, null when the module or the entry is missing.
VT_EXPORT extern CreatePlugCentralProc fpRoutine;
// Set by nothing; main_macho refuses a plug-in while it is set.
VT_EXPORT extern bool oome;

VT_EXPORT void DllInitialize();
VT_EXPORT void DllFinilize();
VT_EXPORT CFBundleRef OpenPakCentralBundle();
VT_EXPORT bool SetRegistryKey(char* pszKey, char* pszName, char* pszValue);
VT_EXPORT bool GetRegistryKey(char* pszKey, char* pszName, char* pszValue);
}

// The module beside this plug-in's ".vst" folder, or null.
CFBundleRef OpenPakCentralBundleSafe();
