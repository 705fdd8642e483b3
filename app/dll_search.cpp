// Restricting the DLL search: the process's first instructions (see entry.cpp), before any
// constructor of the C runtime or of a linked library could load a DLL.
#include "dll_search.h"
#include "function_lookup.h"

#include <windows.h>

#include <cwchar>

namespace {

// A kernel32 function that older Windows versions lack, or nullptr there.
template <typename Function> Function Kernel32Function(const char* name) {
    return LookUpFunction<Function>(GetModuleHandleW(L"kernel32.dll"), name);
}

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using SetSearchPathModeFunction = BOOL(WINAPI*)(DWORD);
using SetProcessMitigationPolicyFunction = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

// System DLLs that a session loads through the loader's own path for the delay loads and
// dependencies of system DLLs, which ignores the default directories. Measured under Wine,
// with each planted beside the program: its comctl32 delay-loads msimg32, its user32 imm32,
// and rpcrt4, combase and ole32 come the same way.
// Loaded from System32 first, they are found loaded when a system DLL asks for them by name.
// Only what a session loads anyway, so that the start-up pays nothing extra; in the order of
// their dependencies.
constexpr const wchar_t* kPreloaded[] = {L"rpcrt4.dll", L"combase.dll", L"ole32.dll", L"imm32.dll",
                                         L"msimg32.dll"};

// Windows 7 without KB2533623 only, where the program's folder stays first in the search: what
// system DLLs load by name for the entry point and the save, neither a KnownDLL there.
// advapi32's GetSecurityInfo and SetSecurityInfo (the save) load ntmarta; its
// SystemFunction036 (RtlGenRandom: the entry's guard, the save's file name) is forwarded to
// cryptbase. With the default directories set, each is left to its first use, as before.
constexpr const wchar_t* kPreloadedInFallback[] = {L"ntmarta.dll", L"cryptbase.dll"};

// Windows 8, and Windows 7 with its update KB2533623: System32 alone. Otherwise the current
// folder leaves the search, and the safe search mode is set where present.
bool RestrictSearchPath() noexcept {
    if (const auto set_default =
            Kernel32Function<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories")) {
        if (set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            return true;
        }
    }
    SetDllDirectoryW(L"");
    if (const auto set_mode = Kernel32Function<SetSearchPathModeFunction>("SetSearchPathMode")) {
        set_mode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
    }
    return false;
}

// Windows 10 1607 and later: the loader prefers System32 for every image it loads,
// dependencies and delay loads included, and loads none from a remote share. Nothing that
// would keep out a screen reader's or an input method's DLLs.
void PreferSystem32Images() noexcept {
    const auto set_policy =
        Kernel32Function<SetProcessMitigationPolicyFunction>("SetProcessMitigationPolicy");
    if (set_policy == nullptr) {
        return;
    }
    PROCESS_MITIGATION_IMAGE_LOAD_POLICY policy{};
    policy.NoRemoteImages = 1;
    policy.PreferSystem32Images = 1;
    // Older versions refuse the policy (ERROR_INVALID_PARAMETER): nothing more to do there.
    set_policy(ProcessImageLoadPolicy, &policy, sizeof policy);
}

void PreloadFromSystem32(bool restricted) noexcept {
    wchar_t path[MAX_PATH];
    const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
    // By full path; its own dependencies from System32 as well.
    const DWORD flags = restricted ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
    const auto load = [&path, folder, flags](const wchar_t* name) noexcept {
        const size_t length = std::wcslen(name);
        if (folder == 0 || folder + 1 + length >= MAX_PATH) {
            return;
        }
        path[folder] = L'\\';
        std::wmemcpy(path + folder + 1, name, length + 1);
        LoadLibraryExW(path, nullptr, flags);
    };
    for (const wchar_t* name : kPreloaded) {
        load(name);
    }
    if (!restricted) {
        for (const wchar_t* name : kPreloadedInFallback) {
            load(name);
        }
    }
}

} // namespace

void RestrictDllSearch() noexcept {
    const bool restricted = RestrictSearchPath();
    PreferSystem32Images();
    PreloadFromSystem32(restricted);
}
