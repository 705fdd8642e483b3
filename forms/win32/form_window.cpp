// A form's window: its class, its creation from the model, and the dispatch of its messages to
// the objects behind them. Buttons live here too: a push button is only a window and a click.
#include "../called_by_system.h"
#include "../focus_return.h"
#include "../peer.h"
#include "win32_peer.h"

#include <memory>

namespace win32 {
namespace {

constexpr char kFormClass[] = "DiensteFormular";

// A fixed dialog frame: no sizing border, no minimise or maximise box.
constexpr DWORD kFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

DWORD FrameExStyle(const TForm& form) {
    return form.DialogFrame ? WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT : WS_EX_CONTROLPARENT;
}

HWND CreateButtonWindow(TButton& button, const FormWindow& window, int id, const Bounds& at) {
    return CreateWindowExA(
        0, "BUTTON", button.Caption().c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
        at.left, at.top, at.width, at.height, WindowOf(*window.form),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

// Creates the control's window, which replays the model's whole state into it.
void CreateControlWindow(TControl& control, const FormWindow& window, int id, const Bounds& at) {
    HWND handle = nullptr;
    if (auto* view = dynamic_cast<TListView*>(&control))
        handle = CreateListViewWindow(*view, window, id, at);
    else if (auto* button = dynamic_cast<TButton*>(&control))
        handle = CreateButtonWindow(*button, window, id, at);
    if (!handle)
        throw Win32Error("Steuerelement " + control.Name() + " kann nicht angelegt werden");
    control.Handle = handle;
    SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), FALSE);
}

HFONT CreateFormFont(const TForm& form, int height) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, form.FontName.c_str(), LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

// The frame around the layout's client area, its top-left corner at that point.
void PlaceFrame(TForm& form, const FormLayout& layout, int dpi, POINT topLeft) {
    const SIZE outer =
        FrameAround(layout.clientWidth, layout.clientHeight, kFrameStyle, FrameExStyle(form), dpi);
    SetWindowPos(WindowOf(form), nullptr, topLeft.x, topLeft.y, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The model keeps the frame as it came out, after the client area was fitted.
    const SIZE fitted = FitClientArea(WindowOf(form), layout.clientWidth, layout.clientHeight);
    form.Width = fitted.cx;
    form.Height = fitted.cy;
}

// The whole layout again, from the description: the frame, where the system suggests, then the
// controls, their font and the list's columns. The old font goes once no control uses it.
void ChangeDpi(FormWindow& window, int dpi, const RECT& suggested) {
    TForm& form = *window.form;
    const FormLayout layout = LayoutForDpi(form, dpi);
    window.scale.dpi = dpi;
    PlaceFrame(form, layout, dpi, {suggested.left, suggested.top});
    const HFONT font = CreateFormFont(form, layout.fontHeight);
    for (size_t i = 0; i < window.controls.size() && i < layout.controls.size(); ++i) {
        TControl& control = *window.controls[i];
        const Bounds& at = layout.controls[i].bounds;
        SetWindowPos(WindowOf(control), nullptr, at.left, at.top, at.width, at.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // Without a new font the controls keep the old one, which must then stay.
        if (font)
            SendMessageA(WindowOf(control), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (auto* view = dynamic_cast<TListView*>(&control))
            SetColumnWidths(*view, layout.controls[i].columnWidths);
    }
    if (font) {
        if (window.font)
            DeleteObject(window.font);
        window.font = font;
    }
}

// The control behind the window that has the keyboard focus, or null.
TControl* FocusedControl(const FormWindow& window) {
    const HWND frame = WindowOf(*window.form);
    HWND child = GetFocus();
    if (!child || !IsChild(frame, child))
        return nullptr;
    // A control's own parts (a list's header) count as the control.
    while (GetParent(child) != frame)
        child = GetParent(child);
    return ControlOf(window, child, static_cast<UINT_PTR>(GetDlgCtrlID(child)));
}

LRESULT FormMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(handle, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<FormWindow*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
    if (!window)
        return DefWindowProcA(handle, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam)
            if (auto* button = dynamic_cast<TButton*>(
                    ControlOf(*window, reinterpret_cast<HWND>(lParam), LOWORD(wParam))))
                button->Click();
        return 0;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (auto* view =
                dynamic_cast<TListView*>(ControlOf(*window, header.hwndFrom, header.idFrom)))
            OnListNotify(*view, header);
        return 0;
    }
    case WM_SETCURSOR:
        // Every control under the pointer asks its parent first, so this covers them all.
        if (Application->Busy()) {
            SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
            return TRUE;
        }
        break;
    case WM_ACTIVATE:
        // The system would put the focus on the frame, where no key does anything: it goes
        // back to the control that had it, as in a dialog box.
        if (LOWORD(wParam) == WA_INACTIVE) {
            window->focusBeforeDeactivation = FocusedControl(*window);
            return 0;
        }
        if (HIWORD(wParam))
            break;
        if (TControl* control = ControlToFocus(window->controls, window->focusBeforeDeactivation))
            SetFocus(WindowOf(*control));
        return 0;
    case WM_SYSCOLORCHANGE:
        // Only top-level windows hear of it; common controls recolour when they are told.
        for (TControl* control : window->controls)
            SendMessageA(WindowOf(*control), WM_SYSCOLORCHANGE, wParam, lParam);
        return 0;
    case WM_DPICHANGED:
        if (const int dpi = HIWORD(wParam)) {
            FaultPoint("dpi");
            ChangeDpi(*window, dpi, *reinterpret_cast<const RECT*>(lParam));
        }
        return 0;
    case WM_CLOSE:
        // Closing the main window ends the program, like the end button; the application
        // destroys the window afterwards.
        if (window->form == Application->MainForm())
            Application->Terminate();
        else
            ShowWindow(handle, SW_HIDE);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(handle, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcA(handle, message, wParam, lParam);
}

// Every message of the program's own windows comes through here.
LRESULT CALLBACK FormProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    return CalledBySystem(LRESULT{0}, [&] { return FormMessage(handle, message, wParam, lParam); });
}

void RegisterFormClass(HINSTANCE instance) {
    WNDCLASSEXA known{};
    known.cbSize = sizeof(known);
    if (GetClassInfoExA(instance, kFormClass, &known))
        return;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = FormProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "MAINICON");
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageA(instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kFormClass;
    if (!RegisterClassExA(&windowClass))
        throw Win32Error("Fensterklasse kann nicht angemeldet werden");
}

} // namespace

FormWindow& FormWindowOf(const TForm& form) {
    return *reinterpret_cast<FormWindow*>(GetWindowLongPtrA(WindowOf(form), GWLP_USERDATA));
}

TControl* ControlOf(const FormWindow& window, HWND child, UINT_PTR id) {
    if (id < kFirstControlId || id - kFirstControlId >= window.controls.size())
        return nullptr;
    TControl* control = window.controls[id - kFirstControlId];
    return WindowOf(*control) == child ? control : nullptr;
}

TControl* ControlOf(HWND window) {
    const HWND main = MainWindow();
    if (!main || !window || GetParent(window) != main)
        return nullptr;
    return ControlOf(FormWindowOf(*Application->MainForm()), window,
                     static_cast<UINT_PTR>(GetDlgCtrlID(window)));
}

HWND MainWindow() {
    const TForm* main = Application->MainForm();
    return main ? WindowOf(*main) : nullptr;
}

Exception Win32Error(const std::string& what) {
    return Exception(what + " (Fehler " + std::to_string(GetLastError()) + ")");
}

// Creates the form's window and its controls from the model.
void CreateFormWindow(TForm& form) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterFormClass(instance);

    auto window = std::make_unique<FormWindow>();
    window->form = &form;
    const HWND handle =
        CreateWindowExA(FrameExStyle(form), kFormClass, form.Caption().c_str(), kFrameStyle,
                        form.Left, form.Top, 0, 0, nullptr, nullptr, instance, window.get());
    if (!handle)
        throw Win32Error("Fenster " + form.Name() + " kann nicht angelegt werden");
    FormWindow& created = *window.release();
    form.Handle = handle;

    // Laid out for the monitor it opens on, which may not be the one the system's DPI is for.
    const int dpi = WindowDpi(handle);
    created.scale = {dpi, DesignDpi(form)};
    const FormLayout layout = LayoutForDpi(form, dpi);
    PlaceFrame(form, layout, dpi, {form.Left, form.Top});
    created.font = CreateFormFont(form, layout.fontHeight);

    created.controls = form.Controls();
    for (size_t i = 0; i < created.controls.size(); ++i)
        CreateControlWindow(*created.controls[i], created, kFirstControlId + static_cast<int>(i),
                            layout.controls[i].bounds);
}

} // namespace win32

namespace peer {

void DestroyFormWindow(TForm& form) {
    const HWND handle = win32::WindowOf(form);
    std::unique_ptr<win32::FormWindow> window(&win32::FormWindowOf(form));
    for (TControl* control : window->controls)
        control->Handle = nullptr;
    DestroyWindow(handle);
    form.Handle = nullptr;
    if (window->font)
        DeleteObject(window->font);
}

void CaptionChanged(TControl& control) {
    SetWindowTextA(win32::WindowOf(control), control.Caption().c_str());
}

} // namespace peer
