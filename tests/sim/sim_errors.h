#pragma once
// The Windows error codes that both simulations answer with, defined once: the Windows build
// compiles the simulations' units together (a unity build), where two definitions clash.
#include "windows_api.h"

namespace sim {

inline constexpr DWORD kErrorAccessDenied = 5;
inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorInvalidParameter = 87;

} // namespace sim
