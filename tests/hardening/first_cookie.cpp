// The stack protector's guard as the program's first instruction sees it (ctest
// stack_guard_seeded_by_loader): dienste.exe's objects linked as dienste.exe is, entered here
// instead. Before any code of the image runs, the loader must have replaced the default that
// the file holds (runtime/stack_guard.S), and two starts under one running wineserver must see
// two values: this start starts the same file again, which writes what it saw into a pipe.
// Prints both values. Win32 alone: the C runtime is never started.
#include <windows.h>

#include <cstdint>

extern "C" {
extern std::uintptr_t __stack_chk_guard;
int FirstCookieEntry();
}

namespace {

constexpr std::uintptr_t kInTheFile = 0x2B992DDFA232;
constexpr wchar_t kReport[] = L"--report";
constexpr int kDigits = 16;

std::uintptr_t seen;

void Write(const char* text, DWORD size) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, size, &written, nullptr);
}
void Write(const char* text) {
    Write(text, static_cast<DWORD>(lstrlenA(text)));
}
void WriteHex(std::uintptr_t value) {
    char digits[2 + kDigits];
    digits[0] = '0';
    digits[1] = 'x';
    for (int i = 0; i < kDigits; ++i) {
        digits[2 + i] = "0123456789ABCDEF"[(value >> (4 * (kDigits - 1 - i))) & 0xF];
    }
    Write(digits, sizeof digits);
}

bool EndsWith(const wchar_t* text, const wchar_t* end) {
    const int length = lstrlenW(text);
    const int end_length = lstrlenW(end);
    return length >= end_length && lstrcmpW(text + length - end_length, end) == 0;
}

// What a second start of this file saw, or 0 where it did not say.
std::uintptr_t SecondStart() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (!CreatePipe(&reading, &writing, &inherited, 0)) {
        return 0;
    }
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    wchar_t command[MAX_PATH + 32] = L"\"";
    GetModuleFileNameW(nullptr, command + 1, MAX_PATH);
    lstrcatW(command, L"\" ");
    lstrcatW(command, kReport);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writing;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writing);
    std::uintptr_t value = 0;
    if (started) {
        char text[64];
        DWORD size = 0;
        DWORD got = 0;
        while (size < sizeof text &&
               ReadFile(reading, text + size, sizeof text - size, &got, nullptr) && got > 0) {
            size += got;
        }
        for (DWORD i = 2; i < size; ++i) {
            const char c = text[i];
            const int digit = c >= 'A' ? c - 'A' + 10 : c - '0';
            value = value << 4 | static_cast<std::uintptr_t>(digit);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(reading);
    return value;
}

int Compare() {
    const std::uintptr_t second = SecondStart();
    Write("the first instruction saw ");
    WriteHex(seen);
    Write(" (this start) and ");
    WriteHex(second);
    Write(" (a second start meanwhile); the file holds ");
    WriteHex(kInTheFile);
    Write("\n");
    if (second == 0) {
        Write("FAIL: the second start said nothing\n");
        return 1;
    }
    if (seen == kInTheFile || second == kInTheFile) {
        Write("FAIL: the loader left the file's value\n");
        return 1;
    }
    if (seen == second) {
        Write("FAIL: both starts saw the same value\n");
        return 1;
    }
    Write("the loader seeded the guard, another value each start\n");
    return 0;
}

} // namespace

int FirstCookieEntry() {
    seen = __stack_chk_guard;
    if (EndsWith(GetCommandLineW(), kReport)) {
        WriteHex(seen);
        ExitProcess(0);
    }
    ExitProcess(static_cast<UINT>(Compare()));
}
