// The process's entry point (MinGW builds, linked with -e DiensteEntry): the DLL search is
// restricted and the stack protector's guard seeded before the C runtime starts, since its
// start runs the constructors of the linked libraries, whose frames the guard protects.
// Compiled without the stack protector: the guard changes in here.
#include "dll_search.h"
#include "windows_api.h"

#include <windows.h>

#include <cstdint>

extern "C" {
// The stack protector's guard (runtime/stack_guard.S).
extern std::uintptr_t __stack_chk_guard;
// The C runtime's own entry point for a WIN32 program.
int WinMainCRTStartup();
int DiensteEntry();
}

namespace {

// The loader has seeded the guard already, before the image's first instruction: the load
// configuration's SecurityCookie points at it (Wine's loader from its tick count and the
// process id). The system's random number generator is mixed in (RtlGenRandom, looked up in
// advapi32, which the program imports anyway, not a crypto provider loaded and initialised
// for eight bytes): the guard is as hard to guess as the better of the two. Where the loader
// left it as the file has it (a build whose load configuration names another cookie), the
// generator alone seeds it; where that fails too, what differs from one start to the next
// (the time, the process and thread ids, the stack's place), guessable in part. The search is
// restricted by then: the generator's DLL comes from System32. No frame that the guard
// protects is live here: changing it breaks no check.
void SeedStackGuard() noexcept {
    std::uintptr_t mixed = 0;
    if (!RtlGenRandom(&mixed, sizeof mixed)) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        mixed = (std::uintptr_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) ^
                GetCurrentProcessId() ^ std::uintptr_t{GetCurrentThreadId()} << 32 ^
                reinterpret_cast<std::uintptr_t>(&now);
    }
    if ((__stack_chk_guard ^ mixed) != 0) {
        __stack_chk_guard ^= mixed;
    }
}

} // namespace

int DiensteEntry() {
    RestrictDllSearch();
    SeedStackGuard();
    return WinMainCRTStartup();
}
