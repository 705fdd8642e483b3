// The fault test's fault points: the one that the environment's DIENSTE_FAULT names throws, the
// first time the program passes it, as a fault of the code there would.
#include "win32_peer.h"

#include <cstring>

namespace win32 {

void FaultPoint(const char* name) {
    static bool thrown = false;
    char chosen[32] = {};
    const DWORD length = GetEnvironmentVariableA("DIENSTE_FAULT", chosen, sizeof(chosen));
    if (thrown || length == 0 || length >= sizeof(chosen) || std::strcmp(chosen, name) != 0)
        return;
    thrown = true;
    throw Exception(std::string("Testfehler an der Stelle ") + name);
}

} // namespace win32
