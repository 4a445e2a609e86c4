// The Info application "Audio Tonevarium": shows the product's Info window through the services
// bundle beside its executable and runs until the window closes.
#include <cstdio>
#include <cstdlib>

#include "Launchers/LibLink.h"
#include "Platform/Carbon/Carbon.h"

namespace
{
constexpr const char* kServicesBundle = "AudioTonevariumServices.bundle";

// Started without a script, nobody could see or close the window: say how to.
void SayHowWindowsAreSeen()
{
    const char* pszScript = std::getenv("VANTREL_UI_SCRIPT");
    if (pszScript && *pszScript)
        return;
    std::fputs("Audio Tonevarium: there is no screen here: the Info window is driven and seen through these variables\n"
               "  VANTREL_UI_SCRIPT    a file of actions played on it, one a line (\"press CLOS 0\" presses OK)\n"
               "  VANTREL_UI_DUMP      a JSON file that tells what it shows\n"
               "  VANTREL_UI_SNAPSHOT  a folder that gets a picture of it\n"
               "  VANTREL_UI_TIMEOUT   how many seconds it stays open unclosed (60 by default); then the program\n"
               "                       ends with status 1\n",
               stderr);
}
}

// Shows the first window and brings it to the front; false when there is none.
bool CheckWindows()
{
    WindowRef window = GetWindowList();
    if (!window)
    {
        std::printf("VTInfoHelper: no windows opened\n");
        return false;
    }
    ShowWindow(window);
    BringToFront(window);
    return true;
}

// The exit status: 0 once the Info window has shown and closed, 1 when it could not be shown.
int ShowInfo(WindowRef window, bool flag)
{
    CLibLink link(kServicesBundle);
    CInfoWindowWait wait(nullptr);
    IProductServices* services = link.GetProductServices();
    if (!services)
        return 1;
    services->InfoDialog(window, flag);
    if (!CheckWindows())
        return 1;
    SayHowWindowsAreSeen();
    return wait.Run() ? 0 : 1;
}

int main()
{
    IBNibRef nib = nullptr;
    OSStatus err = CreateNibReference(CFSTR("main"), &nib);
    if (err != noErr)
    {
        std::printf("Audio Tonevarium: the nib \"main\" could not be opened (status %d)\n", static_cast<int>(err));
        return 1;
    }
    err = SetMenuBarFromNib(nib, CFSTR("MenuBar"));
    DisposeNibReference(nib);
    if (err != noErr)
    {
        std::printf("Audio Tonevarium: the menu bar \"MenuBar\" could not be set (status %d)\n", static_cast<int>(err));
        return 1;
    }
    return ShowInfo(nullptr, true);
}
