// Stand-in window for proving the screen readers (x_cursor.py, menu_pixels.py) against
// real Wine windows: its cursor and its popup menu are switched by keys, so a script can
// set a state and then check what the readers see.
//
// Keys (the window must have the focus):
//   W  wait cursor from now on (also set at once, as a program does before long work)
//   A  arrow cursor from now on (likewise set at once)
//   B  busy: wait cursor for two seconds without pumping messages, then the arrow again
//   G  grey or ungrey the items "Dienst starten" and "Dienst stoppen"
//   U  captions with or without accelerators ("Dienst &starten": an underlined letter)
//   M  open the popup menu at the client point (40, 40)
// A left click into the client area opens the popup menu at the click point. The caption
// ends with the state, e.g. "Cursor-Menue-Fixture [arrow, aktiv, ohne Kuerzel, gewaehlt 0]",
// so a script can wait for a key to have taken effect; "gewaehlt" is the command chosen
// from the menu (0 while it is open or when it was closed without a choice).
//
// Build: x86_64-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Werror -O2 -static
//        -mwindows -o cursor_menu_fixture.exe cursor_menu_fixture.cpp
#include <windows.h>

#include <cstdio>

namespace {

constexpr UINT kStart = 1;
constexpr UINT kStop = 2;
constexpr UINT kClose = 3;

bool waitCursor = false;
bool greyed = false;
bool accelerators = false;
UINT lastChoice = 0;

HCURSOR ChosenCursor() {
    return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(waitCursor ? IDC_WAIT : IDC_ARROW));
}

void ShowState(HWND window) {
    char caption[128];
    std::snprintf(caption, sizeof caption, "Cursor-Menue-Fixture [%s, %s, %s, gewaehlt %u]",
                  waitCursor ? "wait" : "arrow", greyed ? "grau" : "aktiv",
                  accelerators ? "mit Kuerzeln" : "ohne Kuerzel", lastChoice);
    SetWindowTextA(window, caption);
}

void OpenMenu(HWND window, POINT clientPoint) {
    POINT screenPoint = clientPoint;
    ClientToScreen(window, &screenPoint);
    const HMENU popup = CreatePopupMenu();
    const UINT state = greyed ? MF_GRAYED : MF_ENABLED;
    // The underline of "sto&ppen" meets a descender, the others stand alone.
    AppendMenuA(popup, MF_STRING | state, kStart,
                accelerators ? "Dienst &starten" : "Dienst starten");
    AppendMenuA(popup, MF_STRING | state, kStop,
                accelerators ? "Dienst sto&ppen" : "Dienst stoppen");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_STRING, kClose, accelerators ? "&Schliessen" : "Schliessen");
    SetForegroundWindow(window);
    lastChoice = 0;
    ShowState(window);
    lastChoice = static_cast<UINT>(TrackPopupMenu(
        popup, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_NONOTIFY,
        screenPoint.x, screenPoint.y, 0, window, nullptr));
    DestroyMenu(popup);
    ShowState(window);
}

void OnKey(HWND window, WPARAM key) {
    switch (key) {
    case 'W':
    case 'A':
        waitCursor = key == 'W';
        SetCursor(ChosenCursor());
        break;
    case 'B': {
        // The pattern of a program that blocks its thread: no messages, so no
        // WM_SETCURSOR, while the work runs.
        const HCURSOR previous =
            SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
        Sleep(2000);
        SetCursor(previous);
        break;
    }
    case 'G':
        greyed = !greyed;
        break;
    case 'U':
        accelerators = !accelerators;
        break;
    case 'M':
        OpenMenu(window, POINT{40, 40});
        return;
    default:
        return;
    }
    ShowState(window);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(ChosenCursor());
            return TRUE;
        }
        break;
    case WM_KEYDOWN:
        OnKey(window, wParam);
        return 0;
    case WM_LBUTTONUP:
        OpenMenu(window,
                 POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    // No class cursor: WM_SETCURSOR alone decides, so the flag is the only source.
    windowClass.hCursor = nullptr;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "CursorMenueFixture";
    if (!RegisterClassExA(&windowClass))
        return 1;
    const HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPEDWINDOW, 100,
                                        100, 420, 320, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowState(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
