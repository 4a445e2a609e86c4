// Our host's Audio Unit side: a component bundle's executable loaded with dlopen, one of its
// components opened through its entry (named in the bundle's AudioComponents list), and driven
// through the Component Manager's requests.
#pragma once

#include <string>
#include <vector>

#include "Platform/AudioUnit/AudioUnitProperties.h"
#include "tools/vthost/PluginHost.h"

namespace vthost
{

struct AuComponentInfo
{
    ComponentDescription description = {};
    std::string name;
    std::string entry;
};

// The components a bundle lists in its Info.plist; empty with a message when there are none.
std::vector<AuComponentInfo> AuBundleComponents(const std::string& bundle, std::string* pError);

// Opens the component whose entry is `entry` from the bundle; null with a message.
std::unique_ptr<IHostedPlugin> OpenAudioUnit(const std::string& bundle, const std::string& executable,
                                             const std::string& entry, std::string* pError);

}
