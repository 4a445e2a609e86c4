// How a program without a screen is driven and seen: the stand-in's own, not the platform's.
//
// VANTREL_UI_SCRIPT names a file of user actions (a regular file of at most 1 MiB), one a line, that
// the event loop plays on the front window while a window shows (each run of the loop plays the file
// from its start):
//   press SIG ID          press a control: a check box toggles, then the control's command is sent
//   set SIG ID VALUE      set a control's value
//   close                 the close box of the front window
//   enter SIG ID          the mouse moves into a control
//   leave SIG ID          the mouse moves out of it
// SIG is four characters, in single quotes when it holds spaces ('ab  '); blank lines and lines that
// start with '#' are skipped.
// VANTREL_UI_DUMP names a JSON file rewritten whenever a window shows or closes and after each
// scripted action: {"windows": [open windows, front first], "closed": [windows as they were when they
// closed, in order], "menubar": {...} or null}; a window has its name, nib, title, modality, parent,
// visibility and its controls with signature, id, kind, title, text, value (image views also image
// and alpha).
// VANTREL_UI_SNAPSHOT names a folder that gets a PNG picture "<window name>.png" of each window when
// it shows, after each scripted action and as it closes: for people, never a test oracle.
// VANTREL_UI_TIMEOUT is the event loop's time limit in decimal seconds (60 by default).
// Dumps and pictures are written to a temporary file and renamed; where the path is a symbolic link,
// the file it names is replaced and the link stays. A failure (a script that cannot be played, the
// time limit, an output that cannot be written) is said on standard error, once however often it
// happens, ends the event loop and makes the process exit with status 1 when it ends.
#pragma once

#include <string>

#include "Platform/Carbon/CarbonTypes.h"

VT_CARBON_BEGIN

// The actions of a script, for programs and tests that drive windows in-process. noErr, or the
// status of what failed (errUnknownControl for a missing control, errInvalidWindowRef).
OSStatus VTUIPressControl(WindowRef window, const ControlID& id);
OSStatus VTUISetControlValue(WindowRef window, const ControlID& id, SInt32 value);
OSStatus VTUICloseWindow(WindowRef window);
OSStatus VTUIMoveMouse(WindowRef window, const ControlID& id, bool bInside);
// Plays one line of a script on the front window; false, with the reason in *pWhy, when it cannot.
bool VTUIPlayScriptLine(const std::string& line, std::string* pWhy);

// The dump as it would be written now.
std::string VTUIDescribe();
// The first failure said since the last call (empty when none), which no longer changes the exit status.
std::string VTUITakeFailure();

VT_CARBON_END
