// The process's entry point (MinGW builds, linked with -e DiensteEntry): the DLL search is
// restricted before the C runtime starts, since its start runs the constructors of the
// linked libraries, and libssp's seeds the stack protector's guard through a crypto provider
// that it loads by name. Compiled without the stack protector: the guard changes in here.
#include "dll_search.h"

#include <windows.h>

#include <cstdint>

extern "C" {
// libssp's guard. Its constructor leaves a guard that is not zero as it finds it.
extern std::uintptr_t __stack_chk_guard;
// The C runtime's own entry point for a WIN32 program.
int WinMainCRTStartup();
int DiensteEntry();
}

namespace {

using RtlGenRandomFunction = BOOLEAN(WINAPI*)(PVOID, ULONG);

// The guard from the system's random number generator (RtlGenRandom, exported by advapi32,
// which the program imports anyway), not from a crypto provider that libssp would load and
// initialise for eight bytes. Where that fails, the guard stays zero and libssp seeds it.
void SeedStackGuard() noexcept {
    const HMODULE advapi32 = GetModuleHandleW(L"advapi32.dll");
    if (advapi32 == nullptr) {
        return;
    }
    const auto generate = reinterpret_cast<RtlGenRandomFunction>(
        reinterpret_cast<void*>(GetProcAddress(advapi32, "SystemFunction036")));
    std::uintptr_t guard = 0;
    if (generate != nullptr && generate(&guard, sizeof guard) && guard != 0) {
        __stack_chk_guard = guard;
    }
}

} // namespace

int DiensteEntry() {
    RestrictDllSearch();
    SeedStackGuard();
    return WinMainCRTStartup();
}
