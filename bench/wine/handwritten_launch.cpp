// Baseline of the launch benchmark: dienste.exe's launch job written by hand as directly as
// Win32 allows. Open the service manager, enumerate the Win32 services into one buffer of
// 0x24000 bytes, build the same window (class, frame, place, caption, font, a report list
// with three columns, two buttons), insert one row a service with redrawing off, show it and
// serve it. No form description, no model, no peer: what is left is the job itself.
#include <windows.h>

#include <commctrl.h>

namespace {

constexpr int kListId = 100; // the ids dienste.exe gives its controls, in tab order
constexpr int kDesignDpi = 96;

constexpr char kCaption[] =
    "Dienste - Auflisten der Dienste V.1.0 (Klick in die Liste: Dienst starten/stoppen)";

ENUM_SERVICE_STATUSA services[0x24000 / sizeof(ENUM_SERVICE_STATUSA)];
static_assert(sizeof(services) == 0x24000);

const char* StatusText(DWORD state) {
    switch (state) {
    case SERVICE_STOPPED:
        return "gestoppt";
    case SERVICE_RUNNING:
        return "l\xE4uft";
    default:
        return "unbekannt";
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Position and size at the design resolution.
struct Place {
    int left, top, width, height;
};

HWND CreateControl(DWORD exStyle, const char* windowClass, const char* text, DWORD style,
                   const Place& place, HWND parent, int id, HFONT font, int dpi) {
    const HWND control = CreateWindowExA(
        exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
        MulDiv(place.left, dpi, kDesignDpi), MulDiv(place.top, dpi, kDesignDpi),
        MulDiv(place.width, dpi, kDesignDpi), MulDiv(place.height, dpi, kDesignDpi), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    if (control)
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void FillList(HWND list, DWORD count, int dpi) {
    const struct {
        const char* caption;
        int width;
    } columns[] = {{"Dienst", 300}, {"intern", 163}, {"Status", 60}};
    for (WPARAM i = 0; i < 3; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.cx = MulDiv(columns[i].width, dpi, kDesignDpi);
        column.pszText = const_cast<char*>(columns[i].caption);
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LVM_SETITEMCOUNT, count, 0);
    for (DWORD i = 0; i < count; ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = services[i].lpDisplayName;
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = services[i].lpServiceName;
        SendMessageA(list, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 2;
        item.pszText = const_cast<char*>(StatusText(services[i].ServiceStatus.dwCurrentState));
        SendMessageA(list, LVM_SETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
    // The manager stays open, as dienste.exe keeps it for its start and stop commands.
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return 1;
    DWORD needed = 0, count = 0, resume = 0;
    if (!EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, services, sizeof(services),
                             &needed, &count, &resume))
        return 2;

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, "MAINICON");
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageA(instance, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "DiensteFormular";
    if (!RegisterClassExA(&windowClass))
        return 3;

    // dienste.exe is DPI-aware (its manifest) and lays out at 96 dpi scaled to the screen.
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT outer{0, 0, MulDiv(580, dpi, kDesignDpi), MulDiv(326, dpi, kDesignDpi)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const HWND window = CreateWindowExA(exStyle, windowClass.lpszClassName, kCaption, style, 192,
                                        114, outer.right - outer.left, outer.bottom - outer.top,
                                        nullptr, nullptr, instance, nullptr);
    if (!window)
        return 4;
    LOGFONTA logFont{};
    logFont.lfHeight = MulDiv(-11, dpi, kDesignDpi);
    logFont.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(logFont.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    const HFONT font = CreateFontIndirectA(&logFont);

    const HWND list = CreateControl(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                                    LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER,
                                    {16, 16, 545, 265}, window, kListId, font, dpi);
    if (!list)
        return 5;
    FillList(list, count, dpi);
    if (!CreateControl(0, "BUTTON", "&Speichern in c:\\dienste.txt", BS_PUSHBUTTON,
                       {16, 288, 201, 25}, window, kListId + 1, font, dpi) ||
        !CreateControl(0, "BUTTON", "&Ende", BS_PUSHBUTTON, {440, 288, 121, 25}, window,
                       kListId + 2, font, dpi))
        return 5;

    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetFocus(list);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageA(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DeleteObject(font);
    CloseServiceHandle(manager);
    return 0;
}
