// Reads the program under test from outside, in the same Wine prefix, and handles the
// prefix's services for the end-to-end harness (run_e2e.py).
//
// Usage: e2e_probe COMMAND [ARGS...] [COMMAND [ARGS...]]...
// Commands run in order; the first failing one ends the run with exit code 1.
// Output is one record per line: a tag, then fields separated by single spaces.
// Texts are printed as lowercase hex of their Windows-1252 bytes ("-" when empty) so
// that the harness compares bytes, not whatever a console makes of them.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The pause between two checks in poll, so a change is noticed up to about this much late.
constexpr DWORD kPollMs = 20;
// The limit for one message in send(): a window that hangs makes the command fail instead of
// blocking the probe.
constexpr UINT kSendTimeoutMs = 5000;
constexpr char kTitlePrefix[] = "Dienste - ";

// Thrown by fail() and caught in main, which prints the text in a FAIL record and ends the run. It
// does not derive from std::exception, so a handler for that type would miss it.
struct Failure {
    std::string what;
};

[[noreturn]] void fail(const std::string& what) {
    throw Failure{what};
}

std::string hex(std::string_view bytes) {
    if (bytes.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: a byte from 0x80 up held in a signed char is negative,
    // and c >> 4 would index before the start of digits. 0xE4 gives digits[14] and digits[4],
    // "e4".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The inverse of hex, though it also takes uppercase digits. An empty argument gives an empty
// string just as "-" does, because the loop does not run.
std::string unhex(std::string_view text) {
    if (text == "-")
        return {};
    if (text.size() % 2 != 0)
        fail("odd hex length");
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // fail() does not return, so the lambda needs no value for this path.
        fail(std::string("bad hex digit ") + c);
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2)
        out += static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    return out;
}

unsigned long number(const char* text) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    // Both tests are needed: end stays at text when there is no digit at all, and *end is not the
    // terminator when something follows the number, as the 'm' in "50ms".
    if (end == text || *end != '\0')
        fail(std::string("not a number: ") + text);
    return value;
}

// Polls `ready` until it holds or `timeout_ms` passed; the harness sets every deadline.
template <class F> bool poll(DWORD timeout_ms, F ready) {
    // The condition is tested before the clock, so a timeout of 0 still makes one check, and the
    // check after the last sleep counts even if the deadline passed meanwhile. The time spent in
    // ready() itself is not cut short.
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        if (ready())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kPollMs);
    }
}

std::string window_text(HWND hwnd) {
    char buffer[1024] = {};
    // For a window of another process this returns the caption the system keeps and sends no
    // message, so a hung program does not block it. Titles over 1023 bytes are cut; an empty title
    // and a vanished window both give an empty string.
    int n = GetWindowTextA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string class_name(HWND hwnd) {
    char buffer[256] = {};
    int n = GetClassNameA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::vector<HWND> top_windows() {
    std::vector<HWND> all;
    EnumWindows(
        [](HWND hwnd, LPARAM lparam) -> BOOL {
            // The lambda captures nothing, because the API wants a plain function pointer; the
            // vector's address arrives through lparam instead. Returning TRUE keeps the
            // enumeration going.
            reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    // A snapshot: a window may be gone by the time the caller looks at its handle.
    return all;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> all;
    // EnumChildWindows also descends into the children of children, so callers see nested controls
    // too.
    EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM lparam) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// The main window: a top-level window whose title starts with "Dienste - ".
HWND find_main(bool visible_only) {
    // The first match wins. With visible_only false a hidden main window is found as well, which
    // print_box needs to report it as not visible.
    for (HWND hwnd : top_windows()) {
        if (visible_only && !IsWindowVisible(hwnd))
            continue;
        if (window_text(hwnd).starts_with(kTitlePrefix))
            return hwnd;
    }
    return nullptr;
}

HWND require_main() {
    HWND hwnd = find_main(true);
    if (!hwnd)
        fail("no visible window titled \"Dienste - ...\"");
    return hwnd;
}

std::vector<HWND> visible_of_class(const char* name) {
    std::vector<HWND> found;
    for (HWND hwnd : top_windows())
        if (IsWindowVisible(hwnd) && class_name(hwnd) == name)
            found.push_back(hwnd);
    return found;
}

// Returns the first list view among the descendants, so a second one in the window would be
// ignored. Fails rather than returning null, so callers use the handle unchecked.
HWND find_list(HWND main) {
    for (HWND hwnd : children(main))
        if (class_name(hwnd) == WC_LISTVIEWA)
            return hwnd;
    fail("main window has no SysListView32");
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    // The return value only tells whether the window answered in time; the answer itself comes
    // back in result. Pointers inside list view messages are not translated between processes, so
    // they must come from RemoteBuffer.
    if (!SendMessageTimeoutA(hwnd, msg, wparam, lparam, SMTO_NORMAL, kSendTimeoutMs, &result))
        fail("window did not answer message " + std::to_string(msg) + " (error " +
             std::to_string(GetLastError()) + ")");
    return static_cast<LRESULT>(result);
}

// Memory in the list's process: list view messages carry pointers that must be valid there.
class RemoteBuffer {
public:
    // Opens the process that owns hwnd and reserves one block there, released by the destructor.
    // Copying is deleted because two owners would free the same block twice.
    explicit RemoteBuffer(HWND hwnd) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (!process_)
            fail("OpenProcess failed");
        base_ = static_cast<char*>(
            VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!base_)
            fail("VirtualAllocEx failed");
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    ~RemoteBuffer() {
        if (base_)
            VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        CloseHandle(process_);
    }

    static constexpr size_t kHeader = 512; // room for the structure, text after it
    // Leaves 8192 - 512 = 7680 bytes for text behind the header.
    static constexpr size_t kSize = 8192;
    // An address in the other process: it may go into a message or a structure sent there, but
    // must not be dereferenced here.
    char* remote(size_t offset = 0) const { return base_ + offset; }

    void write(size_t offset, const void* data, size_t size) const {
        if (!WriteProcessMemory(process_, base_ + offset, data, size, nullptr))
            fail("WriteProcessMemory failed");
    }
    void read(size_t offset, void* data, size_t size) const {
        if (!ReadProcessMemory(process_, base_ + offset, data, size, nullptr))
            fail("ReadProcessMemory failed");
    }
    std::string read_text(size_t offset, size_t length) const {
        // The length is fixed by the caller, so no terminator is searched for. Zero skips the read
        // and gives an empty string.
        std::string text(length, '\0');
        if (length)
            read(offset, text.data(), length);
        return text;
    }

private:
    HANDLE process_ = nullptr;
    char* base_ = nullptr;
};

std::string item_text(HWND list, const RemoteBuffer& mem, int row, int column) {
    constexpr int kTextMax = static_cast<int>(RemoteBuffer::kSize - RemoteBuffer::kHeader);
    LVITEMA item = {};
    item.iSubItem = column;
    // The structure lies at offset 0 and points to the text area at offset 512 of the same block,
    // so the list writes the text without overwriting the structure.
    item.pszText = mem.remote(RemoteBuffer::kHeader);
    item.cchTextMax = kTextMax;
    // The structure has to be in the remote block before the message goes out, because the list
    // reads it from there.
    mem.write(0, &item, sizeof item);
    LRESULT length = send(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                          reinterpret_cast<LPARAM>(mem.remote()));
    // The list returns the length without the terminator, so a full buffer of 7680 bytes can hold
    // 7679 at most; a larger or negative answer is refused before it becomes a read size.
    if (length < 0 || length >= kTextMax)
        fail("bad text length from LVM_GETITEMTEXTA");
    return mem.read_text(RemoteBuffer::kHeader, static_cast<size_t>(length));
}

RECT item_label_rect(HWND list, const RemoteBuffer& mem, int row) {
    RECT rect = {};
    // LVM_GETITEMRECT takes the wanted part of the row in rect.left and then overwrites the whole
    // rectangle with its result, so it must be set before each call.
    rect.left = LVIR_LABEL;
    mem.write(0, &rect, sizeof rect);
    if (!send(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
              reinterpret_cast<LPARAM>(mem.remote())))
        fail("LVM_GETITEMRECT failed");
    mem.read(0, &rect, sizeof rect);
    // The list answers in its own client coordinates. Mapping to a null window turns the two
    // corners, passed as two points, into screen coordinates.
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int selected_row(HWND list) {
    // Starting from -1 includes row 0 in the search. The result is the first selected row, or -1
    // when none is.
    return static_cast<int>(send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// --- service manager -------------------------------------------------------------

class ScHandle {
public:
    // Takes ownership of the handle, which may be null; callers test it with operator bool before
    // use.
    explicit ScHandle(SC_HANDLE h) : h_(h) {}
    // The source is emptied, so that only one of the two objects closes the handle.
    ScHandle(ScHandle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle() {
        if (h_)
            CloseServiceHandle(h_);
    }
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

std::string error_text(const char* call) {
    // Call this directly after the failed call: another system call in between could replace the
    // last error.
    return std::string(call) + " failed, error " + std::to_string(GetLastError());
}

ScHandle open_manager() {
    // The two nulls mean the local machine and its active services database.
    ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        fail(error_text("OpenSCManagerA"));
    return manager;
}

ScHandle open_service(const ScHandle& manager, const char* name) {
    // Full access, because the commands use the one handle to start, stop, rename or delete.
    ScHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service)
        fail(error_text("OpenServiceA"));
    return service;
}

// Returns the state, or 0 when the service cannot be opened or queried.
DWORD service_state(const char* name) {
    ScHandle manager = open_manager();
    // Asks only for the right to query. The real states run from 1 (stopped) to 7 (paused), so 0
    // is free to mean "no answer"; a manager that cannot be opened still fails the command.
    ScHandle service(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS));
    if (!service)
        return 0;
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status))
        return 0;
    return status.dwCurrentState;
}

// One call with a buffer as large as the manager asks for: Wine fills it only in one go.
void print_services(DWORD type, const char* tag) {
    ScHandle manager = open_manager();
    DWORD needed = 0, count = 0, resume = 0;
    // Called without a buffer just to learn the size in needed; its failure is expected and not
    // checked.
    EnumServicesStatusA(manager.get(), type, SERVICE_STATE_ALL, nullptr, 0, &needed, &count,
                        &resume);
    // The extra 4096 bytes leave room for services registered between the two calls.
    std::vector<char> buffer(needed + 4096);
    // resume is also an input, the place to continue from. It must be 0 again or the second call
    // could start in the middle.
    resume = 0;
    if (!EnumServicesStatusA(manager.get(), type, SERVICE_STATE_ALL,
                             reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data()),
                             static_cast<DWORD>(buffer.size()), &needed, &count, &resume))
        fail(error_text("EnumServicesStatusA"));
    // The name pointers in the entries point into this same buffer, so it must live until the last
    // line is printed.
    auto* entries = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        std::printf("%s %s %s %lu %lu\n", tag, hex(entries[i].lpServiceName).c_str(),
                    hex(entries[i].lpDisplayName).c_str(), entries[i].ServiceStatus.dwCurrentState,
                    entries[i].ServiceStatus.dwServiceType);
}

// Returns the raw handle, null on failure, so that cmd_many can tell an existing service from a
// real error. The caller must wrap it in a ScHandle to have it closed.
SC_HANDLE create_service(const ScHandle& manager, const std::string& name,
                         const std::string& display, const std::string& command) {
    return CreateServiceA(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                          command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// --- commands --------------------------------------------------------------------

using Args = char**;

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
    // Mixed on purpose of use: the origin is in screen coordinates, while right and bottom of a
    // client rectangle are its width and height, since its left and top are 0. OUTER holds four
    // screen edges instead.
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
            // main keeps the result of the last check, so the failure text below can tell a window
            // that never appeared from one that is merely not active.
            main = find_main(true);
            return main && GetForegroundWindow() == main;
        }))
        fail(std::string(main ? "window titled \"Dienste - ...\" not active"
                              : "no visible window titled \"Dienste - ...\"") +
             " within " + std::to_string(timeout) + " ms");
    print_window(main);
}

void cmd_window_gone(Args a) {
    DWORD timeout = number(a[0]);
    // A window that is only hidden counts as gone too, because find_main(true) skips it.
    if (!poll(timeout, [] { return find_main(true) == nullptr; }))
        fail("window titled \"Dienste - ...\" still visible after " + std::to_string(timeout) +
             " ms");
    std::printf("GONE\n");
}

// Child controls: class, text and their screen rectangle.
void cmd_controls(Args) {
    HWND main = require_main();
    for (HWND hwnd : children(main)) {
        RECT r = {};
        GetWindowRect(hwnd, &r);
        // From screen to the main window's client coordinates, so left and top count from its
        // client origin and do not change when the window moves. Width and height follow in the
        // record.
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        std::printf("CONTROL %s %s %ld %ld %ld %ld %d\n", hex(class_name(hwnd)).c_str(),
                    hex(window_text(hwnd)).c_str(), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, IsWindowVisible(hwnd) ? 1 : 0);
    }
}

void cmd_rows(Args) {
    HWND list = find_list(require_main());
    // One buffer serves all queries below. Each one overwrites it, so a result must be read back
    // before the next message is prepared.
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
    // The vertical scroll bar sits right of the client area: centres of its two arrows.
    if (GetWindowLongPtrA(list, GWL_STYLE) & WS_VSCROLL) {
        const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYVSCROLL);
        // The bottom edge is exclusive, hence the extra 1. With client 0..400 down, right edge 500
        // and a 17 by 17 arrow, the record is 508 8 391.
        std::printf("VSCROLL %ld %ld %ld\n", client.right + cx / 2, client.top + cy / 2,
                    client.bottom - cy / 2 - 1);
    }
    std::printf("LISTSTYLE %lx %lx\n",
                static_cast<unsigned long>(GetWindowLongPtrA(list, GWL_STYLE)),
                static_cast<unsigned long>(send(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)));
    // No column count is asked for: the loop ends at the first index for which LVM_GETCOLUMNA
    // answers 0.
    for (int column = 0;; ++column) {
        char text[256] = {};
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = mem.remote(RemoteBuffer::kHeader);
        // At most 255 of the 256 bytes are used and read back, so the last byte of text stays zero
        // and hex(text) always finds an end.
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
    // Rows scrolled out of view are printed too; their rectangles lie outside the span between
    // HEADER and the bottom of LIST, which is how a reader tells them apart.
    for (int row = 0; row < count; ++row) {
        RECT label = item_label_rect(list, mem, row);
        std::printf(
            "ROW %d %s %s %s %ld %ld %ld %ld\n", row, hex(item_text(list, mem, row, 0)).c_str(),
            hex(item_text(list, mem, row, 1)).c_str(), hex(item_text(list, mem, row, 2)).c_str(),
            label.left, label.top, label.right, label.bottom);
    }
}

void cmd_sel(Args) {
    std::printf("SEL %d\n", selected_row(find_list(require_main())));
}

void cmd_wait_sel(Args a) {
    // ROW may be -1, to wait until nothing is selected.
    int want = std::atoi(a[0]);
    DWORD timeout = number(a[1]);
    HWND list = find_list(require_main());
    int seen = -2;
    // seen is updated by each check, so the failure names the row found last.
    if (!poll(timeout, [&] { return (seen = selected_row(list)) == want; }))
        fail("selected row is " + std::to_string(seen) + ", not " + std::to_string(want));
    std::printf("SEL %d\n", seen);
}

void print_box(HWND box) {
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    // A box without this control prints "-" as its text.
    HWND text = GetDlgItem(box, 0xFFFF);
    int buttons = 0;
    for (HWND child : children(box))
        if (class_name(child) == "Button" && IsWindowVisible(child))
            ++buttons;
    // Looked up even when hidden, so that MAIN shows both flags and a handle to compare with the
    // box's owner in the BOX record. With no main window both flags are 0.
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
    // #32770 is the class of the system's dialogs in general, so another visible dialog would
    // match as well. Several may be open; each gets its own records.
    if (!poll(timeout, [&] { return !(boxes = visible_of_class("#32770")).empty(); }))
        fail("no message box within " + std::to_string(timeout) + " ms");
    // Read before the boxes are printed, because the state could change while their windows are
    // being queried.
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
    // With two boxes open it would be unclear which one to close, so anything but exactly one
    // fails.
    if (boxes.size() != 1)
        fail("expected one message box, found " + std::to_string(boxes.size()));
    HWND button = GetDlgItem(boxes[0], IDOK);
    if (!button)
        fail("message box has no OK button");
    // Posted: a sent click would wait for the box's owner to return from its handler.
    PostMessageA(button, BM_CLICK, 0, 0);
    // The box may be destroyed or only hidden first; either counts as closed.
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
    // #32768 is the class of popup menus. open holds the last check's result, which on success
    // equals want_open.
    if (!poll(timeout, [&] { return (open = !visible_of_class("#32768").empty()) == want_open; }))
        fail(std::string("popup menu not ") + a[0] + " within " + std::to_string(timeout) + " ms");
    std::printf("MENU %d\n", open ? 1 : 0);
}

void cmd_menus(Args) {
    // An open submenu has a window of its own, so there can be several MENUWINDOW lines before the
    // one MENU line.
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
    // WM_NULL does nothing in the receiver, so an answer shows only that its thread handles
    // messages. Calls the API directly because the caller's limit replaces the fixed one in
    // send().
    if (!SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, number(a[0]), &result))
        fail("main window did not answer WM_NULL within " + std::string(a[0]) + " ms");
    std::printf("RESPONSIVE %llu\n", GetTickCount64() - start);
}

// The centre of the caption's close box, found by asking the window itself.
void cmd_closebox(Args) {
    HWND main = require_main();
    RECT r = {};
    GetWindowRect(main, &r);
    // Scans from the top edge down, at most 40 pixel rows and 79 pixels in from the right. The
    // first row with a hit is the button's top.
    for (LONG y = r.top; y < r.top + 40; ++y) {
        LONG first = -1, last = -1;
        for (LONG x = r.right - 1; x > r.right - 80; --x) {
            // Each point is a sent message that carries screen coordinates, so the pointer itself
            // does not move.
            LRESULT hit = send(main, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                // Going leftwards, the first hit is the right edge and stays in last, while first
                // follows to the left edge. The row ends at the first miss after a hit.
                if (last < 0)
                    last = x;
                first = x;
            } else if (last >= 0)
                break;
        }
        if (last >= 0) {
            LONG top = y, bottom = y;
            // Follows the middle column down to the last hit. With columns 770 to 787 and rows 5
            // to 22 the record is CLOSEBOX 778 13, by integer division.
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

// Sends a stop request and returns at once, leaving the service in whatever state follows.
void cmd_stop(Args a) {
    ScHandle manager = open_manager();
    ScHandle service = open_service(manager, a[0]);
    SERVICE_STATUS status = {};
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
        fail(error_text("ControlService"));
    // The state is the one returned with the request, often stop pending rather than stopped; use
    // wait-state to await the end.
    std::printf("STOPPING %s %lu\n", a[0], status.dwCurrentState);
}

void cmd_enum(Args) {
    // Two separate calls, so the two groups are not one snapshot.
    print_services(SERVICE_WIN32, "SVC");
    print_services(SERVICE_DRIVER, "DRV");
}

void cmd_state(Args a) {
    std::printf("STATE %s %lu\n", a[0], service_state(a[0]));
}

void cmd_wait_state(Args a) {
    DWORD want = number(a[1]);
    DWORD timeout = number(a[2]);
    DWORD seen = 0;
    // A STATE of 0 waits until the service can no longer be opened or queried, for instance after
    // delete.
    if (!poll(timeout, [&] { return (seen = service_state(a[0])) == want; }))
        fail(std::string("service ") + a[0] + " is in state " + std::to_string(seen) + ", not " +
             a[1]);
    std::printf("STATE %s %lu\n", a[0], seen);
}

void cmd_create(Args a) {
    ScHandle manager = open_manager();
    // Only the display name and the command are hex; the service name is taken and printed as it
    // is, so a space in it would split the record.
    ScHandle service(create_service(manager, a[0], unhex(a[1]), unhex(a[2])));
    if (!service)
        fail(error_text("CreateServiceA"));
    std::printf("CREATED %s\n", a[0]);
}

// Services PREFIX0000.. with display names "DISPLAY NNNN", all running COMMAND. Services
// that exist already get the display name: the same set serves several name lengths.
void cmd_many(Args a) {
    ScHandle manager = open_manager();
    unsigned long count = number(a[1]);
    std::string display_prefix = unhex(a[2]);
    std::string command = unhex(a[3]);
    for (unsigned long i = 0; i < count; ++i) {
        char name[64], suffix[16];
        // At least four digits: prefix "svc" and i = 7 give "svc0007" with display name "DISPLAY
        // 0007", while 10000 takes five.
        std::snprintf(name, sizeof name, "%s%04lu", a[0], i);
        std::snprintf(suffix, sizeof suffix, " %04lu", i);
        std::string display = display_prefix + suffix;
        ScHandle created(create_service(manager, name, display, command));
        if (created)
            continue;
        // created holds null here, and its constructor makes no system call, so the last error is
        // still the one from CreateServiceA.
        if (GetLastError() != ERROR_SERVICE_EXISTS)
            fail(error_text("CreateServiceA") + " for " + name);
        ScHandle service = open_service(manager, name);
        // SERVICE_NO_CHANGE and null keep a setting as it is. Only the display name changes: a
        // service that already exists keeps its old command, whatever COMMAND says.
        if (!ChangeServiceConfigA(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                  SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, display.c_str()))
            fail(error_text("ChangeServiceConfigA") + " for " + name);
    }
    std::printf("MANY %lu\n", count);
}

// One EnumServicesStatusA call with a buffer of the given size, as a program would make
// it: shows whether the manager keeps the contract for the services registered now.
void cmd_enum_raw(Args a) {
    ScHandle manager = open_manager();
    std::vector<char> buffer(number(a[0]));
    DWORD needed = 0, count = 0, resume = 0;
    // Cleared first, so that an error left by an earlier call is not printed for this one.
    SetLastError(0);
    // A failed call is a result here, not a failure of the command: the record gives success,
    // error, bytes needed, entries returned and the resume position.
    BOOL ok = EnumServicesStatusA(manager.get(), SERVICE_WIN32, SERVICE_STATE_ALL,
                                  reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data()),
                                  static_cast<DWORD>(buffer.size()), &needed, &count, &resume);
    DWORD error = GetLastError();
    std::printf("RAW %d %lu %lu %lu %lu\n", ok ? 1 : 0, error, needed, count, resume);
}

void cmd_delete(Args a) {
    ScHandle manager = open_manager();
    ScHandle service = open_service(manager, a[0]);
    // This marks the service for deletion. It disappears once it is stopped and the last open
    // handle to it is closed, including the one held here.
    if (!DeleteService(service.get()))
        fail(error_text("DeleteService"));
    std::printf("DELETED %s\n", a[0]);
}

void cmd_start(Args a) {
    ScHandle manager = open_manager();
    ScHandle service = open_service(manager, a[0]);
    // Returns once the start is accepted, which may be before the service runs; wait-state covers
    // the rest.
    if (!StartServiceA(service.get(), 0, nullptr))
        fail(error_text("StartServiceA"));
    std::printf("STARTED %s\n", a[0]);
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
    // The commands called here take no arguments and do not touch the pointer, so null will do.
    cmd_boxes(nullptr);
    cmd_menus(nullptr);
    // Without a visible main window the dump ends here normally; calling cmd_controls regardless
    // would fail in require_main.
    if (HWND main = find_main(true)) {
        print_window(main);
        cmd_controls(nullptr);
        cmd_rows(nullptr);
    }
}

// arg_count is both the minimum main checks for and the distance it skips, so run may read a[0] to
// a[arg_count - 1] and no further. Arguments reach it as plain text.
struct Command {
    const char* name;
    int arg_count;
    void (*run)(Args);
    const char* usage;
};

// Names must be unique, since main takes the last match. When a command reads one more argument,
// its count and usage text have to change with it.
const Command kCommands[] = {
    {"window", 1, cmd_window, "TIMEOUT_MS  wait for the main window, print title and frame"},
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
    {"responsive", 1, cmd_responsive, "TIMEOUT_MS  main window answers a sent message"},
    {"closebox", 0, cmd_closebox, "screen point of the close box"},
    {"enum", 0, cmd_enum, "all Win32 services (SVC) and drivers (DRV) in the manager's order"},
    {"state", 1, cmd_state, "SERVICE  current state (0: cannot be queried)"},
    {"wait-state", 3, cmd_wait_state, "SERVICE STATE TIMEOUT_MS  wait for a state"},
    {"create", 3, cmd_create, "NAME DISPLAY_HEX COMMAND_HEX  register a demand-start service"},
    {"many", 4, cmd_many,
     "PREFIX COUNT DISPLAY_HEX COMMAND_HEX  register COUNT services or rename them"},
    {"enum-raw", 1, cmd_enum_raw, "BYTES  one EnumServicesStatusA call with that buffer"},
    {"delete", 1, cmd_delete, "NAME  delete a service"},
    {"start", 1, cmd_start, "NAME  start a service"},
    {"stop", 1, cmd_stop, "NAME  send a stop request, do not wait"},
    {"view", 0, cmd_view, "dump of all visible windows, boxes, menus and the list"},
};

int usage() {
    std::fprintf(stderr, "usage: e2e_probe COMMAND [ARGS...]...\n");
    for (const Command& c : kCommands)
        std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
    // Distinct from 1, which means that a command ran and failed.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    // i stands on a command name and jumps over its arguments. For "sel wait-sel 3 500" it goes 1,
    // 2, 5, and 5 equals argc, so the run ends.
    for (int i = 1; i < argc;) {
        const Command* command = nullptr;
        for (const Command& c : kCommands)
            if (std::strcmp(c.name, argv[i]) == 0)
                command = &c;
        // i + arg_count is the index of the last argument and must be below argc. This is checked
        // only when the command's turn comes, so earlier commands have already run when usage is
        // printed.
        if (!command || i + command->arg_count >= argc)
            return usage();
        try {
            command->run(argv + i + 1);
        } catch (const Failure& failure) {
            std::fflush(stdout);
            // Goes to stdout like the records, so it follows whatever the command printed before
            // it failed.
            std::printf("FAIL %s: %s\n", argv[i], failure.what.c_str());
            std::fflush(stdout);
            return 1;
        }
        // When stdout is a pipe it is buffered; flushing after each command lets a reader see its
        // records before the next one starts waiting.
        std::fflush(stdout);
        i += 1 + command->arg_count;
    }
    return 0;
}
