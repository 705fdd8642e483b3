// The application's platform half: the message loop, the pause inside a command, the busy
// cursor, message boxes, the title and the window description resource.
#include "../peer.h"
#include "win32_peer.h"

static_assert(TApplication::kErrorBoxIcon == MB_ICONERROR);

namespace win32 {
namespace {

// Input of every kind a person makes: keys, mouse, pointer and touch, gestures, and what an
// input method makes of keys.
bool IsUserInput(UINT message) {
    constexpr UINT kInput = 0x00FF;                       // WM_INPUT
    constexpr UINT kImeFirst = 0x010D, kImeLast = 0x010F; // WM_IME_STARTCOMPOSITION..KEYLAST
    constexpr UINT kGesture = 0x0119, kGestureNotify = 0x011A;
    constexpr UINT kTouchFirst = 0x0240, kPointerLast = 0x025F; // WM_TOUCH, WM_POINTER...
    constexpr UINT kImeChar = 0x0286, kImeKeyDown = 0x0290, kImeKeyUp = 0x0291;
    constexpr UINT kHoverFirst = 0x02A0, kHoverLast = 0x02A3; // WM_(NC)MOUSEHOVER, ...LEAVE
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || message == kInput ||
           (message >= kImeFirst && message <= kImeLast) || message == kGesture ||
           message == kGestureNotify || (message >= kTouchFirst && message <= kPointerLast) ||
           message == kImeChar || message == kImeKeyDown || message == kImeKeyUp ||
           (message >= kHoverFirst && message <= kHoverLast);
}

// Alt+F4 asks to close the window, like the close box: a request to end, not a command.
bool IsCloseKey(const MSG& message) {
    return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4;
}

void Serve(const MSG& message) {
    if (ServeContextMenuKey(message))
        return;
    // Tab between the controls and the Alt+letter accelerators of "&" captions.
    const HWND main = MainWindow();
    if (main && IsDialogMessageA(main, const_cast<MSG*>(&message)))
        return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

} // namespace

bool ServeCommandWait(HANDLE done, unsigned long long limitMs) {
    const ULONGLONG start = GetTickCount64();
    const DWORD handles = done ? 1 : 0;
    for (;;) {
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed >= limitMs)
            return false;
        const unsigned long long left = limitMs - elapsed;
        const DWORD timeout = left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(handles, &done, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (handles)
            FaultPoint("worker-wait");
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Not put back: a pending quit would end every later wait at once and the wait
            // would spin. It becomes a terminate request, served after the command.
            if (message.message == WM_QUIT || IsCloseKey(message)) {
                Application->Terminate();
                continue;
            }
            // A command is running: clicks and keys meanwhile must not start another, nor be
            // served once it is done.
            if (IsUserInput(message.message))
                continue;
            Serve(message);
        }
        if (handles && woken == WAIT_OBJECT_0)
            return true;
    }
}

} // namespace win32

namespace peer {

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // Owned by the main window, which is disabled while the box is open; before it exists,
    // the box disables every window of the program.
    const HWND owner = win32::MainWindow();
    return MessageBoxA(owner, text.c_str(), caption.c_str(), flags | (owner ? 0 : MB_TASKMODAL));
}

std::string ApplicationTitle() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, length);
    const auto slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string LoadFormResource(const std::string& name) {
    const HRSRC resource = FindResourceA(nullptr, name.c_str(), RT_RCDATA);
    const HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        throw Exception("Fensterbeschreibung " + name + " fehlt");
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, resource));
}

void RunMessageLoop(TApplication& application) {
    TForm& form = *application.MainForm();
    if (!form.Handle)
        win32::CreateFormWindow(form);
    const HWND window = win32::WindowOf(form);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    const auto& controls = win32::FormWindowOf(form).controls;
    if (!controls.empty())
        SetFocus(win32::WindowOf(*controls.front()));
    MSG message;
    while (!application.Terminated()) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
            break;
        win32::Serve(message);
    }
    ShowWindow(window, SW_HIDE);
}

void WakeMessageLoop() {
    // A message sent from another thread or process is handled inside GetMessage, which
    // returns only for a posted one.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void ShowBusyCursor(bool busy) {
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(busy ? IDC_WAIT : IDC_ARROW)));
}

void Pause(unsigned milliseconds) {
    win32::ServeCommandWait(nullptr, milliseconds);
}

unsigned long long TickCount() {
    return GetTickCount64();
}

} // namespace peer
