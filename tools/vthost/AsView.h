// Our host shows an AudioSuite effect type's editor as an AudioSuite host does: the process's view
// put into a window's port, drawn, and seen through the picture and the view dump the bundle's
// editor toolkit writes.
#pragma once

#include <string>

#include "tools/vthost/Bundle.h"

namespace vthost
{

// The host's own controls take the top of its window; the plug-in's view lies below them.
constexpr int16_t kAsViewTop = 80;

// Writes a PNG picture of the type's editor to picture and, unless dump is empty, a JSON dump of its
// views (class, rectangle, tag, value and text) to dump, each through a temporary file. False with a
// message, leaving what was at picture and dump as it was.
bool ShowAudioSuiteView(const CBundle& bundle, const std::string& type, const std::string& picture,
                        const std::string& dump, std::string* pError);

}
