// Watches from inside the Wine prefix what the benchmarks time, so that the driver
// (bench_wine.py) needs no fixed sleeps and no second program launch per reading:
//
//   bench_watch window TITLE_PREFIX ROWS TIMEOUT_MS
//       READY, then waits for a visible top-level window whose title starts with
//       TITLE_PREFIX and whose thread answers a sent message (it has finished showing and
//       painting and runs its message loop). With ROWS >= 0 the answer must be a list view
//       child holding ROWS rows. Prints SHOWN and ROWS, then closes the window (WM_CLOSE)
//       and prints CLOSED once it is gone.
//   bench_watch memory TITLE_PREFIX ROWS TIMEOUT_MS
//       The same wait; after SHOWN and ROWS, MEMORY with the window's process id, what
//       GetProcessMemoryInfo says of that process at that moment (bytes: PrivateUsage,
//       WorkingSetSize, PeakWorkingSetSize, PagefileUsage) and where its program's image
//       lies (base in hex, size). Then waits for a line on stdin, so that the driver can read
//       the process from outside while the window stands, and closes the window as above.
//   bench_watch stopwatch SERVICE TIMEOUT_MS
//       READY, then polls SERVICE's state and the visible message boxes: PENDING MS when the
//       service is first seen stop-pending, STOPPED MS when first seen stopped, BOX MS
//       CAPTION_HEX TEXT_HEX for the first message box; MS counted from READY on one clock.
//
// Output lines are flushed at once: the driver timestamps their arrival. Failures print
// FAIL and a reason and exit with 1.
#include "failure.h"
#include "hex_text.h"
#include "window_reading.h"

#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Short enough that a poll adds little to what is timed, long enough not to crowd the two
// cores that the launched program and Wine's server share.
constexpr DWORD kPollMs = 2;
constexpr UINT kAnswerTimeoutMs = 10'000;

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& reason) {
    Say("FAIL %s", reason.c_str());
    std::exit(1);
}

double Milliseconds(LARGE_INTEGER since) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - since.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

unsigned long Number(const char* text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0')
        Fail(std::string("not a number: ") + text);
    return value;
}

// Waits for the window titled TITLE_PREFIX... to be shown, filled with `rows` rows (when
// `rows` >= 0) and answering; prints SHOWN and ROWS and returns the window.
HWND WaitFilled(const char* titlePrefix, long rows, ULONGLONG deadline) {
    for (;; Sleep(kPollMs)) {
        if (GetTickCount64() > deadline)
            Fail("no window titled \"" + std::string(titlePrefix) + "...\" with " +
                 std::to_string(rows) + " rows in time");
        const HWND main = find_titled(titlePrefix, true);
        if (!main)
            continue;
        // Sent messages are served only by a thread that runs its message loop: the answer
        // proves the window has been shown and painted.
        const HWND target = rows >= 0 ? list_of(main) : main;
        if (!target)
            continue;
        DWORD_PTR answer = 0;
        const UINT message = rows >= 0 ? LVM_GETITEMCOUNT : WM_NULL;
        if (!SendMessageTimeoutA(target, message, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &answer))
            continue;
        if (rows >= 0 && static_cast<long>(answer) != rows)
            continue;
        Say("SHOWN");
        Say("ROWS %ld", rows >= 0 ? static_cast<long>(answer) : -1L);
        return main;
    }
}

int Close(HWND main, ULONGLONG deadline) {
    PostMessageA(main, WM_CLOSE, 0, 0);
    while (IsWindow(main)) {
        if (GetTickCount64() > deadline)
            Fail("the window did not close");
        Sleep(kPollMs);
    }
    Say("CLOSED");
    return 0;
}

int Window(const char* titlePrefix, long rows, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    Say("READY");
    return Close(WaitFilled(titlePrefix, rows, deadline), deadline + timeoutMs);
}

int Memory(const char* titlePrefix, long rows, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    Say("READY");
    const HWND main = WaitFilled(titlePrefix, rows, deadline);
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        Fail("cannot open process " + std::to_string(pid) + ", error " +
             std::to_string(GetLastError()));
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    const BOOL read = GetProcessMemoryInfo(
        process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    const DWORD error = GetLastError();
    // The first module of a process is its program.
    HMODULE program = nullptr;
    DWORD needed = 0;
    MODULEINFO image{};
    const BOOL found = EnumProcessModules(process, &program, sizeof(program), &needed) &&
                       GetModuleInformation(process, program, &image, sizeof(image));
    const DWORD moduleError = GetLastError();
    CloseHandle(process);
    if (!read)
        Fail("GetProcessMemoryInfo failed, error " + std::to_string(error));
    if (!found)
        Fail("the program's module was not found, error " + std::to_string(moduleError));
    Say("MEMORY %lu %llu %llu %llu %llu %llx %lu", static_cast<unsigned long>(pid),
        static_cast<unsigned long long>(counters.PrivateUsage),
        static_cast<unsigned long long>(counters.WorkingSetSize),
        static_cast<unsigned long long>(counters.PeakWorkingSetSize),
        static_cast<unsigned long long>(counters.PagefileUsage),
        static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(image.lpBaseOfDll)),
        static_cast<unsigned long>(image.SizeOfImage));
    // The driver's line (or the end of stdin) says it has read what it reads from outside.
    char line[16];
    static_cast<void>(std::fgets(line, sizeof(line), stdin));
    return Close(main, GetTickCount64() + timeoutMs);
}

int Stopwatch(const char* serviceName, DWORD timeoutMs) {
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service =
        manager ? OpenServiceA(manager, serviceName, SERVICE_QUERY_STATUS) : nullptr;
    if (!service)
        Fail("cannot open service " + std::string(serviceName) + ", error " +
             std::to_string(GetLastError()));
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    Say("READY");
    bool pendingSeen = false;
    bool stoppedSeen = false;
    for (;; Sleep(kPollMs)) {
        if (GetTickCount64() > deadline)
            Fail("no message box in time");
        SERVICE_STATUS status{};
        if (!stoppedSeen && QueryServiceStatus(service, &status)) {
            if (status.dwCurrentState == SERVICE_STOP_PENDING && !pendingSeen) {
                pendingSeen = true;
                Say("PENDING %.1f", Milliseconds(start));
            } else if (status.dwCurrentState == SERVICE_STOPPED) {
                stoppedSeen = true;
                Say("STOPPED %.1f", Milliseconds(start));
            }
        }
        for (HWND window : visible_of_class("#32770")) {
            const double at = Milliseconds(start);
            const HWND text = GetDlgItem(window, 0xFFFF);
            Say("BOX %.1f %s %s", at, hex(window_text(window)).c_str(),
                hex(text ? window_text(text) : std::string()).c_str());
            CloseServiceHandle(service);
            CloseServiceHandle(manager);
            return 0;
        }
    }
}

int Usage() {
    std::fprintf(stderr, "usage: bench_watch window TITLE_PREFIX ROWS TIMEOUT_MS\n"
                         "       bench_watch memory TITLE_PREFIX ROWS TIMEOUT_MS\n"
                         "       bench_watch stopwatch SERVICE TIMEOUT_MS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::strcmp(argv[1], "window") == 0)
            return Window(argv[2], std::strtol(argv[3], nullptr, 10), Number(argv[4]));
        if (argc == 5 && std::strcmp(argv[1], "memory") == 0)
            return Memory(argv[2], std::strtol(argv[3], nullptr, 10), Number(argv[4]));
        if (argc == 4 && std::strcmp(argv[1], "stopwatch") == 0)
            return Stopwatch(argv[2], Number(argv[3]));
    } catch (const Failure& failure) {
        Fail(failure.what);
    }
    return Usage();
}
