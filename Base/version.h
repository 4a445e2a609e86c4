// The product's version, written here once: the version record of every module, the Audio Unit
// components and the bundles' Info.plist take it from these two lines (CMake reads them too, in
// cmake/VtProduct.cmake, so each stays one line of this form).
#pragma once

#include <cstdint>

constexpr int32_t kVTVersionMajor = 1;
constexpr int32_t kVTVersionMinor = 3;
