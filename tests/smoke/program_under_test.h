// dienste.exe started by the smoke test, and what it shows. Every wait is bounded; failures
// throw Failure with what the program showed instead.
#pragma once

#include <windows.h>

#include <string>

class ProgramUnderTest {
public:
    explicit ProgramUnderTest(const std::string& path);
    // A program still running (a failed check) is ended, so that nothing outlives the test.
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // The main window, visible, with its list; fails on a message box, an early end or
    // after `timeoutMs`.
    HWND WaitForMainWindow(DWORD timeoutMs) const;

    // Sends `message` and waits at most `timeoutMs` for the program to handle it. Fails when
    // it shows a message box meanwhile or does not answer.
    void SendAndWait(HWND window, UINT message, const char* what, DWORD timeoutMs) const;

    // Fails when the program shows a message box.
    void ExpectNoBox(const char* after) const;

    // The program's exit code, once it ended within `timeoutMs`.
    DWORD WaitForEnd(DWORD timeoutMs) const;

private:
    HWND FindBox() const;

    PROCESS_INFORMATION process_ = {};
};
