// A DLL planted beside dienste.exe under the name of a system DLL: when anything loads it,
// it appends its own path to C:\planted.txt and refuses to load. Kernel32 alone, no C
// runtime: nothing of it may load another DLL from the folder it was planted in.
#include <windows.h>

extern "C" BOOL WINAPI PlantedEntry(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    char line[4 * MAX_PATH + 2];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), line,
                                    static_cast<int>(sizeof line) - 2, nullptr, nullptr);
    line[bytes++] = '\r';
    line[bytes++] = '\n';
    const HANDLE file =
        CreateFileW(L"C:\\planted.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(bytes), &written, nullptr);
        CloseHandle(file);
    }
    return FALSE;
}
