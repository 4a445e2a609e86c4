#include "tools/vthost/AsView.h"

#include <filesystem>

#include "Platform/Carbon/MacWindows.h"
#include "tools/vthost/AsHost.h"
#include "tools/vthost/OutputFile.h"

namespace vthost
{

namespace
{

typedef int32_t (*WriteProc)(void* pWindow, int fd);

// Two names of one file, however they are spelt ("./x", "d/../x", a link).
bool SameDestination(const std::string& a, const std::string& b)
{
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea), pb = std::filesystem::weakly_canonical(b, eb);
    return a == b || (!ea && !eb && pa == pb);
}

// A window for the view, disposed of with the object.
struct CViewWindow
{
    ~CViewWindow()
    {
        if (window)
            DisposeWindow(window);
    }
    WindowRef window = nullptr;
};

// Writes into a temporary file that *pOut commits later, so that a failure of either output
// leaves both destinations as they were.
bool Write(const CAsBundle& bundle, const char* pszWriter, WindowRef window, const std::string& path,
           const char* pszWhat, COutputFile* pOut, std::string* pError)
{
    auto pfnWrite = reinterpret_cast<WriteProc>(bundle.Function(pszWriter));
    if (!pfnWrite)
    {
        *pError = std::string("the bundle exports no ") + pszWriter + ", so its " + pszWhat + " cannot be had";
        return false;
    }
    if (!pOut->Create(path, pError))
        return false;
    if (pfnWrite(window, pOut->Descriptor()) != 0)
    {
        *pError = std::string("the editor's ") + pszWhat + " could not be written to " + path;
        return false;
    }
    return true;
}

}

bool ShowAudioSuiteView(const CBundle& bundle, const std::string& type, const std::string& picture,
                        const std::string& dump, std::string* pError)
{
    if (!dump.empty() && SameDestination(dump, picture))
    {
        *pError = "the picture and the dump cannot both go to " + picture;
        return false;
    }
    CAsOpened opened;
    if (!OpenAudioSuiteProcess(bundle, type, &opened, pError))
        return false;
    CEffectProcess& process = opened.pInstance->Process();
    const std::string name = opened.pType->GetName();

    Rect r = {0, 0, 0, 0};
    process.HostGetViewRect(&r);
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
    {
        *pError = name + " gives its view the size " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    CCustomView* pView = process.HostCreateView();
    if (!pView)
    {
        *pError = name + " has no view to show";
        return false;
    }

    CViewWindow w;
    const Rect bounds = {0, 0, static_cast<int16_t>(kAsViewTop + height), static_cast<int16_t>(width)};
    if (CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &w.window) != noErr)
    {
        *pError = "no window could be made for the view";
        return false;
    }
    bool bOK = process.HostSetViewPort(GetWindowPort(w.window)) == kASNoErr;
    if (bOK)
    {
        pView->HostDraw();
        process.HostIdle();
        COutputFile pictureFile, dumpFile;
        bOK = Write(*opened.pBundle, "VTGUIWritePicture", w.window, picture, "picture", &pictureFile, pError) &&
              (dump.empty() ||
               Write(*opened.pBundle, "VTGUIWriteDump", w.window, dump, "view dump", &dumpFile, pError)) &&
              pictureFile.Commit(pError) && (dump.empty() || dumpFile.Commit(pError));
    }
    else
        *pError = name + " did not take the window's port";
    process.HostCloseView();
    return bOK;
}

}
