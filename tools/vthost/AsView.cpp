/*
 * Draws an AudioSuite plug-in's editor into a new window and has the bundle write what it drew.
 * AudioSuiteParts gives the bundle, type and instance; the process reports its view rectangle,
 * creates the view, takes the window's port, draws and idles. The bundle's exported writer
 * functions then write the picture and, optionally, the view dump. Once the view exists,
 * HostCloseView is called on every return path, before CViewWindow disposes of the window.
 */
#include "tools/vthost/AsView.h"

#include "Base/vtbase.h"
#include "Platform/Carbon/MacWindows.h"
#include "tools/vthost/AsHost.h"

namespace vthost
{

namespace
{

// A bundle writer: takes the window and a file descriptor; any result other than zero counts as
// failure.
typedef int32_t (*WriteProc)(void* pWindow, int fd);

// A window for the view, disposed of with the object.
struct CViewWindow
{
    // Disposes only a window that was actually created.
    ~CViewWindow()
    {
        if (window)
            DisposeWindow(window);
    }
    WindowRef window = nullptr;
};

// Looks the writer up by name in the bundle; a missing export is an error rather than a skipped
// file.
bool Write(const CAsBundle& bundle, const char* pszWriter, WindowRef window, COutputFile& out, const char* pszWhat,
           std::string* pError)
{
    auto pfnWrite = reinterpret_cast<WriteProc>(bundle.Function(pszWriter));
    if (!pfnWrite)
    {
        *pError = std::string("the bundle exports no ") + pszWriter + ", so its " + pszWhat + " cannot be had";
        return false;
    }
    if (bundle.Call(pszWriter, [&] { return pfnWrite(window, out.Descriptor()); }) != 0)
    {
        *pError = std::string("the editor's ") + pszWhat + " could not be written to " + VTPrintable(out.Destination());
        return false;
    }
    return true;
}

}

bool DrawAudioSuiteView(IHostedPlugin& plugin, COutputFile& picture, COutputFile* pDump, std::string* pError)
{
    CAsParts parts;
    if (!AudioSuiteParts(plugin, &parts))
    {
        *pError = "view shows AudioSuite editors only";
        return false;
    }
    CEffectProcess& process = parts.pInstance->Process();
    const CAsInstance& instance = *parts.pInstance;
    const std::string name = VTPrintable(parts.pBundle->TypeName(*parts.pType));

    // Zeroed so a process that leaves it untouched yields 0 x 0, which the check below rejects.
    Rect r = {0, 0, 0, 0};
    instance.Call("HostGetViewRect", [&] { process.HostGetViewRect(&r); });
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    // Accepts 1 to 4096 on each side, so 5000 x 300 fails before any view or window exists.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
    {
        *pError = name + " gives its view the size " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    CCustomView* pView = instance.Call("HostCreateView", [&] { return process.HostCreateView(); });
    if (!pView)
    {
        *pError = name + " has no view to show";
        return false;
    }

    CViewWindow w;
    // Carbon order is top, left, bottom, right: a 400 x 300 view gets a window 400 wide and 380
    // tall, the view below the 80-pixel host strip.
    const Rect bounds = {0, 0, static_cast<int16_t>(kAsViewTop + height), static_cast<int16_t>(width)};
    if (CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &w.window) != noErr)
    {
        *pError = "no window could be made for the view";
        // The view already exists, so it is closed even though no window was made.
        instance.Call("HostCloseView", [&] { process.HostCloseView(); });
        return false;
    }
    bool bOK = instance.Call("HostSetViewPort", [&] { return process.HostSetViewPort(GetWindowPort(w.window)); }) ==
               kASNoErr;
    if (bOK)
    {
        instance.Call("HostDraw", [&] { pView->HostDraw(); });
        instance.Call("HostIdle", [&] { process.HostIdle(); });
        // The dump is attempted only after the picture was written, and only when pDump is given.
        bOK = Write(*parts.pBundle, "VTGUIWritePicture", w.window, picture, "picture", pError) &&
              (!pDump || Write(*parts.pBundle, "VTGUIWriteDump", w.window, *pDump, "view dump", pError));
    }
    else
        *pError = name + " did not take the window's port";
    // Reached whether or not the port was taken; w's destructor disposes of the window after this.
    instance.Call("HostCloseView", [&] { process.HostCloseView(); });
    return bOK;
}

}
