// The probe's commands that read the program's windows and act on them as another process
// can: the main window, its controls and list, message boxes, popup menus, and the ways
// other programs ask a window to close.
#include "failure.h"
#include "hex_text.h"
#include "probe_command.h"
#include "window_reading.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kTitlePrefix[] = "Dienste - ";

HWND require_list(HWND main) {
    HWND list = list_of(main);
    if (!list)
        fail("main window has no SysListView32");
    return list;
}

void print_window(HWND main) {
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    RECT outer = {}, client = {};
    GetWindowRect(main, &outer);
    GetClientRect(main, &client);
    POINT origin = {0, 0};
    ClientToScreen(main, &origin);
    std::printf("WINDOW %p %lu %s\n", static_cast<void*>(main), pid,
                hex(window_text(main)).c_str());
    std::printf("OUTER %ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom);
    std::printf("CLIENT %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    std::printf("STYLE %lx %lx\n", static_cast<unsigned long>(GetWindowLongPtrA(main, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongPtrA(main, GWL_EXSTYLE)));
    std::printf("ENABLED %d\n", IsWindowEnabled(main) ? 1 : 0);
}

void cmd_window(Args a) {
    DWORD timeout = number(a[0]);
    HWND main = nullptr;
    // Keys go to the active window: wait until the new window is it.
    if (!poll(timeout, [&] {
            main = find_main(true);
            return main && GetForegroundWindow() == main;
        }))
        fail(std::string(main ? "window titled \"Dienste - ...\" not active"
                              : "no visible window titled \"Dienste - ...\"") +
             " within " + std::to_string(timeout) + " ms; the foreground window is " +
             described(GetForegroundWindow(), main));
    print_window(main);
}

// Waits for the main window to show, then up to SETTLE_MS for it to become the foreground
// window, and says which window holds the foreground: Windows may leave a window started from
// a background process behind the one in front, for the driver to activate.
void cmd_shown(Args a) {
    const DWORD timeout = number(a[0]), settle = number(a[1]);
    HWND main = nullptr;
    if (!poll(timeout, [&] { return (main = find_main(true)) != nullptr; }))
        fail("no visible window titled \"Dienste - ...\" within " + std::to_string(timeout) +
             " ms; the foreground window is " + described(GetForegroundWindow(), nullptr));
    poll(settle, [&] { return GetForegroundWindow() == main; });
    print_window(main);
    print_foreground(main);
}

void cmd_frame(Args) {
    print_window(require_main());
}

void cmd_window_gone(Args a) {
    DWORD timeout = number(a[0]);
    if (!poll(timeout, [] { return find_main(true) == nullptr; }))
        fail("window titled \"Dienste - ...\" still visible after " + std::to_string(timeout) +
             " ms");
    std::printf("GONE\n");
}

// Child controls: class, text and their rectangle in the main window's client area.
void cmd_controls(Args) {
    HWND main = require_main();
    for (HWND hwnd : children(main)) {
        RECT r = {};
        GetWindowRect(hwnd, &r);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        std::printf("CONTROL %s %s %ld %ld %ld %ld %d\n", hex(class_name(hwnd)).c_str(),
                    hex(window_text(hwnd)).c_str(), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, IsWindowVisible(hwnd) ? 1 : 0);
    }
}

void cmd_rows(Args) {
    HWND list = require_list(require_main());
    RemoteBuffer mem(list);
    RECT client = {};
    GetClientRect(list, &client);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&client), 2);
    std::printf("LIST %ld %ld %ld %ld\n", client.left, client.top, client.right, client.bottom);
    // Rows are visible between the header's bottom and the list's client bottom.
    RECT header = {};
    HWND header_hwnd = reinterpret_cast<HWND>(send(list, LVM_GETHEADER, 0, 0));
    if (header_hwnd && IsWindowVisible(header_hwnd))
        GetWindowRect(header_hwnd, &header);
    std::printf("HEADER %ld\n", header_hwnd ? header.bottom : client.top);
    // The vertical scroll bar sits right of the client area: centres of its two arrows, and
    // the thumb's top and bottom on the screen (-1 when the system does not say).
    if (GetWindowLongPtrA(list, GWL_STYLE) & WS_VSCROLL) {
        const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYVSCROLL);
        SCROLLBARINFO bar = {};
        bar.cbSize = sizeof bar;
        LONG thumb_top = -1, thumb_bottom = -1;
        if (GetScrollBarInfo(list, OBJID_VSCROLL, &bar) && bar.xyThumbBottom > bar.xyThumbTop) {
            thumb_top = bar.rcScrollBar.top + bar.xyThumbTop;
            thumb_bottom = bar.rcScrollBar.top + bar.xyThumbBottom - 1;
        }
        std::printf("VSCROLL %ld %ld %ld %ld %ld\n", client.right + cx / 2, client.top + cy / 2,
                    client.bottom - cy / 2 - 1, thumb_top, thumb_bottom);
    }
    std::printf("LISTSTYLE %lx %lx\n",
                static_cast<unsigned long>(GetWindowLongPtrA(list, GWL_STYLE)),
                static_cast<unsigned long>(send(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)));
    for (int column = 0;; ++column) {
        char text[256] = {};
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = mem.remote(RemoteBuffer::kHeader);
        col.cchTextMax = sizeof text - 1;
        mem.write(0, &col, sizeof col);
        if (!send(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column),
                  reinterpret_cast<LPARAM>(mem.remote())))
            break;
        mem.read(0, &col, sizeof col);
        mem.read(RemoteBuffer::kHeader, text, sizeof text - 1);
        std::printf("COLUMN %d %s %d\n", column, hex(text).c_str(), col.cx);
    }
    int count = static_cast<int>(send(list, LVM_GETITEMCOUNT, 0, 0));
    std::printf("COUNT %d\n", count);
    std::printf("SEL %d\n", selected_row(list));
    for (int row = 0; row < count; ++row) {
        RECT label = item_label_rect(list, mem, row);
        std::printf(
            "ROW %d %s %s %s %ld %ld %ld %ld\n", row, hex(item_text(list, mem, row, 0)).c_str(),
            hex(item_text(list, mem, row, 1)).c_str(), hex(item_text(list, mem, row, 2)).c_str(),
            label.left, label.top, label.right, label.bottom);
    }
}

void cmd_sel(Args) {
    std::printf("SEL %d\n", selected_row(require_list(require_main())));
}

void cmd_wait_sel(Args a) {
    int want = std::atoi(a[0]);
    DWORD timeout = number(a[1]);
    HWND list = require_list(require_main());
    int seen = -2;
    if (!poll(timeout, [&] { return (seen = selected_row(list)) == want; }))
        fail("selected row is " + std::to_string(seen) + ", not " + std::to_string(want));
    std::printf("SEL %d\n", seen);
}

void print_box(HWND box) {
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    HWND text = GetDlgItem(box, 0xFFFF);
    int buttons = 0;
    for (HWND child : children(box))
        if (class_name(child) == "Button" && IsWindowVisible(child))
            ++buttons;
    HWND main = find_main(false);
    std::printf("BOX %p %lu %s %s %d %p\n", static_cast<void*>(box), pid,
                hex(window_text(box)).c_str(), hex(text ? window_text(text) : "").c_str(), buttons,
                static_cast<void*>(GetWindow(box, GW_OWNER)));
    std::printf("MAIN %d %d %p\n", main && IsWindowVisible(main) ? 1 : 0,
                main && IsWindowEnabled(main) ? 1 : 0, static_cast<void*>(main));
}

// Waits for a message box; with a service name also reports that service's state at the
// moment the box was seen.
void box_common(DWORD timeout, const char* service) {
    std::vector<HWND> boxes;
    if (!poll(timeout, [&] { return !(boxes = visible_of_class("#32770")).empty(); }))
        fail("no message box within " + std::to_string(timeout) + " ms");
    DWORD state = service ? service_state(service) : 0;
    for (HWND box : boxes)
        print_box(box);
    if (service)
        std::printf("STATE %s %lu\n", service, state);
}

void cmd_box(Args a) {
    box_common(number(a[0]), nullptr);
}
void cmd_box_state(Args a) {
    box_common(number(a[0]), a[1]);
}

void cmd_boxes(Args) {
    std::vector<HWND> boxes = visible_of_class("#32770");
    std::printf("BOXES %zu\n", boxes.size());
    for (HWND box : boxes)
        print_box(box);
}

void cmd_ok(Args a) {
    DWORD timeout = number(a[0]);
    std::vector<HWND> boxes = visible_of_class("#32770");
    if (boxes.size() != 1)
        fail("expected one message box, found " + std::to_string(boxes.size()));
    HWND button = GetDlgItem(boxes[0], IDOK);
    if (!button)
        fail("message box has no OK button");
    // Posted: a sent click would wait for the box's owner to return from its handler.
    PostMessageA(button, BM_CLICK, 0, 0);
    if (!poll(timeout, [&] { return !IsWindow(boxes[0]) || !IsWindowVisible(boxes[0]); }))
        fail("message box still open after OK");
    std::printf("OK\n");
}

void cmd_menu(Args a) {
    const bool want_open = std::strcmp(a[0], "open") == 0;
    if (!want_open && std::strcmp(a[0], "closed") != 0)
        fail("menu takes open|closed");
    DWORD timeout = number(a[1]);
    bool open = false;
    if (!poll(timeout, [&] { return (open = !visible_of_class("#32768").empty()) == want_open; }))
        fail(std::string("popup menu not ") + a[0] + " within " + std::to_string(timeout) + " ms");
    std::printf("MENU %d\n", open ? 1 : 0);
}

void cmd_menus(Args) {
    for (HWND menu : visible_of_class("#32768")) {
        RECT r = {};
        GetWindowRect(menu, &r);
        std::printf("MENUWINDOW %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    }
    std::printf("MENU %d\n", visible_of_class("#32768").empty() ? 0 : 1);
}

void cmd_responsive(Args a) {
    HWND main = require_main();
    DWORD_PTR result = 0;
    ULONGLONG start = GetTickCount64();
    if (!SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, number(a[0]), &result))
        fail("main window did not answer WM_NULL within " + std::string(a[0]) + " ms");
    std::printf("RESPONSIVE %llu\n", GetTickCount64() - start);
}

// A logoff's question to the window, sent with the system's limit: whether and how soon the
// window's thread answered is the observation. WM_ENDSESSION does not follow: nothing ends.
void cmd_query_end_session(Args a) {
    HWND main = require_main();
    DWORD_PTR result = 0;
    const ULONGLONG start = GetTickCount64();
    SetLastError(0);
    const bool answered = SendMessageTimeoutA(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                              SMTO_ABORTIFHUNG, number(a[0]), &result) != 0;
    std::printf("QUERYENDSESSION %d %llu %llu\n", answered ? 1 : 0,
                static_cast<unsigned long long>(result), GetTickCount64() - start);
}

// The centre of the caption's close box, found by asking the window itself.
void cmd_closebox(Args) {
    HWND main = require_main();
    RECT r = {};
    GetWindowRect(main, &r);
    for (LONG y = r.top; y < r.top + 40; ++y) {
        LONG first = -1, last = -1;
        for (LONG x = r.right - 1; x > r.right - 80; --x) {
            LRESULT hit = send(main, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                if (last < 0)
                    last = x;
                first = x;
            } else if (last >= 0)
                break;
        }
        if (last >= 0) {
            LONG top = y, bottom = y;
            while (bottom < r.top + 40 &&
                   send(main, WM_NCHITTEST, 0, MAKELPARAM((first + last) / 2, bottom + 1)) ==
                       HTCLOSE)
                ++bottom;
            std::printf("CLOSEBOX %ld %ld\n", (first + last) / 2, (top + bottom) / 2);
            return;
        }
    }
    fail("no close box in the caption");
}

// WM_CLOSE sent from another process and waited for, as a task manager's "End task" asks a
// window to close: whether and how soon the window's thread answered is the observation,
// so a window that does not answer is reported, not a failure.
void cmd_send_close(Args a) {
    HWND main = require_main();
    DWORD_PTR result = 0;
    const ULONGLONG start = GetTickCount64();
    SetLastError(0);
    const bool answered =
        SendMessageTimeoutA(main, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, number(a[0]), &result) != 0;
    const DWORD error = GetLastError();
    std::printf("SENTCLOSE %d %llu %lu %llu\n", answered ? 1 : 0,
                static_cast<unsigned long long>(result), answered ? 0 : error,
                GetTickCount64() - start);
}

void post_to_main(UINT message, WPARAM wparam) {
    HWND main = require_main();
    if (!PostMessageA(main, message, wparam, 0))
        fail(error_text("PostMessageA"));
    std::printf("POSTED %x %llx\n", message, static_cast<unsigned long long>(wparam));
}

void cmd_post_close(Args) {
    post_to_main(WM_CLOSE, 0);
}

void cmd_post_sysclose(Args) {
    post_to_main(WM_SYSCOMMAND, SC_CLOSE);
}

// A quit request to the thread behind the main window, as another program may post it.
void cmd_post_quit(Args) {
    const DWORD thread = GetWindowThreadProcessId(require_main(), nullptr);
    if (!PostThreadMessageA(thread, WM_QUIT, 0, 0))
        fail(error_text("PostThreadMessageA"));
    std::printf("POSTED %x 0\n", WM_QUIT);
}

// Clicks the main window's button of that caption by a BM_CLICK sent to it, as a screen
// reader's invoke does; the message returns once the click's handler has returned, or was
// dropped. INVOKED with the milliseconds it took.
void cmd_invoke(Args a) {
    const std::string caption = a[0];
    HWND button = nullptr;
    for (HWND child : children(require_main()))
        if (class_name(child) == "Button" && window_text(child) == caption)
            button = child;
    if (!button)
        fail("no button " + caption);
    const ULONGLONG start = GetTickCount64();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, number(a[1]), &result))
        fail(error_text("SendMessageTimeoutA(BM_CLICK)"));
    std::printf("INVOKED %llu\n", GetTickCount64() - start);
}

// Everything a person would see, for the log of a failing case.
void cmd_view(Args) {
    for (HWND hwnd : top_windows()) {
        if (!IsWindowVisible(hwnd))
            continue;
        RECT r = {};
        GetWindowRect(hwnd, &r);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        std::printf("TOPLEVEL %p %lu %s %s %ld %ld %ld %ld %d\n", static_cast<void*>(hwnd), pid,
                    hex(class_name(hwnd)).c_str(), hex(window_text(hwnd)).c_str(), r.left, r.top,
                    r.right, r.bottom, IsWindowEnabled(hwnd) ? 1 : 0);
    }
    cmd_boxes(nullptr);
    cmd_menus(nullptr);
    if (HWND main = find_main(true)) {
        print_window(main);
        cmd_controls(nullptr);
        cmd_rows(nullptr);
    }
}

const Command kCommands[] = {
    {"window", 1, cmd_window, "TIMEOUT_MS  wait for the main window, print title and frame"},
    {"shown", 2, cmd_shown,
     "TIMEOUT_MS SETTLE_MS  wait for the main window to show, name the foreground window"},
    {"frame", 0, cmd_frame, "title and frame of the main window, active or not"},
    {"window-gone", 1, cmd_window_gone, "TIMEOUT_MS  wait until no main window is visible"},
    {"controls", 0, cmd_controls, "child controls of the main window"},
    {"rows", 0, cmd_rows, "columns, rows (three cells) and label rectangles of the list"},
    {"sel", 0, cmd_sel, "selected row (-1: none)"},
    {"wait-sel", 2, cmd_wait_sel, "ROW TIMEOUT_MS  wait until ROW is the selected row"},
    {"box", 1, cmd_box, "TIMEOUT_MS  wait for a message box, print caption and text"},
    {"box-state", 2, cmd_box_state, "TIMEOUT_MS SERVICE  as box, with SERVICE's state then"},
    {"boxes", 0, cmd_boxes, "message boxes open now"},
    {"ok", 1, cmd_ok, "TIMEOUT_MS  press OK on the open message box, wait until it closed"},
    {"menu", 2, cmd_menu, "open|closed TIMEOUT_MS  wait for a popup menu to be open/closed"},
    {"menus", 0, cmd_menus, "popup menus open now"},
    {"invoke", 2, cmd_invoke, "CAPTION TIMEOUT_MS  click the main window's button by BM_CLICK"},
    {"responsive", 1, cmd_responsive, "TIMEOUT_MS  main window answers a sent message"},
    {"closebox", 0, cmd_closebox, "screen point of the close box"},
    {"query-end-session", 1, cmd_query_end_session,
     "TIMEOUT_MS  send WM_QUERYENDSESSION (logoff) to the main window, say when it answered"},
    {"send-close", 1, cmd_send_close,
     "TIMEOUT_MS  send WM_CLOSE to the main window and wait, as \"End task\" does"},
    {"post-close", 0, cmd_post_close, "post WM_CLOSE to the main window"},
    {"post-sysclose", 0, cmd_post_sysclose, "post WM_SYSCOMMAND SC_CLOSE to the main window"},
    {"post-quit", 0, cmd_post_quit, "post WM_QUIT to the main window's thread"},
    {"view", 0, cmd_view, "dump of all visible windows, boxes, menus and the list"},
};

} // namespace

HWND find_main(bool visible_only) {
    return find_titled(kTitlePrefix, visible_only);
}

HWND require_main() {
    HWND hwnd = find_main(true);
    if (!hwnd)
        fail("no visible window titled \"Dienste - ...\"");
    return hwnd;
}

std::span<const Command> window_commands() {
    return kCommands;
}
