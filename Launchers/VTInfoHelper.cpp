// VTInfoHelper: shows the product's Info window or opens one of its help pages on behalf of the
// AudioSuite plug-in's editor, in a process of its own. It lives in the plug-in bundle, as
// Contents/MacOS/VTInfoHelper.app, and uses that bundle's product services.
#include <cstdio>

#include "Base/vtbase.h"
#include "Launchers/HelperOptions.h"
#include "Launchers/LibLink.h"
#include "Platform/Carbon/Carbon.h"
#include "Platform/LaunchServices/LaunchServices.h"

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

// True when a page was handed to the help viewer; the helper does not wait for it.
bool ShowHelp(int helpId)
{
    IProductServices* services = LibLink.GetProductServices();
    if (!services)
        return false;
    if (services->OpenHelp(nullptr, static_cast<unsigned int>(helpId)))
        return true;
    // The services say only that nothing opened; a help viewer that cannot be found is the likelier
    // cause on a machine without one, and the one a user can mend.
    FSRef viewer;
    if (LSFindApplicationForInfo(kLSUnknownCreator, CFSTR(kVTHelpViewerBundleID), nullptr, &viewer, nullptr) != 0)
        std::printf("VTInfoHelper: the help viewer %s could not be started\n", VTQuoted(VTLSOpenerName()).c_str());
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
