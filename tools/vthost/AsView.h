// Our host shows an AudioSuite effect type's editor as an AudioSuite host does: the process's view
// put into a window's port, drawn, and seen through the picture and the view dump the bundle's
// editor toolkit writes.
#pragma once

#include <string>

#include "tools/vthost/OutputFile.h"
#include "tools/vthost/PluginHost.h"

namespace vthost
{

// The host's own controls take the top of its window; the plug-in's view lies below them.
constexpr int16_t kAsViewTop = 80;

// Draws the editor of a plug-in OpenAudioSuite made, in its present state, and writes a PNG picture
// of it into picture's temporary file and, when pDump is given, a JSON dump of its views (class,
// rectangle, tag, value and text) into the dump's; the caller commits them. False with a message.
bool DrawAudioSuiteView(IHostedPlugin& plugin, COutputFile& picture, COutputFile* pDump, std::string* pError);

}
