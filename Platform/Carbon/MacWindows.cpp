/*
 * Windows built from nib descriptions or from plain rectangles, and the menu bar read from a nib.
 * A nib is an XML property list whose root dictionary holds "Windows" and "Menus" sections. The
 * readers throw CBadNib carrying a path such as window "Main": control 2, so a bad entry is
 * reported on standard error and refused whole. The shared state keeps the windows front first,
 * along with the live controls and the menu bar. Lookups go through LiveWindow, so any pointer
 * missing from that list counts as no window. Visible changes rewrite the dump, and showing or
 * closing a window also takes a picture of it.
 */
#include "Platform/Carbon/CarbonInternal.h"

#include "Platform/CoreFoundation/CoreFoundation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

struct OpaqueIBNibRef
{
    // The nib's name as given, used in error messages and copied into each window and the menu bar
    // state for the dump.
    std::string name;
    // Owned by the reference and released in DisposeNibReference.
    CFDictionaryRef root;
};

namespace vtcarbon
{
// A pointer missing from the window list gives null, so callers treat stale or foreign references
// as no window.
WindowRef LiveWindow(WindowRef w)
{
    const auto& list = S().windows;
    return w && std::find(list.begin(), list.end(), w) != list.end() ? w : nullptr;
}

std::string Text(CFStringRef s)
{
    // When CFStringGetCStringPtr gives no pointer, the result is an empty string.
    const char* p = s ? CFStringGetCStringPtr(s, kCFStringEncodingUTF8) : nullptr;
    return p ? std::string(p) : std::string();
}

CFStringRef NewString(const std::string& text)
{
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// Reads the four bytes from the highest down, so the first character comes from bits 24 to 31. Any
// byte outside printable ASCII becomes '?', so a code whose low byte is 0x01 ends in "?".
std::string CodeText(UInt32 code)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        char c = static_cast<char>((code >> shift) & 0xFF);
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

const char* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::StaticText:
        return "StaticText";
    case Kind::PushButton:
        return "PushButton";
    case Kind::CheckBox:
        return "CheckBox";
    case Kind::ImageView:
        return "ImageView";
    }
    return "?";
}
}  // namespace vtcarbon

using namespace vtcarbon;

namespace
{
// A description in a nib that is not what it must be.
struct CBadNib
{
    std::string why;
};

CFTypeRef Value(CFDictionaryRef d, const char* key)
{
    // The key is made into a CFString for each lookup and released at once; the value returned is
    // borrowed from the dictionary.
    CFStringRef k = NewString(key);
    CFTypeRef v = CFDictionaryGetValue(d, k);
    CFRelease(k);
    return v;
}

CFDictionaryRef Dictionary(CFTypeRef v, const std::string& what)
{
    if (!v || CFGetTypeID(v) != CFDictionaryGetTypeID())
        throw CBadNib{what + " is not a dictionary"};
    return static_cast<CFDictionaryRef>(v);
}

CFArrayRef Array(CFTypeRef v, const std::string& what)
{
    if (!v || CFGetTypeID(v) != CFArrayGetTypeID())
        throw CBadNib{what + " is not an array"};
    return static_cast<CFArrayRef>(v);
}

std::string String(CFDictionaryRef d, const char* key, const std::string& what, bool bRequired = false)
{
    CFTypeRef v = Value(d, key);
    // An absent optional key gives an empty string, but a present value of another type is always
    // an error.
    if (!v && !bRequired)
        return std::string();
    if (!v || CFGetTypeID(v) != CFStringGetTypeID())
        throw CBadNib{what + ": " + key + " is not a string"};
    return Text(static_cast<CFStringRef>(v));
}

double Number(CFTypeRef v, const std::string& what)
{
    double d = 0;
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID())
        throw CBadNib{what + " is not a number"};
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &d);
    // The bound of one million keeps values finite and makes the later cast to SInt32 stay in
    // range.
    if (!std::isfinite(d) || std::fabs(d) > 1e6)
        throw CBadNib{what + " is out of range"};
    return d;
}

SInt32 Integer(CFDictionaryRef d, const char* key, SInt32 fallback, const std::string& what)
{
    CFTypeRef v = Value(d, key);
    // The cast truncates toward zero, so 3.7 becomes 3 and -2.5 becomes -2.
    return v ? static_cast<SInt32>(Number(v, what + ": " + key)) : fallback;
}

UInt32 Code(CFDictionaryRef d, const char* key, const std::string& what, bool bRequired)
{
    std::string text = String(d, key, what, bRequired);
    // When the key is not required, an absent key and an empty string both give 0.
    if (text.empty() && !bRequired)
        return 0;
    // The length is counted in bytes, so a character that takes more than one byte in UTF-8 makes
    // the code too long.
    if (text.size() != 4)
        throw CBadNib{what + ": " + key + " \"" + text + "\" is not four characters"};
    return VTCarbonCode({text[0], text[1], text[2], text[3], 0});
}

Frame ReadFrame(CFDictionaryRef d, const std::string& what)
{
    CFTypeRef v = Value(d, "Frame");
    Frame f;
    // Without a Frame key, the window or control keeps the frame Frame gives by default.
    if (!v)
        return f;
    CFArrayRef a = Array(v, what + ": Frame");
    if (CFArrayGetCount(a) != 4)
        throw CBadNib{what + ": Frame wants x, y, width and height"};
    f.x = Number(CFArrayGetValueAtIndex(a, 0), what + ": Frame");
    f.y = Number(CFArrayGetValueAtIndex(a, 1), what + ": Frame");
    f.width = Number(CFArrayGetValueAtIndex(a, 2), what + ": Frame");
    f.height = Number(CFArrayGetValueAtIndex(a, 3), what + ": Frame");
    if (f.width < 0 || f.height < 0)
        throw CBadNib{what + ": Frame has a negative size"};
    return f;
}

std::unique_ptr<OpaqueControlRef> ReadControl(CFDictionaryRef d, WindowRef w, const std::string& what)
{
    auto c = std::make_unique<OpaqueControlRef>();
    c->window = w;
    std::string kind = String(d, "Kind", what, true);
    static const std::pair<const char*, Kind> kKinds[] = {{"StaticText", Kind::StaticText},
                                                          {"PushButton", Kind::PushButton},
                                                          {"CheckBox", Kind::CheckBox},
                                                          {"ImageView", Kind::ImageView}};
    auto it = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return kind == k.first; });
    if (it == std::end(kKinds))
        throw CBadNib{what + ": unknown Kind \"" + kind + "\""};
    c->kind = it->second;
    c->id.signature = Code(d, "Signature", what, true);
    c->id.id = Integer(d, "ID", 0, what);
    c->title = String(d, "Title", what);
    c->text = String(d, "Text", what);
    c->command = Code(d, "Command", what, false);
    c->minimum = Integer(d, "Minimum", 0, what);
    // A check box defaults to the range 0 to 1; other kinds default to 0 to 0.
    c->maximum = Integer(d, "Maximum", c->kind == Kind::CheckBox ? 1 : 0, what);
    if (c->maximum < c->minimum)
        throw CBadNib{what + ": Maximum is below Minimum"};
    // The value defaults to Minimum and is clamped to the range: with Minimum 0, Maximum 1 and
    // Value 5, the control gets 1.
    c->value = std::clamp(Integer(d, "Value", c->minimum, what), c->minimum, c->maximum);
    c->frame = ReadFrame(d, what);
    // The control's target is created under the window's target, so the window's target must be
    // set before the controls are read.
    c->target = NewTarget(w->target);
    return c;
}

void ReadWindow(CFDictionaryRef d, WindowRef w)
{
    const std::string what = "window \"" + w->name + "\"";
    w->title = String(d, "Title", what);
    w->frame = ReadFrame(d, what);
    CFTypeRef v = Value(d, "Controls");
    if (!v)
        return;
    CFArrayRef controls = Array(v, what + ": Controls");
    for (CFIndex i = 0; i < CFArrayGetCount(controls); ++i)
    {
        std::string item = what + ": control " + std::to_string(i);
        // Controls keep the order of the nib's array, and the index in the error path is their
        // position there.
        w->controls.push_back(ReadControl(Dictionary(CFArrayGetValueAtIndex(controls, i), item), w, item));
    }
}

std::vector<Menu> ReadMenuBar(CFArrayRef menus, const std::string& what)
{
    std::vector<Menu> out;
    for (CFIndex i = 0; i < CFArrayGetCount(menus); ++i)
    {
        std::string item = what + ": menu " + std::to_string(i);
        CFDictionaryRef m = Dictionary(CFArrayGetValueAtIndex(menus, i), item);
        // Each menu needs a Title; Items is optional, and each item needs a Title while its
        // Command defaults to 0.
        Menu menu{String(m, "Title", item, true), {}};
        if (CFTypeRef items = Value(m, "Items"))
        {
            CFArrayRef a = Array(items, item + ": Items");
            for (CFIndex j = 0; j < CFArrayGetCount(a); ++j)
            {
                std::string entry = item + ": item " + std::to_string(j);
                CFDictionaryRef e = Dictionary(CFArrayGetValueAtIndex(a, j), entry);
                menu.items.emplace_back(String(e, "Title", entry, true), Code(e, "Command", entry, false));
            }
        }
        out.push_back(std::move(menu));
    }
    return out;
}

// The nib's entry of a kind ("Windows", "Menus") and name, or null.
CFTypeRef Entry(IBNibRef nib, const char* section, CFStringRef name)
{
    CFTypeRef all = Value(nib->root, section);
    // A section that is missing or is not a dictionary reads as no entry, so callers report it as
    // not found instead of as a bad nib.
    if (!all || CFGetTypeID(all) != CFDictionaryGetTypeID())
        return nullptr;
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(all), name);
}

OSStatus Refuse(IBNibRef nib, const CBadNib& bad)
{
    std::fprintf(stderr, "Carbon stand-in: %s.nib: %s\n", nib->name.c_str(), bad.why.c_str());
    return kIBCarbonRuntimeObjectNotOfRequestedType;
}

// The window's description changed in a way people see.
void Changed()
{
    WriteDump();
}

void MoveToFront(WindowRef w)
{
    auto& list = S().windows;
    auto it = std::find(list.begin(), list.end(), w);
    // w must be in the list; when it is already first, nothing moves.
    if (it != list.begin())
    {
        list.erase(it);
        list.insert(list.begin(), w);
    }
}
}  // namespace

OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef)
{
    if (!outNibRef)
        return paramErr;
    *outNibRef = nullptr;
    if (!bundle || !nibName)
        return paramErr;
    // Looks for the resource "<name>.nib" in the bundle; the name comes without its extension.
    CFURLRef url = CFBundleCopyResourceURL(bundle, nibName, CFSTR("nib"), nullptr);
    if (!url)
        return kIBCarbonRuntimeCantFindNibFile;
    CFDataRef data = nullptr;
    Boolean bRead = CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, nullptr);
    CFRelease(url);
    if (!bRead || !data)
        return kIBCarbonRuntimeCantFindNibFile;
    CFStringRef error = nullptr;
    CFPropertyListRef root = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &error);
    CFRelease(data);
    // The root must be a dictionary. On failure, the parse error, or the root of the wrong type,
    // is reported on standard error and released.
    if (!root || CFGetTypeID(root) != CFDictionaryGetTypeID())
    {
        std::fprintf(stderr, "Carbon stand-in: %s.nib is not a nib: %s\n", Text(nibName).c_str(),
                     error ? Text(error).c_str() : "its root is not a dictionary");
        if (error)
            CFRelease(error);
        if (root)
            CFRelease(root);
        return kIBCarbonRuntimeCantFindNibFile;
    }
    *outNibRef = new OpaqueIBNibRef{Text(nibName), static_cast<CFDictionaryRef>(root)};
    return noErr;
}

OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef)
{
    return CreateNibReferenceWithCFBundle(CFBundleGetMainBundle(), nibName, outNibRef);
}

void DisposeNibReference(IBNibRef nibRef)
{
    if (!nibRef)
        return;
    CFRelease(nibRef->root);
    delete nibRef;
}

OSStatus CreateWindowFromNib(IBNibRef nibRef, CFStringRef name, WindowRef* outWindow)
{
    if (!outWindow)
        return paramErr;
    *outWindow = nullptr;
    if (!nibRef || !name)
        return paramErr;
    CFTypeRef entry = Entry(nibRef, "Windows", name);
    if (!entry)
        return kIBCarbonRuntimeCantFindObject;
    // Until the description has been read, the window lives only in this unique_ptr, so a refused
    // nib leaves the window list and the control set untouched.
    auto w = std::make_unique<OpaqueWindowPtr>();
    w->name = Text(name);
    w->nib = nibRef->name;
    w->target = NewTarget(S().app);
    // The target and the port both point back to the window, so GetWindowFromPort and event
    // dispatch can find it.
    w->target->window = w.get();
    w->port.window = w.get();
    try
    {
        ReadWindow(Dictionary(entry, "window \"" + w->name + "\""), w.get());
    }
    catch (const CBadNib& bad)
    {
        return Refuse(nibRef, bad);
    }
    // The window is registered only after every control has been read; new windows go to the
    // front. No dump is written until the window is shown.
    for (const auto& c : w->controls)
        S().controls.insert(c.get());
    S().windows.insert(S().windows.begin(), w.get());
    *outWindow = w.release();
    return noErr;
}

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* bounds,
                         WindowRef* outWindow)
{
    if (windowClass != kDocumentWindowClass || attributes != kWindowNoAttributes)
        Refuse("CreateNewWindow", "only a document window without attributes");
    if (!outWindow)
        return paramErr;
    *outWindow = nullptr;
    // An empty rectangle, where right equals left or bottom equals top, is accepted; only inverted
    // edges are refused.
    if (!bounds || bounds->right < bounds->left || bounds->bottom < bounds->top)
        return paramErr;
    auto w = std::make_unique<OpaqueWindowPtr>();
    w->name = "Window";
    // The Rect's edges become origin and size: left 10, top 20, right 110, bottom 70 give x 10, y
    // 20, width 100, height 50.
    w->frame = {static_cast<double>(bounds->left), static_cast<double>(bounds->top),
                static_cast<double>(bounds->right - bounds->left), static_cast<double>(bounds->bottom - bounds->top)};
    w->target = NewTarget(S().app);
    w->target->window = w.get();
    w->port.window = w.get();
    S().windows.insert(S().windows.begin(), w.get());
    *outWindow = w.release();
    return noErr;
}

CGrafPtr GetWindowPort(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    return w ? &w->port : nullptr;
}

WindowRef GetWindowFromPort(CGrafPtr port)
{
    // Each window holds its own port, so the port's address identifies exactly one live window.
    for (WindowRef w : S().windows)
        if (&w->port == port)
            return w;
    return nullptr;
}

OSStatus SetMenuBarFromNib(IBNibRef nibRef, CFStringRef name)
{
    if (!nibRef || !name)
        return paramErr;
    CFTypeRef entry = Entry(nibRef, "Menus", name);
    if (!entry)
        return kIBCarbonRuntimeCantFindObject;
    try
    {
        // The menus are parsed into a local first, so a bad nib leaves the current menu bar
        // unchanged.
        std::vector<Menu> menus = ReadMenuBar(Array(entry, "menu bar \"" + Text(name) + "\""), "menu bar");
        State& s = S();
        s.menus = std::move(menus);
        s.menuNib = nibRef->name;
        s.menuName = Text(name);
        s.bMenuBar = true;
    }
    catch (const CBadNib& bad)
    {
        return Refuse(nibRef, bad);
    }
    Changed();
    return noErr;
}

void DisposeWindow(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    // bDisposing stops a second disposal of the same window, for example one started by a handler
    // of the closed event below, from running the teardown twice.
    if (!w || w->bDisposing)
        return;
    w->bDisposing = true;
    State& s = S();
    // The picture and the description are taken before the window is hidden, so the closed entry
    // records the window as it looked while open.
    Snapshot(w);
    s.closed.push_back(DescribeWindow(w));
    w->bVisible = false;

    EventRef closed = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowClosed, 0, kEventAttributeNone, &closed);
    SetEventParameter(closed, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
    // The closed event is sent while the window and its controls are still registered, so its
    // handlers can still look them up.
    Dispatch(closed, w->target);
    ReleaseEvent(closed);

    for (const auto& c : w->controls)
    {
        KillTarget(c->target.get());
        if (c->image)
            CGImageRelease(c->image);
        s.controls.erase(c.get());
    }
    KillTarget(w->target.get());
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), w));
    // Windows that were modal to this one lose their parent, so none keeps a pointer to the freed
    // window.
    for (WindowRef other : s.windows)
        if (other->parent == w)
            other->parent = nullptr;
    delete w;
    Changed();
}

void ShowWindow(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    // Showing a window that is already visible or being disposed does nothing, so no extra picture
    // or dump is made.
    if (!w || w->bVisible || w->bDisposing)
        return;
    w->bVisible = true;
    Snapshot(w);
    Changed();
}

void HideWindow(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    if (!w || !w->bVisible)
        return;
    // Hiding rewrites the dump but takes no picture.
    w->bVisible = false;
    Changed();
}

Boolean IsWindowVisible(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    return w && w->bVisible;
}

void BringToFront(WindowRef window)
{
    WindowRef w = LiveWindow(window);
    // When w is live the list is not empty, so front() is valid here.
    if (!w || w == S().windows.front())
        return;
    MoveToFront(w);
    Changed();
}

void SelectWindow(WindowRef window)
{
    // The window is moved to the front before it is shown, and each of the two steps may rewrite
    // the dump.
    BringToFront(window);
    ShowWindow(window);
}

WindowRef GetWindowList()
{
    return S().windows.empty() ? nullptr : S().windows.front();
}

WindowRef GetNextWindow(WindowRef window)
{
    const auto& list = S().windows;
    auto it = std::find(list.begin(), list.end(), window);
    // Gives the window just behind this one, or null for the last window and for a window not in
    // the list.
    return it == list.end() || it + 1 == list.end() ? nullptr : *(it + 1);
}

OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title)
{
    return SetTitle(LiveWindow(window), errInvalidWindowRef, title);
}

OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* outTitle)
{
    return CopyTitle(LiveWindow(window), errInvalidWindowRef, outTitle);
}

OSStatus SetWindowModality(WindowRef window, WindowModality modality, WindowRef parent)
{
    WindowRef w = LiveWindow(window);
    if (!w)
        return errInvalidWindowRef;
    // Only modalities up to window-modal are accepted.
    if (modality > kWindowModalityWindowModal)
        return paramErr;
    // A window-modal window needs a live parent other than itself. Every other modality clears the
    // parent.
    if (modality == kWindowModalityWindowModal && (!LiveWindow(parent) || parent == w))
        return errInvalidWindowRef;
    w->modality = modality;
    w->parent = modality == kWindowModalityWindowModal ? parent : nullptr;
    return noErr;
}

OSStatus GetWindowModality(WindowRef window, WindowModality* outModality, WindowRef* outParent)
{
    WindowRef w = LiveWindow(window);
    if (!w)
        return errInvalidWindowRef;
    // Either output pointer may be null, and that part is then skipped.
    if (outModality)
        *outModality = w->modality;
    if (outParent)
        *outParent = w->parent;
    return noErr;
}
