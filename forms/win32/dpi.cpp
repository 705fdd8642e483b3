// The resolution of monitors and frames. What only newer systems have (shcore.dll from
// Windows 8.1, the ...ForDpi calls from Windows 10 version 1607) is looked up at run time, so
// that the program still starts on Windows 7 and 8.1, where the older calls answer.
#include "function_lookup.h"
#include "win32_peer.h"

namespace win32 {
namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using GetDpiForMonitorCall = HRESULT(WINAPI*)(HMONITOR, int kind, UINT* x, UINT* y);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(RECT*, DWORD style, BOOL menu, DWORD exStyle,
                                                   UINT dpi);

constexpr int kEffectiveDpi = 0; // MDT_EFFECTIVE_DPI: the scale the user chose for the monitor

// Only from the system folder: a file of that name beside the program is not ours to run.
// Windows 7 without its loader update refuses the flag, and has no shcore.dll anyway.
HMODULE ShellCore() {
    static const HMODULE module =
        LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module;
}

int SystemDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

} // namespace

// user32's calls are looked up at each call, not kept in a function's static: initialising
// the first such static sets up the thread library behind the runtime's guard for it (a thread
// handle duplicated, an event made: round trips to the system at every start), where a look-up
// in a loaded module costs next to nothing. Only systems without them pay for a static.
int WindowDpi(HWND window) {
    // From user32, which is loaded anyway: shcore.dll is loaded only where this is missing.
    const auto getDpiForWindow =
        LookUpFunction<GetDpiForWindowCall>(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window))
            return static_cast<int>(dpi);
    const auto getDpiForMonitor =
        LookUpFunction<GetDpiForMonitorCall>(ShellCore(), "GetDpiForMonitor");
    UINT x = 0;
    UINT y = 0;
    if (getDpiForMonitor &&
        SUCCEEDED(getDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                                   kEffectiveDpi, &x, &y)) &&
        y > 0)
        return static_cast<int>(y);
    return SystemDpi();
}

SIZE FrameAround(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
    const auto adjustForDpi = LookUpFunction<AdjustWindowRectExForDpiCall>(
        GetModuleHandleA("user32.dll"), "AdjustWindowRectExForDpi");
    RECT outer{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&outer, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

// The frame need not follow the DPI as computed: Windows 10 version 1607 leaves it unscaled, and
// Wine draws every frame at the system's DPI. The client area measured corrects that.
SIZE FitClientArea(HWND frame, int clientWidth, int clientHeight) {
    RECT client{};
    GetClientRect(frame, &client);
    RECT outer{};
    GetWindowRect(frame, &outer);
    const SIZE fitted{outer.right - outer.left + clientWidth - client.right,
                      outer.bottom - outer.top + clientHeight - client.bottom};
    if (fitted.cx != outer.right - outer.left || fitted.cy != outer.bottom - outer.top)
        SetWindowPos(frame, nullptr, 0, 0, fitted.cx, fitted.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return fitted;
}

} // namespace win32
