// A built VST plug-in opened the way a host opens it, for the benchmarks that run plug-ins.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tools/vthost/VstHost.h"

namespace vtbench
{
// The plug-in in <folder>/<bundle>.vst, or null with the benchmark skipped and the reason given.
inline std::unique_ptr<vthost::CVstPlugin> OpenPlugin(benchmark::State& state, const std::string& folder,
                                                      const char* pszBundle)
{
    std::string error;
    const std::string exe = vthost::BundleExecutable(folder + "/" + pszBundle + ".vst", &error);
    auto pModule = exe.empty() ? nullptr : vthost::CVstModule::Load(exe, vthost::CVstModule::kLocal, &error);
    auto pPlugin = pModule ? vthost::CVstPlugin::Create(pModule, {}, &error) : nullptr;
    if (!pPlugin)
        state.SkipWithError(error.c_str());
    return pPlugin;
}
}
