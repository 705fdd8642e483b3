// The system's random number generator for the Windows build: advapi32's SystemFunction036
// (RtlGenRandom), looked up when it is called. Windows' advapi32 forwards it to cryptbase.dll,
// which is no KnownDLL: as a static import, that would be loaded from the program's folder
// first, before DiensteEntry restricts the search. Looked up after, it comes from System32
// (where the restriction is only partial, Windows 7 without KB2533623, loaded from there first).
#include "function_lookup.h"
#include "windows_api.h"

BOOLEAN RtlGenRandom(PVOID buffer, ULONG length) {
    using Function = BOOLEAN(WINAPI*)(PVOID, ULONG);
    // From advapi32, loaded already: the program imports its service functions.
    const auto generate =
        LookUpFunction<Function>(GetModuleHandleW(L"advapi32.dll"), "SystemFunction036");
    // Where it is missing, it fails as the generator would: the save then fails, and the entry
    // point seeds the stack guard without it.
    return generate != nullptr && generate(buffer, length);
}
