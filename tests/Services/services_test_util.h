// Shared fixtures of the services tests: temporary preference roots, and a services object whose
// fields the tests can read.
#pragma once

#include "Platform/CoreFoundation/cf_test_util.h"
#include "Services/ProductServices.h"

#include <gtest/gtest.h>

#include <string>

namespace vttest
{
class CTestServices : public CBaseProductServices
{
public:
    const char* HelpFolder() const { return m_szHelpFolder; }
    const char* HostName() const { return m_szHostName; }
    CFBundleRef Bundle() const { return m_rResourcesBundle; }
    uint32_t Options() const { return m_dwInfoOptions; }
    WindowRef InfoWindow() const { return m_pInfoWindow; }
    // Holds b (owned) as the resources bundle; released with the object.
    void SetBundle(CFBundleRef b) { m_rResourcesBundle = b; }
};

// The file URL of a path as the help viewer gets it: spaces percent-encoded (the only character our
// build paths hold that needs it).
inline std::string FileURLText(const std::string& path)
{
    std::string out = "file://";
    for (char c : path)
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// Both preference roots in fresh temporary folders; never the real ones.
class CPreferenceRoots
{
public:
    CPreferenceRoots()
    {
        setenv("VANTREL_PREFS_ANY_USER_DIR", AnyUser().c_str(), 1);
        setenv("VANTREL_PREFS_USER_DIR", User().c_str(), 1);
    }
    ~CPreferenceRoots()
    {
        VTCFSetPreferencesWriteFilter(nullptr);
        unsetenv("VANTREL_PREFS_ANY_USER_DIR");
        unsetenv("VANTREL_PREFS_USER_DIR");
    }
    std::string AnyUser() const { return m_tmp / "any"; }
    std::string User() const { return m_tmp / "user"; }
    const TempDir& tmp() const { return m_tmp; }

private:
    TempDir m_tmp;
};
}  // namespace vttest
