// The tool's version, set in one place: the project's version in CMakeLists.txt.
#pragma once

#include <string_view>

inline constexpr std::string_view quorrel_version = QUORREL_VERSION;
