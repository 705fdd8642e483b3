#include "program_under_test.h"

#include "failure.h"
#include "service_rows.h"
#include "window_reading.h"

#include <vector>

namespace {

constexpr char kTitlePrefix[] = "Dienste - ";
constexpr DWORD kPollMs = 50;
// "The requested operation requires elevation": mingw-w64's headers lack the name.
constexpr DWORD kElevationRequired = 740;

DWORD ProcessOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

std::string BoxText(HWND box) {
    const HWND text = GetDlgItem(box, 0xFFFF);
    return "\"" + Printable(window_text(box)) + "\": \"" +
           Printable(text ? window_text(text) : "") + "\"";
}

} // namespace

ProgramUnderTest::ProgramUnderTest(const std::string& path) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + path + "\"";
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
        const DWORD error = GetLastError();
        fail(path + " cannot be started (error " + std::to_string(error) +
             (error == kElevationRequired ? ": it asks for an administrator" : "") + ")");
    }
}

ProgramUnderTest::~ProgramUnderTest() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND ProgramUnderTest::FindBox() const {
    for (HWND window : top_windows())
        if (ProcessOf(window) == process_.dwProcessId && IsWindowVisible(window) &&
            class_name(window) == "#32770")
            return window;
    return nullptr;
}

HWND ProgramUnderTest::WaitForMainWindow(DWORD timeoutMs) const {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND box = FindBox())
            fail("dienste.exe shows the box " + BoxText(box) + " instead of its window");
        for (HWND window : top_windows())
            if (ProcessOf(window) == process_.dwProcessId && IsWindowVisible(window) &&
                window_text(window).starts_with(kTitlePrefix) && list_of(window))
                return window;
        DWORD exitCode = 0;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_.hProcess, &exitCode))
            fail("dienste.exe ended with exit code " + std::to_string(exitCode) +
                 " before its window appeared");
        if (GetTickCount64() >= deadline)
            fail("no window of dienste.exe within " + std::to_string(timeoutMs / 1000) + " s");
        WaitForSingleObject(process_.hProcess, kPollMs);
    }
}

void ProgramUnderTest::SendAndWait(HWND window, UINT message, const char* what,
                                   DWORD timeoutMs) const {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(window, message, 0, 0, SMTO_NORMAL, timeoutMs, &result))
        return;
    const DWORD error = GetLastError();
    // A box opened by the handler keeps the message from returning.
    ExpectNoBox(what);
    fail(std::string(what) + ": dienste.exe did not answer within " +
         std::to_string(timeoutMs / 1000) + " s (error " + std::to_string(error) + ")");
}

void ProgramUnderTest::ExpectNoBox(const char* after) const {
    if (HWND box = FindBox())
        fail(std::string(after) + ": dienste.exe shows the box " + BoxText(box));
}

DWORD ProgramUnderTest::WaitForEnd(DWORD timeoutMs) const {
    if (WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0)
        fail("dienste.exe still runs " + std::to_string(timeoutMs / 1000) + " s after WM_CLOSE");
    DWORD exitCode = 0;
    GetExitCodeProcess(process_.hProcess, &exitCode);
    return exitCode;
}
