// Preferences of the Core Foundation stand-in: one XML property list per application, user domain and host.
// The all-users root is /var/lib/vantrel/Preferences, the current user's
// ${XDG_CONFIG_HOME:-$HOME/.config}/vantrel/Preferences; VANTREL_PREFS_ANY_USER_DIR and
// VANTREL_PREFS_USER_DIR replace them. Only the current host is supported.
#pragma once

#include "Platform/CoreFoundation/CFBase.h"

#include <string>

extern const CFStringRef kCFPreferencesAnyApplication;
extern const CFStringRef kCFPreferencesCurrentApplication;
extern const CFStringRef kCFPreferencesAnyHost;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesCurrentUser;

// A null value removes the key. The change is kept in memory until CFPreferencesSynchronize.
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName);
CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName);
// Writes pending changes (atomically: temporary file, flush, rename) and reads what others stored.
// False when the changes could not be stored; they are then dropped, so memory matches the file.
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName);

// The stand-in's own, for messages: the file that holds a domain ("" when there is none) and, when
// asked, why the last change synchronised in it could not be stored there ("" when it was).
std::string VTCFPreferencesFile(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName,
                                std::string* pWhyNotStored = nullptr);

// The stand-in's own, for tests (which run as root, where no folder refuses a write): when set, a
// preference file whose path the filter answers false for is not written, as if the disk refused it.
typedef bool (*VTCFPreferencesWriteFilter)(const char* pszPath);
void VTCFSetPreferencesWriteFilter(VTCFPreferencesWriteFilter filter);
