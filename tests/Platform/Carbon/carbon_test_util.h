// Fixtures of the window-system tests: nibs written into temporary bundles, windows made from them,
// and a clean window system after every test.
#pragma once

#include "Platform/Carbon/Carbon.h"
#include "Platform/CoreFoundation/cf_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vttest
{
// A control of a nib: <dict> entries, e.g. Control("PushButton", "CLOS", 0, "<key>Command</key><string>ok  </string>").
inline std::string Control(const std::string& kind, const std::string& signature, int id, const std::string& more = "")
{
    return "<dict><key>Kind</key><string>" + kind + "</string><key>Signature</key><string>" + signature +
           "</string><key>ID</key><integer>" + std::to_string(id) + "</integer>" + more + "</dict>";
}

inline std::string Window(const std::string& name, const std::string& title, const std::vector<std::string>& controls)
{
    std::string out = "<key>" + name + "</key><dict><key>Title</key><string>" + title +
                      "</string><key>Frame</key><array><integer>0</integer><integer>0</integer><integer>300</integer>"
                      "<integer>200</integer></array><key>Controls</key><array>";
    for (const auto& c : controls)
        out += c;
    return out + "</array></dict>";
}

inline std::string Nib(const std::string& windows, const std::string& menus = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Windows</key><dict>" +
           windows + "</dict>" + (menus.empty() ? "" : "<key>Menus</key><dict>" + menus + "</dict>") + "</dict></plist>";
}

constexpr ControlID ID(const char (&signature)[5], int32_t id)
{
    return {VTCarbonCode(signature), id};
}

// Every window disposed of and every failure taken when a test ends; the window system's
// variables unset.
class CarbonTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const char* name : {"VANTREL_UI_SCRIPT", "VANTREL_UI_DUMP", "VANTREL_UI_SNAPSHOT", "VANTREL_UI_TIMEOUT"})
            unsetenv(name);
        while (WindowRef w = GetWindowList())
            DisposeWindow(w);
        EXPECT_EQ(VTUITakeFailure(), "") << "a failure nobody expected";
    }

    // Writes <name>.nib into a bundle folder of this test and opens it; null when it does not open.
    IBNibRef OpenNib(const std::string& content, OSStatus* pStatus = nullptr, const std::string& name = "Test")
    {
        WriteFile(m_tmp / ("B.bundle/Contents/Resources/" + name + ".nib"), content);
        CFRef<CFURLRef> url(FileURL(m_tmp / "B.bundle", true));
        CFRef<CFStringRef> nibName(Str(name));
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        IBNibRef nib = nullptr;
        OSStatus err = CreateNibReferenceWithCFBundle(bundle, nibName, &nib);
        CFRelease(bundle);
        if (pStatus)
            *pStatus = err;
        return nib;
    }

    // A window of a nib, shown; fails the test when it cannot be made.
    WindowRef MakeWindow(const std::string& content, const std::string& name, bool bShow = true)
    {
        IBNibRef nib = OpenNib(content);
        EXPECT_TRUE(nib);
        WindowRef w = nullptr;
        CFRef<CFStringRef> windowName(Str(name));
        EXPECT_EQ(nib ? CreateWindowFromNib(nib, windowName, &w) : paramErr, noErr);
        DisposeNibReference(nib);
        if (w && bShow)
            ShowWindow(w);
        return w;
    }

    ControlRef Find(WindowRef w, const ControlID& id)
    {
        ControlRef c = nullptr;
        GetControlByID(w, &id, &c);
        return c;
    }

    std::string Title(ControlRef c)
    {
        CFRef<CFStringRef> s;
        CopyControlTitleAsCFString(c, s.out());
        return s ? Text(s) : std::string("<none>");
    }

    TempDir m_tmp;
};

// Records the events a handler sees, and answers with a chosen status. Its handlers go with it.
struct CEventLog
{
    CEventLog(std::vector<std::string>* pOrder, std::string n) : order(pOrder), name(std::move(n)) {}
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;
    ~CEventLog()
    {
        for (EventHandlerRef h : installed)
            RemoveEventHandler(h);  // paramErr for those that went with their window
    }

    static OSStatus Handler(EventHandlerCallRef, EventRef, void* data)
    {
        auto* log = static_cast<CEventLog*>(data);
        log->order->push_back(log->name);
        return log->answer;
    }
    void Install(EventTargetRef target, UInt32 eventClass, UInt32 kind, EventHandlerRef* out = nullptr)
    {
        EventTypeSpec type = {eventClass, kind};
        EventHandlerRef ref = nullptr;
        ASSERT_EQ(InstallEventHandler(target, NewEventHandlerUPP(Handler), 1, &type, this, &ref), noErr);
        if (out)
            *out = ref;
        else
            installed.push_back(ref);
    }

    std::vector<std::string>* order;  // the names of the handlers called, in order
    std::string name;
    OSStatus answer = eventNotHandledErr;
    std::vector<EventHandlerRef> installed;
};
}  // namespace vttest
