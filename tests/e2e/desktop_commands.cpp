// The probe's commands for what the desktop around the program does to it: where its keyboard
// focus is, another program's window taking the activation, and a change of resolution as the
// system announces it when a window moves to a monitor of another scale.
#include "failure.h"
#include "hex_text.h"
#include "probe_command.h"
#include "window_reading.h"

#include <cstdio>
#include <string>

namespace {

using Args = char**;

constexpr char kHelperClass[] = "e2e_helper";
constexpr char kHelperTitle[] = "e2e Hilfsfenster";
// Clear of the main window's caption, so that a click there reaches the program.
constexpr RECT kHelperPlace = {700, 560, 980, 720};

// The main window's thread as the system sees it: its focus and active window (null: none).
GUITHREADINFO thread_info(HWND main) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info))
        fail("GetGUIThreadInfo failed, error " + std::to_string(GetLastError()));
    return info;
}

std::string described(HWND hwnd, HWND main) {
    if (!hwnd)
        return "no window";
    if (hwnd == main)
        return "the main window itself";
    return "a " + class_name(hwnd) + " \"" + window_text(hwnd) + "\"";
}

void print_focus(HWND main, const GUITHREADINFO& info) {
    HWND focus = info.hwndFocus;
    std::printf("FOCUS %s %s %d %d\n", hex(focus ? class_name(focus) : "").c_str(),
                hex(focus ? window_text(focus) : "").c_str(), focus == main ? 1 : 0,
                info.hwndActive == main ? 1 : 0);
}

void cmd_focus(Args) {
    HWND main = require_main();
    print_focus(main, thread_info(main));
}

void cmd_wait_focus(Args a) {
    const std::string want = a[0];
    const DWORD timeout = number(a[1]);
    HWND main = require_main();
    GUITHREADINFO info = {};
    if (!poll(timeout, [&] {
            info = thread_info(main);
            return info.hwndFocus &&
                   lstrcmpiA(class_name(info.hwndFocus).c_str(), want.c_str()) == 0;
        }))
        fail("the focus is on " + described(info.hwndFocus, main) + ", not a " + want + " after " +
             std::to_string(timeout) + " ms; the program's active window is " +
             described(info.hwndActive, main) + ", the foreground window " +
             described(GetForegroundWindow(), main));
    print_focus(main, info);
}

// Messages of the helper window while it waits, so that it paints and can be activated.
void pump_for(DWORD ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool wait_pumping(DWORD timeout, auto done) {
    const ULONGLONG deadline = GetTickCount64() + timeout;
    while (!done()) {
        if (GetTickCount64() >= deadline)
            return false;
        pump_for(20);
    }
    return true;
}

// A top-level window of another program, open for TIMEOUT_MS as another program stays open
// when a person goes back to this one; the driver may end it sooner. Windows lets a program
// in the background take the activation only in the cases it documents, so a person's click
// on it (the driver's) gives it the activation, not this program.
void cmd_hold_activation(Args a) {
    const DWORD timeout = number(a[0]);
    WNDCLASSA helper_class = {};
    helper_class.lpfnWndProc = DefWindowProcA;
    helper_class.hInstance = GetModuleHandleA(nullptr);
    helper_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    helper_class.lpszClassName = kHelperClass;
    RegisterClassA(&helper_class);
    const RECT& r = kHelperPlace;
    HWND helper = CreateWindowExA(0, kHelperClass, kHelperTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!helper)
        fail("cannot create the helper window, error " + std::to_string(GetLastError()));
    std::printf("HELPER %p %ld %ld %ld %ld\n", static_cast<void*>(helper), r.left, r.top, r.right,
                r.bottom);
    std::fflush(stdout);
    wait_pumping(timeout, [] { return false; });
    DestroyWindow(helper);
}

// Waits until the helper window of hold-activation is on the screen, and says where.
void cmd_wait_helper(Args a) {
    const DWORD timeout = number(a[0]);
    HWND helper = nullptr;
    if (!poll(timeout, [&] { return (helper = find_titled(kHelperTitle, true)) != nullptr; }))
        fail("no helper window within " + std::to_string(timeout) + " ms");
    RECT r = {};
    GetWindowRect(helper, &r);
    std::printf("HELPER %p %ld %ld %ld %ld\n", static_cast<void*>(helper), r.left, r.top, r.right,
                r.bottom);
}

// Waits until a window other than the main window is the active one, and names it.
void cmd_wait_inactive(Args a) {
    const DWORD timeout = number(a[0]);
    HWND main = require_main();
    HWND active = nullptr;
    if (!poll(timeout, [&] { return (active = GetForegroundWindow()) != main && active; }))
        fail("the main window is still the active one after " + std::to_string(timeout) + " ms");
    std::printf("ACTIVE %s %s\n", hex(class_name(active)).c_str(),
                hex(window_text(active)).c_str());
}

// WM_DPICHANGED as the system sends it, with the suggested frame rectangle. Sent from another
// process, Wine passes lParam on as it is: the rectangle goes into the program's memory.
void cmd_dpi_changed(Args a) {
    const unsigned long dpi = number(a[0]);
    const RECT suggested = {coordinate(a[1]), coordinate(a[2]), coordinate(a[3]), coordinate(a[4])};
    HWND main = require_main();
    RemoteBuffer mem(main);
    mem.write(0, &suggested, sizeof suggested);
    send(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(mem.remote()));
    std::printf("DPICHANGED %lu\n", dpi);
}

const Command kCommands[] = {
    {"focus", 0, cmd_focus, "the window with the keyboard focus in the main window's thread"},
    {"wait-focus", 2, cmd_wait_focus,
     "CLASS TIMEOUT_MS  wait until a window of that class has the keyboard focus"},
    {"hold-activation", 1, cmd_hold_activation,
     "TIMEOUT_MS  a window of the probe's, open that long for a click to activate it"},
    {"wait-helper", 1, cmd_wait_helper, "TIMEOUT_MS  wait until hold-activation's window shows"},
    {"wait-inactive", 1, cmd_wait_inactive,
     "TIMEOUT_MS  wait until another window than the main window is active, name it"},
    {"dpi-changed", 5, cmd_dpi_changed,
     "DPI LEFT TOP RIGHT BOTTOM  send WM_DPICHANGED with that suggested frame"},
};

} // namespace

std::span<const Command> desktop_commands() {
    return kCommands;
}
