// The DLL search's restriction (app/dll_search.cpp) as it runs on Windows 7 without KB2533623,
// where kernel32 lacks SetDefaultDllDirectories, and as it runs where kernel32 has it. Wine has
// it and never takes the fallback: started with "fallback", this program makes the look-up of
// SetDefaultDllDirectories fail. It records every SetDllDirectoryW and LoadLibraryExW of the
// restriction through its own import slots, which the restriction's calls go through, and
// passes each on to kernel32.
//
// Passes where every DLL is asked for by its full path in System32, with the mode's flags, and
// the fallback asks for ntmarta.dll and cryptbase.dll, after SetDllDirectoryW(""), where the
// restricted search asks for neither. Prints what it recorded.
#include "dll_search.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

// This program's import slots of the calls that the restriction makes. Nothing in this file
// calls these three functions by name: only through the slots.
extern "C" {
extern decltype(&GetProcAddress) __imp_GetProcAddress;
extern decltype(&SetDllDirectoryW) __imp_SetDllDirectoryW;
extern decltype(&LoadLibraryExW) __imp_LoadLibraryExW;
}

namespace {

struct Call {
    std::wstring function;
    std::wstring path;
    DWORD flags = 0;
    bool done = false;
};

bool withoutDefaultDirectories = false;
std::vector<Call> calls;
decltype(&GetProcAddress) realGetProcAddress = nullptr;
decltype(&SetDllDirectoryW) realSetDllDirectoryW = nullptr;
decltype(&LoadLibraryExW) realLoadLibraryExW = nullptr;

FARPROC WINAPI RecordedGetProcAddress(HMODULE module, LPCSTR name) {
    // A name, not an ordinal (which fits in the pointer's low word).
    const bool named = reinterpret_cast<std::uintptr_t>(name) > 0xFFFF;
    if (withoutDefaultDirectories && named && std::strcmp(name, "SetDefaultDllDirectories") == 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return realGetProcAddress(module, name);
}

BOOL WINAPI RecordedSetDllDirectoryW(LPCWSTR path) {
    const BOOL done = realSetDllDirectoryW(path);
    calls.push_back({L"SetDllDirectoryW", path ? path : L"(null)", 0, done != FALSE});
    return done;
}

HMODULE WINAPI RecordedLoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
    const HMODULE module = realLoadLibraryExW(path, file, flags);
    calls.push_back({L"LoadLibraryExW", path ? path : L"(null)", flags, module != nullptr});
    return module;
}

template <class Function> void Replace(Function& slot, Function by) {
    DWORD was = 0;
    VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &was);
    slot = by;
    VirtualProtect(&slot, sizeof slot, was, &was);
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// The name after the path's last backslash, lower case; empty where the path is not in
// `folder` itself.
std::wstring NameIn(const std::wstring& folder, const std::wstring& path) {
    const std::wstring lower = Lower(path);
    const std::wstring prefix = Lower(folder) + L"\\";
    if (lower.compare(0, prefix.size(), prefix) != 0 ||
        lower.find(L'\\', prefix.size()) != std::wstring::npos)
        return {};
    return lower.substr(prefix.size());
}

} // namespace

int main(int argc, char** argv) {
    withoutDefaultDirectories = argc > 1 && std::strcmp(argv[1], "fallback") == 0;
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        std::printf("FAIL: no system folder\n");
        return 1;
    }

    realGetProcAddress = __imp_GetProcAddress;
    realSetDllDirectoryW = __imp_SetDllDirectoryW;
    realLoadLibraryExW = __imp_LoadLibraryExW;
    Replace(__imp_GetProcAddress, &RecordedGetProcAddress);
    Replace(__imp_SetDllDirectoryW, &RecordedSetDllDirectoryW);
    Replace(__imp_LoadLibraryExW, &RecordedLoadLibraryExW);
    RestrictDllSearch();
    Replace(__imp_LoadLibraryExW, realLoadLibraryExW);
    Replace(__imp_SetDllDirectoryW, realSetDllDirectoryW);
    Replace(__imp_GetProcAddress, realGetProcAddress);

    std::printf("%s, system folder %ls:\n",
                withoutDefaultDirectories ? "without SetDefaultDllDirectories (the fallback)"
                                          : "with SetDefaultDllDirectories",
                folder);
    for (const Call& call : calls)
        std::printf("  %ls(\"%ls\", 0x%lx): %s\n", call.function.c_str(), call.path.c_str(),
                    call.flags, call.done ? "done" : "failed");

    const DWORD flags =
        withoutDefaultDirectories ? LOAD_WITH_ALTERED_SEARCH_PATH : LOAD_LIBRARY_SEARCH_SYSTEM32;
    std::vector<std::wstring> loaded;
    bool searchSet = false;
    int failures = 0;
    const auto fail = [&failures](const char* what, const std::wstring& detail) {
        std::printf("FAIL: %s: %ls\n", what, detail.c_str());
        ++failures;
    };
    for (const Call& call : calls) {
        if (call.function == L"SetDllDirectoryW") {
            if (!call.path.empty())
                fail("SetDllDirectoryW with a folder", call.path);
            searchSet = true;
            continue;
        }
        const std::wstring name = NameIn(folder, call.path);
        if (name.empty())
            fail("not by its full path in the system folder", call.path);
        if (call.flags != flags)
            fail("other flags than the mode's", call.path);
        if (withoutDefaultDirectories && !searchSet)
            fail("loaded before the current folder left the search", call.path);
        loaded.push_back(name);
    }
    if (withoutDefaultDirectories != searchSet)
        fail("SetDllDirectoryW(\"\")", searchSet ? L"called" : L"not called");
    for (const wchar_t* name : {L"ntmarta.dll", L"cryptbase.dll"}) {
        bool asked = false;
        for (const std::wstring& each : loaded)
            asked = asked || each == name;
        if (asked != withoutDefaultDirectories)
            fail(asked ? "asked for with the default directories set" : "not asked for", name);
    }
    if (loaded.empty())
        fail("no DLL asked for", L"");
    std::printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
