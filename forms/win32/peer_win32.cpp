// The Win32 peer: real windows and common controls behind the model objects.
// Native toolkit types stay in this file; the model only sees opaque handles.
#include "../application.h"
#include "../peer.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Turns a model form and its controls into real Win32 windows and carries traffic both ways: peer
// calls replay model changes as window messages, and FormProc turns notifications into calls on
// the model objects. RunMessageLoop creates the window if needed, then hands messages to Serve,
// which tries the menu key, dialog navigation and ordinary dispatch in that order. Scale and font
// hang on the window in a FormWindow until DestroyFormWindow. Two shared values link distant
// steps: busyCursor answers WM_SETCURSOR, and openingClick tells TrackPopup which click is being
// handled.
constexpr char kFormClass[] = "DiensteFormular";
constexpr int kFirstControlId = 100; // clear of IDOK and IDCANCEL, which dialogs send

HWND WindowOf(const TComponent& component) {
    return static_cast<HWND>(component.Handle);
}

// Layout is written for the form's design resolution and scaled to the screen's.
struct Scaling {
    int screenDpi = 96;
    int designDpi = 96;
    // MulDiv rounds to the nearest whole number: 75 at 120 over 96 is 93.75 and becomes 94. It
    // returns -1 for a zero divisor, so designDpi must never be 0; CreateFormWindow sees to that.
    int operator()(int value) const { return MulDiv(value, screenDpi, designDpi); }
};

// Owned by the window through its user data: CreateFormWindow releases it there, and
// DestroyFormWindow takes it back and frees it.
struct FormWindow {
    Scaling scale;
    HFONT font = nullptr;
};

// Callable only between CreateFormWindow storing the pointer and the window's destruction, since
// the result is dereferenced untested.
FormWindow& FormWindowOf(TForm& form) {
    return *reinterpret_cast<FormWindow*>(GetWindowLongPtrA(WindowOf(form), GWLP_USERDATA));
}

// Null until CreateFormWindow sets the property, so messages sent while the frame is being created
// get default handling.
TForm* FormOf(HWND window) {
    return reinterpret_cast<TForm*>(GetPropA(window, "DiensteForm"));
}

// A null window would match a control that has no handle yet, so callers must pass a real one.
// Only the controls' own windows match; a child inside one, such as a list's header, gives null.
TControl* ControlOf(const TForm& form, HWND window) {
    for (TControl* control : form.Controls())
        if (WindowOf(*control) == window)
            return control;
    return nullptr;
}

HWND MainWindow() {
    const TForm* main = Application->MainForm();
    return main && main->Handle ? WindowOf(*main) : nullptr;
}

void SetColumn(TListView& view, int index, bool insert) {
    const TListColumn& column = *(*view.Columns)[index];
    TForm& form = *view.Parent;
    LVCOLUMNA data{};
    data.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
    data.fmt = LVCFMT_LEFT;
    // The model keeps widths in design units; only the control gets screen pixels. The form's
    // FormWindow must therefore exist before any column is sent.
    data.cx = FormWindowOf(form).scale(column.Width());
    // The structure also serves for reading, hence the non-const pointer; for these two messages
    // the control only reads the text.
    data.pszText = const_cast<char*>(column.Caption().c_str());
    SendMessageA(WindowOf(view), insert ? LVM_INSERTCOLUMNA : LVM_SETCOLUMNA, index,
                 reinterpret_cast<LPARAM>(&data));
}

// Column 0 is the caption and column n is sub-item n - 1, so column 2 reads SubItems()[1]. The row
// must already be in the control.
void SetCell(TListView& view, int row, int column) {
    const TListItem& item = *(*view.Items)[row];
    const std::string& text = column == 0 ? item.Caption() : (*item.SubItems())[column - 1];
    LVITEMA data{};
    data.iSubItem = column;
    data.pszText = const_cast<char*>(text.c_str());
    SendMessageA(WindowOf(view), LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&data));
}

void InsertRow(TListView& view, int row) {
    const TListItem& item = *(*view.Items)[row];
    LVITEMA data{};
    data.mask = LVIF_TEXT;
    data.iItem = row;
    data.pszText = const_cast<char*>(item.Caption().c_str());
    SendMessageA(WindowOf(view), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&data));
    // Inserting creates only the first cell, so the others follow one by one. The bound is
    // inclusive because columns count from 1: three sub-items fill columns 1 to 3.
    for (int column = 1; column <= item.SubItems()->Count(); ++column)
        SetCell(view, row, column);
}

void SelectRow(TListView& view) {
    const TListItem* selected = view.Selected();
    LVITEMA data{};
    data.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    data.state = selected ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    // Index -1 addresses every row, so without a selection this clears both states throughout. The
    // control answers with LVN_ITEMCHANGED while the message is still being sent, which leads back
    // into the model through OnNotify.
    SendMessageA(WindowOf(view), LVM_SETITEMSTATE, selected ? selected->Index() : -1,
                 reinterpret_cast<LPARAM>(&data));
}

// Creates the control's window and replays the model's whole state into it.
void CreateControlWindow(TForm& form, TControl& control, int id) {
    const FormWindow& window = FormWindowOf(form);
    const Scaling& scale = window.scale;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND handle = nullptr;
    if (auto* view = dynamic_cast<TListView*>(&control)) {
        // Single selection, headers that cannot be clicked, labels not editable.
        DWORD style =
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER;
        if (!view->ReadOnly)
            style |= LVS_EDITLABELS;
        handle = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", style, scale(control.Left),
                                 scale(control.Top), scale(control.Width), scale(control.Height),
                                 WindowOf(form), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 instance, nullptr);
        // Set before the replay below, because SetColumn, InsertRow and SelectRow find the window
        // through the model.
        control.Handle = handle;
        SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), FALSE);
        for (int i = 0; i < view->Columns->Count(); ++i)
            SetColumn(*view, i, true);
        // The window is not shown yet: painting row by row while they are replayed would
        // only cost time.
        SendMessageA(handle, WM_SETREDRAW, FALSE, 0);
        // Only reserves room for that many rows; it adds none.
        SendMessageA(handle, LVM_SETITEMCOUNT, view->Items->Count(), 0);
        for (int i = 0; i < view->Items->Count(); ++i)
            InsertRow(*view, i);
        SendMessageA(handle, WM_SETREDRAW, TRUE, 0);
        // Last, since the row to select must exist first.
        if (view->Selected())
            SelectRow(*view);
        return;
    }
    // Whatever is not a list becomes a push button. For a child window the menu argument carries
    // its id.
    handle = CreateWindowExA(
        0, "BUTTON", control.Caption().c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
        scale(control.Left), scale(control.Top), scale(control.Width), scale(control.Height),
        WindowOf(form), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    control.Handle = handle;
    SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), FALSE);
}

// The click that opened a popup menu from the list, while its handler runs.
struct OpeningClick {
    DWORD time;
    POINT point;
};
// Filled only around MouseClick in OnNotify. A menu opened by key finds it empty and so gets no
// double-click guard.
std::optional<OpeningClick> openingClick;

bool busyCursor = false;

// Where a menu asked for by key belongs: just below the selected row's first cell, or at the
// list's top-left corner.
TPoint KeyboardMenuPoint(const TListView& view) {
    const HWND list = WindowOf(view);
    RECT where{};
    GetWindowRect(list, &where);
    POINT point{where.left, where.top};
    if (const TListItem* selected = view.Selected()) {
        // Scrolls first, or a row outside the visible part would put the menu outside the list.
        SendMessageA(list, LVM_ENSUREVISIBLE, selected->Index(), FALSE);
        RECT cell{};
        // The message reads from this field which part of the row is wanted, then overwrites the
        // whole rectangle with the answer in client coordinates.
        cell.left = LVIR_LABEL;
        if (SendMessageA(list, LVM_GETITEMRECT, selected->Index(),
                         reinterpret_cast<LPARAM>(&cell))) {
            point = {cell.left, cell.bottom};
            ClientToScreen(list, &point);
        }
    }
    return {point.x, point.y};
}

// F10 arrives as WM_SYSKEYDOWN even without Alt, so both messages count. A negative key state
// means held down: Shift must be held and Alt must not.
bool IsContextMenuKey(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    return message.wParam == VK_APPS ||
           (message.wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_MENU) >= 0);
}

void OnNotify(TForm& form, const NMHDR& header) {
    auto* view = dynamic_cast<TListView*>(ControlOf(form, header.hwndFrom));
    if (!view)
        return;
    switch (header.code) {
    case NM_CLICK:
    case NM_RCLICK: {
        // For these two codes the header is the first member of the larger structure, so the cast
        // reaches the rest of it.
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
        POINT point = click.ptAction;
        ClientToScreen(header.hwndFrom, &point);
        // Stored in screen coordinates with the message's own time, the same terms in which the
        // menu's messages are later compared. It must be in place before MouseClick, which may
        // open the menu and return only after it closes.
        openingClick = OpeningClick{static_cast<DWORD>(GetMessageTime()), point};
        view->MouseClick(header.code == NM_CLICK ? TMouseButton::mbLeft : TMouseButton::mbRight,
                         {point.x, point.y});
        openingClick.reset();
        break;
    }
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Text changes are reported by this code too and say nothing about the selection.
        if (!(change.uChanged & LVIF_STATE))
            break;
        const bool nowSelected = change.uNewState & LVIS_SELECTED;
        const bool wasSelected = change.uOldState & LVIS_SELECTED;
        const TListItem* current = view->Selected();
        // A deselection counts only for the row the model holds, or for -1, meaning all rows.
        // Going from row 2 to row 5, "2 off" gives -1 and "5 on" gives 5; were "2 off" to come
        // last, it would be ignored, as the current row is then 5.
        if (nowSelected)
            view->SelectionChangedTo(change.iItem);
        else if (wasSelected &&
                 (change.iItem == -1 || (current && current->Index() == change.iItem)))
            view->SelectionChangedTo(-1);
        break;
    }
    default:
        break;
    }
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TForm* form = FormOf(window);
    if (form) {
        switch (message) {
        case WM_COMMAND:
            // Menus and dialog keys can send WM_COMMAND with no window in lParam; those are
            // swallowed here.
            if (HIWORD(wParam) == BN_CLICKED && lParam)
                if (auto* button =
                        dynamic_cast<TButton*>(ControlOf(*form, reinterpret_cast<HWND>(lParam))))
                    button->Click();
            return 0;
        case WM_NOTIFY:
            OnNotify(*form, *reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_SETCURSOR:
            // Asked by every control under the pointer first, so this covers them all.
            if (busyCursor) {
                SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
                // TRUE ends the search for a cursor, so the control below does not set its own.
                return TRUE;
            }
            break;
        case WM_CLOSE:
            // Closing the main window ends the program, like the end button; the
            // application destroys the window afterwards.
            if (form == Application->MainForm())
                Application->Terminate();
            else
                ShowWindow(window, SW_HIDE);
            // Default handling would destroy the window here, before DestroyFormWindow has taken
            // back its state.
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterFormClass(HINSTANCE instance) {
    static bool registered = false;
    if (registered)
        return;
    // Must come before any list is created, since it registers the list view's class.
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
    // The system expects a colour index plus one in place of a brush, which keeps index 0 distinct
    // from no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFormClass;
    if (!RegisterClassExA(&windowClass))
        throw Exception("Fensterklasse kann nicht angemeldet werden");
    // Set only after success, so a failed registration is tried again at the next form.
    registered = true;
}

// Creates the form's window and its controls from the model.
void CreateFormWindow(TForm& form) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterFormClass(instance);

    // Held here until the window has it, so a failed creation frees it.
    auto window = std::make_unique<FormWindow>();
    const HDC screen = GetDC(nullptr);
    window->scale.screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    window->scale.designDpi = form.PixelsPerInch > 0 ? form.PixelsPerInch : 96;
    const Scaling scale = window->scale;

    // A fixed dialog frame: no sizing border, no minimise or maximise box.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle =
        form.DialogFrame ? WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT : WS_EX_CONTROLPARENT;
    // The layout gives the client area; the frame is added around it. At 120 over 96 a width of
    // 400 becomes 500 plus borders. The rectangle's left and top turn negative, so sizes are taken
    // as differences.
    RECT outer{0, 0, scale(form.ClientWidth), scale(form.ClientHeight)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const HWND handle = CreateWindowExA(
        exStyle, kFormClass, form.Caption().c_str(), style, form.Left, form.Top,
        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (!handle)
        throw Exception("Fenster kann nicht angelegt werden");
    // Both links must stand before the controls are created: their columns need the scale, and
    // their notifications need the form.
    SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    SetPropA(handle, "DiensteForm", &form);
    form.Handle = handle;
    form.Width = outer.right - outer.left;
    form.Height = outer.bottom - outer.top;

    LOGFONTA font{};
    // The sign survives scaling and matters to the font mapper: negative asks for character
    // height, positive for cell height. -11 at 120 over 96 becomes -14.
    font.lfHeight = scale(form.FontHeight);
    font.lfCharSet = DEFAULT_CHARSET;
    // Cuts longer names so that the terminating zero still fits.
    lstrcpynA(font.lfFaceName, form.FontName.c_str(), LF_FACESIZE);
    window->font = CreateFontIndirectA(&font);
    window.release();

    int id = kFirstControlId;
    // Ids run from 100 in the order of Controls(), and this order of creation is also the Tab
    // order.
    for (TControl* control : form.Controls())
        CreateControlWindow(form, *control, id++);
}

// Includes the mouse on the frame, so the title bar and its close box are covered too.
bool IsUserInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// The context-menu key and Shift+F10 in a list open its menu, whichever way the platform
// would turn them into WM_CONTEXTMENU (a right click must not).
bool ServeContextMenuKey(const MSG& message) {
    if (!IsContextMenuKey(message))
        return false;
    TForm* form = Application->MainForm();
    auto* view = form ? dynamic_cast<TListView*>(ControlOf(*form, message.hwnd)) : nullptr;
    if (!view)
        return false;
    view->ContextMenuKey(KeyboardMenuPoint(*view));
    return true;
}

// The menu key goes first because IsDialogMessageA would deliver it to the list. When that call
// returns true it has already dispatched the message, which must not be dispatched again.
void Serve(const MSG& message) {
    if (ServeContextMenuKey(message))
        return;
    const HWND main = MainWindow();
    if (main && IsDialogMessageA(main, const_cast<MSG*>(&message)))
        return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

// A menu opened by a click lies under the pointer, its first item at the click point: the
// second click of a habitual double click would choose that item. While the menu is open, a
// button press within the system's double-click time and rectangle of the opening click is
// dropped, with its release. Keys and later clicks choose as always.
class DoubleClickGuard {
public:
    explicit DoubleClickGuard(const std::optional<OpeningClick>& click) {
        if (!click)
            return;
        // A hook procedure receives no context of its own, so Filter finds the guard through this
        // static pointer.
        active_ = this;
        click_ = *click;
        // The menu runs its own message loop, which Serve never sees; this hook does, for this
        // thread only. If it cannot be set, the menu works unfiltered.
        hook_ = SetWindowsHookExA(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
    }
    ~DoubleClickGuard() {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        if (active_ == this)
            active_ = nullptr;
    }
    // A copy would remove the same hook twice.
    DoubleClickGuard(const DoubleClickGuard&) = delete;
    DoubleClickGuard& operator=(const DoubleClickGuard&) = delete;

private:
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
        if (code == MSGF_MENU && active_ && active_->Drops(*reinterpret_cast<MSG*>(lParam)))
            return TRUE;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    bool Drops(const MSG& message) {
        switch (message.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            // Each press decides afresh, so a later, genuine click gets its release through.
            dropRelease_ = IsSecondClick(message);
            return dropRelease_;
        case WM_LBUTTONUP:
        case WM_NCLBUTTONUP:
            // Reads and clears the mark in one step: one dropped press takes exactly one release
            // with it.
            return std::exchange(dropRelease_, false);
        default:
            return false;
        }
    }

    bool IsSecondClick(const MSG& message) const {
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
        // 0x10 is 32. The distance limits are inclusive and apply to either side of the click.
        return message.time - click_.time <= GetDoubleClickTime() &&
               std::abs(message.pt.x - click_.point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
               std::abs(message.pt.y - click_.point.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    }

    static inline DoubleClickGuard* active_ = nullptr;
    OpeningClick click_{};
    HHOOK hook_ = nullptr;
    bool dropRelease_ = false;
};

} // namespace

namespace peer {

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // Owned by the main window, which is disabled while the box is open; before it exists,
    // the box disables every window of the program.
    const HWND owner = MainWindow();
    return MessageBoxA(owner, text.c_str(), caption.c_str(), flags | (owner ? 0 : MB_TASKMODAL));
}

// The program's file name without folder and extension: C:\tools\dienste.exe gives "dienste".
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
    const HRSRC resource = FindResourceA(nullptr, name.c_str(), MAKEINTRESOURCEA(10));
    // Each step passes a null on, so the single test below covers a missing resource and a failed
    // load alike.
    const HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        throw Exception("Fensterbeschreibung " + name + " fehlt");
    // The length is explicit because the data may contain zero bytes and need not end in one.
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, resource));
}

void RunMessageLoop(TApplication& application) {
    TForm& form = *application.MainForm();
    if (!form.Handle)
        CreateFormWindow(form);
    const HWND window = WindowOf(form);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    const auto controls = form.Controls();
    if (!controls.empty())
        SetFocus(WindowOf(*controls.front()));
    MSG message;
    // Tested only between messages, while GetMessageA blocks; after Terminate something must
    // arrive for the loop to notice, which WakeMessageLoop provides.
    while (!application.Terminated()) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 a failure; in neither case is there a message to serve.
        if (got == 0 || got == -1)
            break;
        Serve(message);
    }
    ShowWindow(window, SW_HIDE);
}

void WakeMessageLoop() {
    // Goes to the calling thread's own queue, so it wakes the loop only when called on the loop's
    // thread.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void ShowBusyCursor(bool busy) {
    busyCursor = busy;
    // Set at once, because WM_SETCURSOR would not come until the mouse moves.
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(busy ? IDC_WAIT : IDC_ARROW)));
}

void Pause(unsigned milliseconds) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        // Wakes for new messages or when the rest of the time is up. The loop condition keeps the
        // remainder above zero; a pause of 0 returns without serving anything.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_ALLINPUT);
        MSG message;
        // The queue is emptied completely, since messages already seen but left there would not
        // end the next wait.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Put back, a quit would end every later pause at once and the wait would spin;
            // the loop ends after the command instead.
            if (message.message == WM_QUIT) {
                Application->Terminate();
                continue;
            }
            // A command is running: clicks and keys meanwhile must not start another.
            if (IsUserInput(message.message))
                continue;
            Serve(message);
        }
    }
}

unsigned long long TickCount() {
    return GetTickCount64();
}

void DestroyFormWindow(TForm& form) {
    const HWND window = WindowOf(form);
    // Taken while the window still exists, as its user data goes with it.
    std::unique_ptr<FormWindow> state(&FormWindowOf(form));
    for (TControl* control : form.Controls())
        control->Handle = nullptr;
    // From here FormProc finds no form, so the messages of destruction no longer reach the model.
    RemovePropA(window, "DiensteForm");
    DestroyWindow(window);
    form.Handle = nullptr;
    // Only after the windows that used the font are gone.
    if (state->font)
        DeleteObject(state->font);
}

void CaptionChanged(TControl& control) {
    SetWindowTextA(WindowOf(control), control.Caption().c_str());
}

void ListColumnAdded(TListView& view, int index) {
    SetColumn(view, index, true);
}

void ListColumnChanged(TListView& view, int index) {
    SetColumn(view, index, false);
}

void ListRowAdded(TListView& view, int row) {
    InsertRow(view, row);
}

void ListCellChanged(TListView& view, int row, int column) {
    SetCell(view, row, column);
}

void ListCleared(TListView& view) {
    SendMessageA(WindowOf(view), LVM_DELETEALLITEMS, 0, 0);
}

void ListSelectionChanged(TListView& view) {
    SelectRow(view);
}

int TrackPopup(TPopupMenu& menu, int x, int y) {
    const HMENU popup = CreatePopupMenu();
    // Command ids are index + 1 because TrackPopupMenu returns 0 when nothing is chosen.
    // Separators keep their place in the count: the third entry returns 3 and yields index 2,
    // while a dismissed menu yields -1.
    for (size_t i = 0; i < menu.Items.size(); ++i) {
        const TMenuItem& item = *menu.Items[i];
        if (item.IsLine())
            AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(popup, MF_STRING | (item.Enabled ? MF_ENABLED : MF_GRAYED), i + 1,
                        item.Caption.c_str());
    }
    const HWND owner = MainWindow();
    if (owner)
        SetForegroundWindow(owner);
    // Must be set up before the menu opens and live until it closes.
    DoubleClickGuard guard(openingClick);
    const int chosen = TrackPopupMenu(
        popup, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_NONOTIFY, x, y,
        0, owner, nullptr);
    DestroyMenu(popup);
    return chosen - 1;
}

} // namespace peer
