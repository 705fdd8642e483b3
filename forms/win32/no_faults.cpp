// dienste.exe's fault points: none throws. The fault test's build links its own.
#include "win32_peer.h"

namespace win32 {

void FaultPoint(const char* /*name*/) {}

} // namespace win32
