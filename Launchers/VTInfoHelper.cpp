// VTInfoHelper: shows the product's Info window or opens one of its help pages on behalf of the
// AudioSuite plug-in's editor, in a process of its own. It lives in the plug-in bundle, as
// Contents/MacOS/VTInfoHelper.app, and uses that bundle's product services.
#include <cstdio>

#include "Base/vtbase.h"
#include "Launchers/HelperOptions.h"
#include "Launchers/LibLink.h"
#include "Platform/Carbon/Carbon.h"

// Made before main runs: opens the containing bundle and sets up its services.
CLibLink LibLink;

// Reports whether a window is open; leaves it as it is.
bool CheckWindows()
{
    if (GetWindowList())
    {
        std::printf("VTInfoHelper: has window\n");
        return true;
    }
    std::printf("VTInfoHelper: no windows opened\n");
    return false;
}

// True once the Info window has shown and closed.
bool ShowInfo(WindowRef window, bool flag)
{
    std::printf("VTInfoHelper: show info\n");
    CInfoWindowWait wait("VTInfoHelper: got info close");
    IProductServices* services = LibLink.GetProductServices();
    if (!services)
        return false;
    services->InfoDialog(window, flag);
    return CheckWindows() && wait.Run();
}

// True when a page was handed to the help viewer and it kept it; the helper does not wait for it.
bool ShowHelp(int helpId)
{
    IProductServices* services = LibLink.GetProductServices();
    if (!services)
        return false;
    char szWhy[1024] = {};
    if (services->OpenHelpTellingWhy(nullptr, static_cast<unsigned int>(helpId), szWhy, sizeof szWhy))
        return true;
    if (szWhy[0])
        std::printf("VTInfoHelper: %s\n", szWhy);
    else
        std::printf("VTInfoHelper: no help page for ID %d\n", helpId);
    return false;
}

int main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        std::printf("%s ", VTPrintable(argv[i]).c_str());
    std::printf("\n");
    VTHelperOptions options = VTParseHelperOptions(argc, argv);

    if (!LibLink.GetProductServices())
    {
        std::printf("VTInfoHelper: no library\n");
        return 1;
    }
    bool bDone = false;
    switch (options.mode)
    {
    case EHelperMode::Info:
        bDone = ShowInfo(nullptr, options.bShowKnobOption);
        break;
    case EHelperMode::Help:
        bDone = ShowHelp(options.helpId);
        break;
    case EHelperMode::None:
        std::printf("VTInfoHelper: no arguments\n");
        return 1;
    }
    if (!bDone)
        return 1;
    std::printf("VTInfoHelper: success\n");
    return 0;
}
