// The stack protector's failure (app/stack_protector.cpp) on a smashed buffer: started without
// arguments, this program starts itself with "smash" and passes where that copy ends with
// STATUS_STACK_BUFFER_OVERRUN. The copy has a vectored exception handler and an atexit
// function, each of which would end it with another code: the failure must bypass both.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

LONG CALLBACK AnyException(EXCEPTION_POINTERS*) {
    ExitProcess(2);
}

void AtExit() {
    _exit(3);
}

// Writes `count` bytes into a buffer of 16: beyond it where the count is larger (the caller
// takes it from outside, so no compiler sees the overflow coming).
__attribute__((noinline)) void Fill(volatile char* source, int count) {
    char buffer[16];
    for (int i = 0; i < count; ++i) {
        buffer[i] = source[i];
    }
    std::printf("%c\n", buffer[0]);
}

int Smash() {
    AddVectoredExceptionHandler(1, AnyException);
    std::atexit(AtExit);
    static char bytes[256];
    std::memset(bytes, 'x', sizeof bytes);
    Fill(bytes, static_cast<int>(sizeof bytes));
    return 4; // The smash went unnoticed.
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"smash") == 0) {
        return Smash();
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t command[MAX_PATH + 16];
    std::swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" smash", self);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("could not start the copy: error %lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("the copy with a smashed buffer ended with 0x%08lX (expected 0x%08lX)\n", code,
                static_cast<unsigned long>(STATUS_STACK_BUFFER_OVERRUN));
    return code == STATUS_STACK_BUFFER_OVERRUN ? 0 : 1;
}
