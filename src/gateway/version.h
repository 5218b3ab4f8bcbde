#pragma once

#include <string>

#include "build_date.h"

namespace gateway {

inline constexpr char kProductName[] = "Ruvo Device Gateway";
inline constexpr char kVersion[] = "V1.6.0";
// "YYYY-MM-DD_hh:mm:ss", fixed by the build.
inline constexpr char kBuildDate[] = GATEWAY_BUILD_DATE;

// The product name and the version joined by one blank.
inline std::string GetVersion() { return std::string(kProductName) + " " + kVersion; }

}  // namespace gateway
