// The probe's commands: what each file of commands offers the command line, and the few
// helpers they share. A command prints records: a tag, then fields separated by single
// spaces; texts as hex (hex_text.h).
#pragma once

#include <windows.h>

#include <functional>
#include <span>
#include <string>

// A command's arguments: the words of the command line after its name, `arg_count` of them.
using Args = char**;

struct Command {
    const char* name;
    int arg_count;
    void (*run)(Args args);
    const char* usage;
};

// Reading and operating the program's windows (window_commands.cpp).
std::span<const Command> window_commands();

// Administering the machine's services (service_commands.cpp).
std::span<const Command> service_commands();

// Focus, activation and resolution: what the desktop around the program does to it
// (desktop_commands.cpp).
std::span<const Command> desktop_commands();

// Keys and mouse through the system's input queue, as SendInput delivers it
// (input_commands.cpp).
std::span<const Command> input_commands();

// What the screen shows: the system, the cursor, a popup menu's items, a screenshot
// (screen_commands.cpp).
std::span<const Command> screen_commands();

// Files of the machine: attributes, a file held open (file_commands.cpp).
std::span<const Command> file_commands();

// Copies the screen from (left, top) into a device-independent bitmap laid out as `header`
// says (its size, bits per pixel, top-down or bottom-up), and hands `use` its bits, which
// must not throw; false when the copy failed (`use` is not called then).
bool with_screen_pixels(int left, int top, const BITMAPINFOHEADER& header,
                        const std::function<void(const void* bits)>& use);

// The main window: a top-level window whose title starts with "Dienste - "; nullptr when none.
HWND find_main(bool visible_only);

// The program's main window, visible; fails when there is none.
HWND require_main();

// A window for a failure's text: its class and title, or what it is to the main window.
std::string described(HWND hwnd, HWND main);

// A FOREGROUND record: the window that holds the foreground, and whether it is `main`.
void print_foreground(HWND main);

// The service's current state; 0 when it cannot be opened or queried.
DWORD service_state(const char* name);

// "CALL failed, error N": a failed call and GetLastError's code, for a failure's text.
std::string error_text(const char* call);

// A decimal argument; fails on anything else.
unsigned long number(const char* text);

// A screen coordinate: a decimal that may be negative (a monitor left of the first).
LONG coordinate(const char* text);

// Polls `ready` until it holds or `timeout_ms` passed; the driver sets every deadline.
template <class F> bool poll(DWORD timeout_ms, F ready) {
    constexpr DWORD kPollMs = 20;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        if (ready())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kPollMs);
    }
}
