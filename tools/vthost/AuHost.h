// Our host's Audio Unit side: a component bundle's executable loaded as a module, one of the
// components its Info.plist lists opened through its entry, and driven by the Audio Unit driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioUnit/AudioUnitProperties.h"
#include "tools/vthost/Bundle.h"
#include "tools/vthost/PluginHost.h"

namespace vthost
{

struct AuComponentInfo
{
    ComponentDescription description = {};
    std::string name;
    std::string entry;
};

// A bundle whose Info.plist lists AudioComponents, or whose folder ends in ".component".
bool IsAudioUnitBundle(const CBundle& bundle);

// The components a bundle lists in its Info.plist; empty with a message when there are none.
std::vector<AuComponentInfo> AuBundleComponents(const CBundle& bundle, std::string* pError);

// Opens the component whose entry is `entry` (or the only one, when entry is empty); null with
// a message. The entry must be one the bundle lists and one its executable defines itself.
std::unique_ptr<IHostedPlugin> OpenAudioUnit(const CBundle& bundle, const std::string& entry, std::string* pError);

}
