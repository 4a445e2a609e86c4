// Opens the test plug-in from one of its staged folders, as a host would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/vthost/VstHost.h"

namespace vttest
{

// Joins the VT_TEST_STAGED root and the relative path with a single slash.
inline std::string StagedPath(const std::string& relative) { return std::string(VT_TEST_STAGED) + "/" + relative; }

// Finds the bundle's executable and then loads it in the given scope, local unless asked
// otherwise. Either failure is recorded with its error text and gives null, and the test goes on
// running, so callers must check the result.
inline std::shared_ptr<vthost::CVstModule> LoadStaged(const std::string& bundle,
                                                      vthost::CVstModule::Scope scope = vthost::CVstModule::kLocal)
{
    std::string error;
    std::string exe = vthost::BundleExecutable(StagedPath(bundle), &error);
    EXPECT_FALSE(exe.empty()) << error;
    if (exe.empty())
        return nullptr;
    std::shared_ptr<vthost::CVstModule> pModule = vthost::CVstModule::Load(exe, scope, &error);
    EXPECT_TRUE(pModule) << error;
    return pModule;
}

// Creates one plug-in instance from an already loaded module with the given host settings; a
// failure is reported with its error text and returns null.
inline std::unique_ptr<vthost::CVstPlugin> CreatePlugin(const std::shared_ptr<vthost::CVstModule>& pModule,
                                                        vthost::CVstHostSettings settings = {})
{
    std::string error;
    std::unique_ptr<vthost::CVstPlugin> pPlugin = vthost::CVstPlugin::Create(pModule, settings, &error);
    EXPECT_TRUE(pPlugin) << error;
    return pPlugin;
}

}
