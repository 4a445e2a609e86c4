// What the tools answer to --version: the product's version and build, as its Info window shows them.
#pragma once

#include <string>

// "<tool>: <product>, Version <major>.<minor> Build <build>".
std::string VTToolVersion(const char* pszTool);
