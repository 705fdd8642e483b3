// The probe's commands on files of the machine: what another program does to c:\dienste.txt
// while dienste.exe saves (holds it open, marks it read-only), read with the system's calls;
// and the saves timed from outside.
#include "failure.h"
#include "probe_command.h"
#include "window_reading.h"

#include <cstdio>
#include <string>

namespace {

// The attributes as the system reports them: an ATTRIBUTES record.
void print_attributes(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        fail(error_text("GetFileAttributesA"));
    std::printf("ATTRIBUTES %lx\n", static_cast<unsigned long>(attributes));
}

void cmd_attributes(Args a) {
    print_attributes(a[0]);
}

// Sets the DOS read-only attribute, or clears it ("readonly" or "normal").
void cmd_set_attribute(Args a) {
    const std::string which = a[1];
    if (which != "readonly" && which != "normal")
        fail("neither readonly nor normal: " + which);
    if (!SetFileAttributesA(a[0],
                            which == "readonly" ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL))
        fail(error_text("SetFileAttributesA"));
    print_attributes(a[0]);
}

// Holds the file open as an editor would that shares reading only, for at most LIFE_MS; the
// case ends the probe earlier.
void cmd_hold_file(Args a) {
    const HANDLE file = CreateFileA(a[0], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(error_text("CreateFileA"));
    std::printf("HELD\n");
    std::fflush(stdout);
    Sleep(number(a[1]));
    CloseHandle(file);
}

// Waits until a program holds the file so that it cannot be opened for writing.
void cmd_wait_held(Args a) {
    DWORD error = 0;
    const bool held = poll(number(a[1]), [&] {
        const HANDLE file =
            CreateFileA(a[0], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return false;
        }
        error = GetLastError();
        return error == ERROR_SHARING_VIOLATION;
    });
    if (!held)
        fail("the file is not held (last error " + std::to_string(error) + ")");
    std::printf("HELD\n");
}

// Clicks the save button COUNT times, each by a BM_CLICK sent to it, which returns once the
// click's handler has run, and prints each save's time (SAVETIME, microseconds). A save that
// does not return within 10 s (a box keeps it) fails.
void cmd_time_saves(Args a) {
    const unsigned long count = number(a[0]);
    HWND button = nullptr;
    for (HWND child : children(require_main()))
        if (class_name(child) == "Button" && window_text(child) == "&Speichern in c:\\dienste.txt")
            button = child;
    if (!button)
        fail("no save button");
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (unsigned long i = 0; i < count; ++i) {
        LARGE_INTEGER start, end;
        DWORD_PTR result = 0;
        QueryPerformanceCounter(&start);
        if (!SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result))
            fail(error_text("SendMessageTimeoutA(BM_CLICK)"));
        QueryPerformanceCounter(&end);
        std::printf("SAVETIME %lld\n", static_cast<long long>((end.QuadPart - start.QuadPart) *
                                                              1000000 / frequency.QuadPart));
    }
}

const Command kCommands[] = {
    {"attributes", 1, cmd_attributes, "PATH  the file's attributes"},
    {"set-attribute", 2, cmd_set_attribute, "PATH readonly|normal  set or clear read-only"},
    {"hold-file", 2, cmd_hold_file, "PATH LIFE_MS  hold the file open, sharing reading only"},
    {"time-saves", 1, cmd_time_saves, "COUNT  click the save button COUNT times, time each"},
    {"wait-held", 2, cmd_wait_held,
     "PATH TIMEOUT_MS  wait until the file cannot be opened for writing (sharing violation)"},
};

} // namespace

std::span<const Command> file_commands() {
    return kCommands;
}
