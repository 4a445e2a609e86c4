// A module whose services say on standard output what is asked of them, one line a call, so that a
// test sees every call a program makes on them; put in place of a bundle's executable. With
// VT_FAKE_NO_SERVICES set, its export gives no object.
#include "Services/IProductServices.h"

#include <cstdio>
#include <cstdlib>

namespace
{
class CFakeServices : public IProductServices
{
public:
    int32_t QueryInterface(const _GUID&, void**) override
    {
        Say("QueryInterface");
        return -1;
    }
    int32_t AddRef() override
    {
        Say("AddRef");
        return 2;
    }
    int32_t Release() override
    {
        Say("Release");
        return 1;
    }
    int32_t Init(void* module, const char* helpFolder, const char* hostName, const char*) override
    {
        std::printf("fake: Init %s %s %s\n", module ? "module" : "null", Text(helpFolder), Text(hostName));
        return 1;
    }
    int32_t SetProductName(const char* pszName) override
    {
        std::printf("fake: SetProductName %s\n", Text(pszName));
        return 1;
    }
    // Shows nothing.
    int32_t InfoDialog(WindowRef parent, bool flag) override
    {
        std::printf("fake: InfoDialog %s %d\n", parent ? "window" : "null", flag ? 1 : 0);
        return 1;
    }
    void SetInfoDialogOptions(unsigned int, bool) override { Say("SetInfoDialogOptions"); }
    bool KnobsDragVertical() override
    {
        Say("KnobsDragVertical");
        return false;
    }
    bool OpenHelp(WindowRef, unsigned int helpId) override
    {
        std::printf("fake: OpenHelp %u\n", helpId);
        return true;
    }

private:
    static void Say(const char* pszCall) { std::printf("fake: %s\n", pszCall); }
    static const char* Text(const char* psz) { return psz ? psz : "(null)"; }
};
}  // namespace

VT_SERVICES_EXPORT IProductServices* GetLibProductServices()
{
    static CFakeServices s_services;
    return std::getenv("VT_FAKE_NO_SERVICES") ? nullptr : &s_services;
}
