#pragma once
// What the files of the Win32 peer share: the state behind a form's window and the way from a
// window handle to its object, found in the window's own data, never by a search.
#include "../application.h"
#include "../form_layout.h"
#include "platform.h"

#include <string>
#include <vector>

namespace win32 {

inline HWND WindowOf(const TComponent& component) {
    return static_cast<HWND>(component.Handle);
}

// Layout is written for the form's design resolution and scaled to the window's.
struct Scaling {
    int dpi = 96;
    int designDpi = 96;
    int operator()(int value) const { return ScaledLength(value, designDpi, dpi); }
};

// What the peer keeps for a form's window. The window's user data points here from its first
// message on, so every message finds its form at once.
struct FormWindow {
    TForm* form = nullptr;
    Scaling scale;
    HFONT font = nullptr;
    // The controls by their window id, the first at kFirstControlId.
    std::vector<TControl*> controls;
    // The control that had the keyboard focus when the window lost the activation.
    TControl* focusBeforeDeactivation = nullptr;
};

// Clear of IDOK and IDCANCEL, which dialog navigation sends.
constexpr int kFirstControlId = 100;

// Creates the form's window and its controls from the model; throws Win32Error.
void CreateFormWindow(TForm& form);
FormWindow& FormWindowOf(const TForm& form);
// The control of the form behind a child window with that id, or null.
TControl* ControlOf(const FormWindow& window, HWND child, UINT_PTR id);
// The control of the main form behind any window, or null.
TControl* ControlOf(HWND window);
HWND MainWindow();

// A place where the fault test's build of the program throws, as a fault of the code there
// would; dienste.exe does nothing here.
void FaultPoint(const char* name);

// An Exception naming what failed, with the error code the system gave for it.
Exception Win32Error(const std::string& what);

// A command's wait: serves the windows until `done` is signalled (true) or `limitMs` passes
// (false); without an event, for the whole time. Input is dropped meanwhile; a quit request
// or Alt+F4 becomes a terminate request, served after the command.
bool ServeCommandWait(HANDLE done, unsigned long long limitMs);

// Resolution
// The DPI of the monitor a per-monitor aware window is on (the nearest one).
int WindowDpi(HWND window);
// The outer size of a frame of these styles around a client area of that size at `dpi`.
SIZE FrameAround(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
// Makes the frame's client area exactly that size, keeping its top-left corner; returns the
// frame's outer size then.
SIZE FitClientArea(HWND frame, int clientWidth, int clientHeight);

// List view
HWND CreateListViewWindow(TListView& view, const FormWindow& window, int id, const Bounds& at);
// The widths of the list's columns, left to right.
void SetColumnWidths(TListView& view, const std::vector<int>& widths);
void OnListNotify(TListView& view, const NMHDR& header);
// The context-menu key and Shift+F10 in a list; true when the message was one of them.
bool ServeContextMenuKey(const MSG& message);

} // namespace win32
