// The system's random number generator for the Windows build: advapi32's SystemFunction036
// (RtlGenRandom), looked up when it is called. Windows' advapi32 forwards it to cryptbase.dll,
// which is no KnownDLL: as a static import, that would be loaded from the program's folder
// first, before DiensteEntry restricts the search. Looked up after, it comes from System32.
#include "windows_api.h"

BOOLEAN RtlGenRandom(PVOID buffer, ULONG length) {
    using Function = BOOLEAN(WINAPI*)(PVOID, ULONG);
    // Loaded already: the program imports advapi32's service functions.
    const HMODULE advapi32 = GetModuleHandleW(L"advapi32.dll");
    const auto generate = advapi32 == nullptr ? nullptr
                                              : reinterpret_cast<Function>(reinterpret_cast<void*>(
                                                    GetProcAddress(advapi32, "SystemFunction036")));
    // Where it is missing, the save fails as when the generator fails.
    return generate != nullptr && generate(buffer, length);
}
