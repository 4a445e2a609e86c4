// Object layout and state shared by the stand-in's sources; not for callers.
#pragma once

#include "Platform/Carbon/Carbon.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

struct OpaqueEventHandlerRef
{
    EventHandlerUPP proc;
    std::vector<EventTypeSpec> types;
    void* userData;
    OpaqueEventTargetRef* target;
    bool bRemoved = false;
};

struct OpaqueEventTargetRef
{
    std::vector<std::shared_ptr<OpaqueEventHandlerRef>> handlers;  // in the order installed
    std::weak_ptr<OpaqueEventTargetRef> parent;                    // where an event goes when none takes it
    WindowRef window = nullptr;                                    // set for a window's target
    bool bDead = false;                                            // its window or control has gone
};

struct OpaqueEventRef
{
    UInt32 eventClass;
    UInt32 kind;
    long refs = 1;
    std::map<EventParamName, std::pair<EventParamType, std::vector<unsigned char>>> params;
};

namespace vtcarbon
{
enum class Kind
{
    StaticText,
    PushButton,
    CheckBox,
    ImageView
};
const char* KindName(Kind kind);

struct Frame
{
    double x = 0, y = 0, width = 0, height = 0;
};

struct Menu
{
    std::string title;
    std::vector<std::pair<std::string, UInt32>> items;  // title, command
};
}  // namespace vtcarbon

struct OpaqueControlRef
{
    WindowRef window;
    ControlID id;
    vtcarbon::Kind kind;
    std::string title;
    std::string text;
    SInt32 value = 0, minimum = 0, maximum = 0;
    UInt32 command = 0;
    vtcarbon::Frame frame;
    std::shared_ptr<OpaqueEventTargetRef> target;
    CGImageRef image = nullptr;
    CGFloat alpha = 1.0;
    bool bTracking = false;
};

// A window's port, which knows its window.
struct OpaqueGrafPtr
{
    WindowRef window = nullptr;
};

struct OpaqueWindowPtr
{
    OpaqueGrafPtr port;
    std::string name;
    std::string nib;
    std::string title;
    vtcarbon::Frame frame;
    bool bVisible = false;
    WindowModality modality = kWindowModalityNone;
    WindowRef parent = nullptr;
    std::vector<std::unique_ptr<OpaqueControlRef>> controls;
    std::shared_ptr<OpaqueEventTargetRef> target;
    bool bDisposing = false;
};

namespace vtcarbon
{
// The window system of the process. Made once and never destroyed, so windows disposed of by static
// destructors at exit still find it.
struct State
{
    std::vector<WindowRef> windows;  // front first
    std::set<ControlRef> controls;
    std::set<EventHandlerRef> handlers;
    std::shared_ptr<OpaqueEventTargetRef> app;
    bool bQuit = false;     // asked for and not yet seen by a loop
    bool bEndLoop = false;  // a failure ends the running loop
    int loopDepth = 0;
    bool bMenuBar = false;
    std::string menuNib, menuName;
    std::vector<Menu> menus;
    std::vector<std::string> closed;  // descriptions of closed windows
    std::string failure;             // the first failure not yet taken
    std::set<std::string> said;      // every failure said on standard error
};
State& S();

// w when it is a window of the list (possibly being disposed of), else null.
WindowRef LiveWindow(WindowRef w);
ControlRef LiveControl(ControlRef c);
std::string Text(CFStringRef s);
CFStringRef NewString(const std::string& text);
// Four characters as text; non-printable ones as '?'.
std::string CodeText(UInt32 code);

// Ends the process with a message: a call the stand-in does not support.
[[noreturn]] void Refuse(const char* pszFunction, const char* pszWhat);
// The title of a live window or control (null: missing is the status).
template <class T>
OSStatus SetTitle(T* p, OSStatus missing, CFStringRef title)
{
    if (!p)
        return missing;
    if (!title)
        return paramErr;
    p->title = Text(title);
    return noErr;
}

template <class T>
OSStatus CopyTitle(T* p, OSStatus missing, CFStringRef* outTitle)
{
    if (!outTitle)
        return paramErr;
    *outTitle = p ? NewString(p->title) : nullptr;
    return p ? noErr : missing;
}

// Says why on standard error, keeps the first failure for the exit status and ends the running loop.
void Fail(const std::string& why);

// Delivers an event to a target and on up its parents; then the standard handling.
OSStatus Dispatch(EventRef event, const std::shared_ptr<OpaqueEventTargetRef>& target);
std::shared_ptr<OpaqueEventTargetRef> NewTarget(const std::shared_ptr<OpaqueEventTargetRef>& parent);
// Removes every handler of a target that is going away.
void KillTarget(OpaqueEventTargetRef* target);

// The headless loop, the dump and the pictures.
void RunLoop();
void WriteDump();
void Snapshot(WindowRef w);
std::string DescribeWindow(WindowRef w);
// Gives back what drawing pictures took from the font libraries; for the end of the process.
void EndDrawing();

cairo_surface_t* ImageSurface(CGImageRef image);
}  // namespace vtcarbon
