// A form's window: its class, its creation from the model, and the dispatch of its messages to
// the objects behind them. Buttons live here too: a push button is only a window and a click.
#include "../peer.h"
#include "win32_peer.h"

#include <memory>

namespace win32 {
namespace {

constexpr char kFormClass[] = "DiensteFormular";

HWND CreateButtonWindow(TButton& button, const FormWindow& window, int id) {
    const Scaling& scale = window.scale;
    return CreateWindowExA(
        0, "BUTTON", button.Caption().c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
        scale(button.Left), scale(button.Top), scale(button.Width), scale(button.Height),
        WindowOf(*window.form), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        GetModuleHandleA(nullptr), nullptr);
}

// Creates the control's window, which replays the model's whole state into it.
void CreateControlWindow(TControl& control, const FormWindow& window, int id) {
    HWND handle = nullptr;
    if (auto* view = dynamic_cast<TListView*>(&control))
        handle = CreateListViewWindow(*view, window, id);
    else if (auto* button = dynamic_cast<TButton*>(&control))
        handle = CreateButtonWindow(*button, window, id);
    if (!handle)
        throw Win32Error("Steuerelement " + control.Name() + " kann nicht angelegt werden");
    control.Handle = handle;
    SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), FALSE);
}

LRESULT CALLBACK FormProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(handle, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* window = reinterpret_cast<FormWindow*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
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
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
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
    const HDC screen = GetDC(nullptr);
    window->scale.screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    window->scale.designDpi = form.PixelsPerInch > 0 ? form.PixelsPerInch : 96;
    const Scaling scale = window->scale;

    // A fixed dialog frame: no sizing border, no minimise or maximise box.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle =
        form.DialogFrame ? WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT : WS_EX_CONTROLPARENT;
    RECT outer{0, 0, scale(form.ClientWidth), scale(form.ClientHeight)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const HWND handle =
        CreateWindowExA(exStyle, kFormClass, form.Caption().c_str(), style, form.Left, form.Top,
                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                        instance, window.get());
    if (!handle)
        throw Win32Error("Fenster " + form.Name() + " kann nicht angelegt werden");
    FormWindow& created = *window.release();
    form.Handle = handle;
    form.Width = outer.right - outer.left;
    form.Height = outer.bottom - outer.top;

    LOGFONTA font{};
    font.lfHeight = scale(form.FontHeight);
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, form.FontName.c_str(), LF_FACESIZE);
    created.font = CreateFontIndirectA(&font);

    created.controls = form.Controls();
    for (size_t i = 0; i < created.controls.size(); ++i)
        CreateControlWindow(*created.controls[i], created, kFirstControlId + static_cast<int>(i));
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
