// The Launch Services stand-in. Pages and URLs go to the opener program, VANTREL_OPENER (default
// xdg-open), which also stands for the help viewer; applications are bundles started from
// Contents/MacOS/<executable>. Every program is started from an argument vector, never through a
// shell, detached from the caller (no zombie is left) and without the caller's descriptors.
#pragma once

#include "Platform/CoreFoundation/CoreFoundation.h"

#include <string>

// A file reference: here the file's absolute path.
struct FSRef
{
    char path[4096];
};

// An FSSpec: here, too, the file's absolute path.
struct FSSpec
{
    char path[4096];
};

typedef UInt32 FSCatalogInfoBitmap;
enum : FSCatalogInfoBitmap { kFSCatInfoNone = 0 };
typedef struct FSCatalogInfo FSCatalogInfo;
typedef struct HFSUniStr255 HFSUniStr255;

struct ProcessSerialNumber
{
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
};

typedef struct AEKeyDesc AEKeyDesc;
typedef struct AEDesc AppleEvent;

typedef UInt32 LSRolesMask;
enum : LSRolesMask { kLSRolesNone = 1, kLSRolesViewer = 2, kLSRolesEditor = 4, kLSRolesShell = 8, kLSRolesAll = 0xFFFFFFFF };

typedef UInt32 LSLaunchFlags;
enum : LSLaunchFlags
{
    kLSLaunchDefaults = 0x00000001,
    kLSLaunchDontAddToRecents = 0x00000100,
    kLSLaunchNewInstance = 0x00080000
};

enum : OSType { kLSUnknownCreator = 0 };

enum : OSStatus
{
    kLSUnknownErr = -10810,
    kLSApplicationNotFoundErr = -10814,
    kLSLaunchInProgressErr = -10818,
    kLSNoExecutableErr = -10827,
    kLSNoLaunchPermissionErr = -10826
};

struct LSApplicationParameters
{
    CFIndex version;
    LSLaunchFlags flags;
    const FSRef* application;
    void* asyncLaunchRefCon;
    CFDictionaryRef environment;  // not supported: must be null
    CFArrayRef argv;              // strings passed to the program after its name; may be null
    AppleEvent* initialEvent;     // not supported: must be null
};

// The bundle identifier that names the help viewer.
#define kVTHelpViewerBundleID "com.apple.HelpViewer"

// The stand-in's own: the opener program as it is asked for (VANTREL_OPENER, else xdg-open), for
// saying which program could not be found or started.
std::string VTLSOpenerName();

// The stand-in's own, for messages: how the program that the last failed LSOpenURLsWithRole or
// LSOpenCFURLRef of this thread started ended, when it ended within the short watch those requests
// keep on it ("ended at once with status 3", "was ended at once by signal 9 (Killed)"); empty when
// the request succeeded or failed otherwise.
std::string VTLSLastFailure();

// Fills the path of a file or folder that exists; -43 (file not found) otherwise.
OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);

// The file reference of a file URL whose file exists; false otherwise.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);
// Only the FSSpec of a reference (no catalog information, name or parent).
OSStatus FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                          HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);

// Knows one application: the help viewer, which is the opener program found on PATH.
// kLSApplicationNotFoundErr when it cannot be found.
OSStatus LSFindApplicationForInfo(OSType inCreator, CFStringRef inBundleID, CFStringRef inName, FSRef* outAppRef,
                                  CFURLRef* outAppURL);

// Hands each URL to the application of inAppParams (a program, or a bundle's executable), or to the
// opener program without one; one process per URL. Each is watched for 150 ms at most, and the
// call returns once the watch is over: one that ends within it with a status other than 0, or by a
// signal, failed (VTLSLastFailure says how); one that runs on is left to run. 0 when every process
// was started and none failed so.
OSStatus LSOpenURLsWithRole(CFArrayRef inURLs, LSRolesMask inRole, const AEKeyDesc* inAEParam,
                            const LSApplicationParameters* inAppParams, ProcessSerialNumber* outPSNs,
                            CFIndex inMaxPSNCount);

// Opens a URL with the opener program, watched as above. outLaunchedURL, when asked, gets the
// opener's URL.
OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef* outLaunchedURL);

// Starts an application bundle's executable with the parameters' arguments; returns once it runs.
OSStatus LSOpenApplication(const LSApplicationParameters* appParams, ProcessSerialNumber* outPSN);
