// A Win32 service for the end-to-end tests. Its behaviour on a stop request comes
// from its registered command line, so one program serves every fixture:
//   e2e_testservice.exe now          stops at once
//   e2e_testservice.exe delay MS     reports stop-pending, stops after MS milliseconds
//   e2e_testservice.exe hang         reports stop-pending, and stopped only when the
//                                    harness releases it (release_event.h)
//   e2e_testservice.exe nostop       does not accept a stop request at all
//   e2e_testservice.exe late MS      connects to the manager MS milliseconds after its
//                                    process starts (the manager's start waits so long),
//                                    then stops at once
//   e2e_testservice.exe slowhandler MS
//                                    its handler takes MS milliseconds to take a stop
//                                    request (the manager's stop request waits so long)
//   e2e_testservice.exe stuckhandler its handler does not return from a stop request until
//                                    the harness releases it (release_event.h)
//   e2e_testservice.exe slowhang MS  its handler takes MS milliseconds, then the service
//                                    stays stop-pending as "hang" does
#include "release_event.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

enum class Mode { Now, Delay, Hang, NoStop, Late, SlowHandler, StuckHandler, SlowHang };

Mode g_mode = Mode::Now;
DWORD g_delay_ms = 0;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status = {};
HANDLE g_stop_requested = nullptr;
HANDLE g_released = nullptr;

void report(DWORD state, DWORD wait_hint) {
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted =
        (state == SERVICE_RUNNING && g_mode != Mode::NoStop) ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwWin32ExitCode = NO_ERROR;
    g_status.dwWaitHint = wait_hint;
    if (state == SERVICE_STOP_PENDING)
        ++g_status.dwCheckPoint;
    else
        g_status.dwCheckPoint = 0;
    SetServiceStatus(g_status_handle, &g_status);
}

DWORD WINAPI handler(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
        // The manager never sends this to a "nostop" service; refuse anyway.
        if (g_mode == Mode::NoStop)
            return ERROR_CALL_NOT_IMPLEMENTED;
        // The fixtures' whole point: a handler that keeps the manager's request waiting.
        if (g_mode == Mode::SlowHandler || g_mode == Mode::SlowHang)
            Sleep(g_delay_ms);
        if (g_mode == Mode::StuckHandler) {
            if (g_released)
                WaitForSingleObject(g_released, INFINITE);
            else
                Sleep(INFINITE);
        }
        SetEvent(g_stop_requested);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI service_main(DWORD argc, LPSTR* argv) {
    const char* name = argc > 0 ? argv[0] : "";
    g_status_handle = RegisterServiceCtrlHandlerExA(name, handler, nullptr);
    if (!g_status_handle)
        return;
    if (g_mode == Mode::Hang || g_mode == Mode::StuckHandler || g_mode == Mode::SlowHang)
        g_released = create_release_event(release_event_name(name));
    report(SERVICE_RUNNING, 0);
    WaitForSingleObject(g_stop_requested, INFINITE);
    switch (g_mode) {
    case Mode::Now:
    case Mode::NoStop:
    case Mode::Late:
    case Mode::SlowHandler:
    case Mode::StuckHandler:
        break;
    case Mode::Delay:
        report(SERVICE_STOP_PENDING, g_delay_ms + 1000);
        // The fixture's whole point is a service that takes this long to stop.
        Sleep(g_delay_ms);
        break;
    case Mode::Hang:
    case Mode::SlowHang:
        report(SERVICE_STOP_PENDING, 1000);
        // Stays stop-pending until released; without its event, until the prefix ends.
        if (g_released)
            WaitForSingleObject(g_released, INFINITE);
        else
            for (;;)
                Sleep(INFINITE);
        break;
    }
    report(SERVICE_STOPPED, 0);
}

bool parse_mode(int argc, char** argv) {
    if (argc < 2)
        return false;
    const char* mode = argv[1];
    if (std::strcmp(mode, "now") == 0 && argc == 2)
        g_mode = Mode::Now;
    else if (std::strcmp(mode, "hang") == 0 && argc == 2)
        g_mode = Mode::Hang;
    else if (std::strcmp(mode, "nostop") == 0 && argc == 2)
        g_mode = Mode::NoStop;
    else if (std::strcmp(mode, "stuckhandler") == 0 && argc == 2)
        g_mode = Mode::StuckHandler;
    else if (argc == 3) {
        const struct {
            const char* name;
            Mode mode;
        } timed[] = {{"delay", Mode::Delay},
                     {"late", Mode::Late},
                     {"slowhandler", Mode::SlowHandler},
                     {"slowhang", Mode::SlowHang}};
        const auto* found = std::find_if(std::begin(timed), std::end(timed), [&](const auto& t) {
            return std::strcmp(t.name, mode) == 0;
        });
        char* end = nullptr;
        unsigned long ms = std::strtoul(argv[2], &end, 10);
        if (found == std::end(timed) || end == argv[2] || *end != '\0')
            return false;
        g_mode = found->mode;
        g_delay_ms = static_cast<DWORD>(ms);
    } else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!parse_mode(argc, argv)) {
        std::fprintf(stderr, "usage: e2e_testservice now|hang|nostop|stuckhandler|delay MS|late "
                             "MS|slowhandler MS|slowhang MS\n");
        return 2;
    }
    // Its process runs, but the manager hears of it only this much later.
    if (g_mode == Mode::Late)
        Sleep(g_delay_ms);
    g_stop_requested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Own-process services: the dispatcher ignores the name in the table.
    char empty[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{empty, service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        std::fprintf(stderr, "not started as a service (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
