// The process's entry point (MinGW builds, linked with -e DiensteEntry): the DLL search is
// restricted and the stack protector's guard seeded before the C runtime starts, since its
// start runs the constructors of the linked libraries, whose frames the guard protects.
// Compiled without the stack protector: the guard changes in here.
#include "dll_search.h"
#include "windows_api.h"

#include <windows.h>

#include <cstdint>

extern "C" {
// The stack protector's guard (app/stack_protector.cpp).
extern std::uintptr_t __stack_chk_guard;
// The C runtime's own entry point for a WIN32 program.
int WinMainCRTStartup();
int DiensteEntry();
}

namespace {

// The guard from the system's random number generator (RtlGenRandom, looked up in advapi32,
// which the program imports anyway), not from a crypto provider loaded and initialised for
// eight bytes. Where that fails, the guard is its fixed value mixed with what differs from one
// start to the next (the time, the process and thread ids, the stack's place), guessable in
// part but better than a constant. The search is restricted by then: the generator's DLL
// comes from System32.
void SeedStackGuard() noexcept {
    std::uintptr_t guard = 0;
    if (RtlGenRandom(&guard, sizeof guard) && guard != 0) {
        __stack_chk_guard = guard;
        return;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    guard = __stack_chk_guard ^ (std::uintptr_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) ^
            GetCurrentProcessId() ^ std::uintptr_t{GetCurrentThreadId()} << 32 ^
            reinterpret_cast<std::uintptr_t>(&now);
    if (guard != 0) {
        __stack_chk_guard = guard;
    }
}

} // namespace

int DiensteEntry() {
    RestrictDllSearch();
    SeedStackGuard();
    return WinMainCRTStartup();
}
