// The exports of the AudioSuite bundle TonevariumAudioSuite: its entry and its services set-up.
// The bundle also exports the library's globals (CloseMachOPlugIn, ...) and the services'.
#pragma once

#include "Platform/AudioSuite/PlugInLibrary.h"

constexpr int32_t kVTNoGroupErr = -7003;
constexpr int32_t kVTUnexpectedErr = kASErrUnexpected;

// Called by the host with the plug-in's bundle after loading it: keeps the bundle, initialises the
// services, and makes and initialises the process group. 0, or an error code. A second call
// replaces the group of the first.
VT_AS_EXPORT int32_t NewMachOPlugIn(CFBundleRef bundle);

// The bundle's services for the VST help folder (which the editor's Help button opens).
VT_AS_EXPORT void InitializeProductServices(void* module);
