// The probe's commands for what the desktop around the program does to it: where its keyboard
// focus is, another program's window taking the activation, and a change of resolution as the
// system announces it when a window moves to a monitor of another scale.
#include "failure.h"
#include "hex_text.h"
#include "probe_command.h"
#include "window_reading.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kHelperClass[] = "e2e_helper";
constexpr char kHelperTitle[] = "e2e Hilfsfenster";
// Clear of the main window's caption, so that a click there reaches the program.
constexpr RECT kHelperPlace = {700, 560, 980, 720};

// The main window's thread as the system sees it: its focus and active window (null: none).
GUITHREADINFO thread_info(HWND main) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info))
        fail(error_text("GetGUIThreadInfo"));
    return info;
}

void print_focus(HWND main, const GUITHREADINFO& info) {
    HWND focus = info.hwndFocus;
    std::printf("FOCUS %s %s %d %d\n", hex(focus ? class_name(focus) : "").c_str(),
                hex(focus ? window_text(focus) : "").c_str(), focus == main ? 1 : 0,
                info.hwndActive == main ? 1 : 0);
}

void cmd_focus(Args) {
    HWND main = require_main();
    print_focus(main, thread_info(main));
}

void cmd_wait_focus(Args a) {
    const std::string want = a[0];
    const DWORD timeout = number(a[1]);
    HWND main = require_main();
    GUITHREADINFO info = {};
    if (!poll(timeout, [&] {
            info = thread_info(main);
            return info.hwndFocus &&
                   lstrcmpiA(class_name(info.hwndFocus).c_str(), want.c_str()) == 0;
        }))
        fail("the focus is on " + described(info.hwndFocus, main) + ", not a " + want + " after " +
             std::to_string(timeout) + " ms; the program's active window is " +
             described(info.hwndActive, main) + ", the foreground window " +
             described(GetForegroundWindow(), main));
    print_focus(main, info);
}

// Messages of the helper window while it waits, so that it paints and can be activated.
void pump_for(DWORD ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool wait_pumping(DWORD timeout, auto done) {
    const ULONGLONG deadline = GetTickCount64() + timeout;
    while (!done()) {
        if (GetTickCount64() >= deadline)
            return false;
        pump_for(20);
    }
    return true;
}

// A top-level window of another program, open for TIMEOUT_MS as another program stays open
// when a person goes back to this one; the driver may end it sooner. Windows lets a program
// in the background take the activation only in the cases it documents, so a person's click
// on it (the driver's) gives it the activation, not this program.
void cmd_hold_activation(Args a) {
    const DWORD timeout = number(a[0]);
    WNDCLASSA helper_class = {};
    helper_class.lpfnWndProc = DefWindowProcA;
    helper_class.hInstance = GetModuleHandleA(nullptr);
    helper_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    helper_class.lpszClassName = kHelperClass;
    RegisterClassA(&helper_class);
    const RECT& r = kHelperPlace;
    HWND helper = CreateWindowExA(0, kHelperClass, kHelperTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!helper)
        fail(error_text("CreateWindowExA") + " for the helper window");
    std::printf("HELPER %p %ld %ld %ld %ld\n", static_cast<void*>(helper), r.left, r.top, r.right,
                r.bottom);
    std::fflush(stdout);
    wait_pumping(timeout, [] { return false; });
    DestroyWindow(helper);
}

// Waits until the helper window of hold-activation is on the screen, and says where.
void cmd_wait_helper(Args a) {
    const DWORD timeout = number(a[0]);
    HWND helper = nullptr;
    if (!poll(timeout, [&] { return (helper = find_titled(kHelperTitle, true)) != nullptr; }))
        fail("no helper window within " + std::to_string(timeout) + " ms");
    RECT r = {};
    GetWindowRect(helper, &r);
    std::printf("HELPER %p %ld %ld %ld %ld\n", static_cast<void*>(helper), r.left, r.top, r.right,
                r.bottom);
}

// Waits until a window other than the main window is the active one, and names it.
void cmd_wait_inactive(Args a) {
    const DWORD timeout = number(a[0]);
    HWND main = require_main();
    HWND active = nullptr;
    if (!poll(timeout, [&] { return (active = GetForegroundWindow()) != main && active; }))
        fail("the main window is still the active one after " + std::to_string(timeout) + " ms");
    std::printf("ACTIVE %s %s\n", hex(class_name(active)).c_str(),
                hex(window_text(active)).c_str());
}

// Waits until the helper window of hold-activation is the foreground window.
void cmd_wait_helper_active(Args a) {
    const DWORD timeout = number(a[0]);
    HWND helper = nullptr;
    if (!poll(timeout, [&] {
            helper = find_titled(kHelperTitle, true);
            return helper && GetForegroundWindow() == helper;
        }))
        fail("the helper window is not the foreground window after " + std::to_string(timeout) +
             " ms; the foreground window is " + described(GetForegroundWindow(), nullptr));
    print_foreground(nullptr);
}

// Memory at one and the same address in the probe and in another window's process: a
// pointer passed in a message is then right in either, whether or not the system copies what
// it points to into the receiver.
class SameAddress {
public:
    SameAddress(HWND hwnd, size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
        if (!process_)
            fail(error_text("OpenProcess"));
        // Each miss keeps its block here, so that the next try is given another address.
        std::vector<void*> missed;
        for (int attempt = 0; attempt < kAttempts && !address_; ++attempt) {
            void* here = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (!here)
                break;
            if (VirtualAllocEx(process_, here, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) ==
                here)
                address_ = here;
            else
                missed.push_back(here);
        }
        for (void* block : missed)
            VirtualFree(block, 0, MEM_RELEASE);
        if (!address_) {
            CloseHandle(process_);
            fail("no address free in both processes after " + std::to_string(missed.size()) +
                 " tries");
        }
    }
    SameAddress(const SameAddress&) = delete;
    SameAddress& operator=(const SameAddress&) = delete;
    ~SameAddress() {
        VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        VirtualFree(address_, 0, MEM_RELEASE);
        CloseHandle(process_);
    }

    void write(const void* data, size_t size) const {
        if (size > size_)
            fail("more than the shared block holds");
        std::memcpy(address_, data, size);
        if (!WriteProcessMemory(process_, address_, data, size, nullptr))
            fail(error_text("WriteProcessMemory"));
    }
    void* address() const { return address_; }

private:
    static constexpr int kAttempts = 64;
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
    size_t size_;
};

// WM_DPICHANGED as the system sends it, with the suggested frame rectangle. Whether the
// system copies the rectangle into the receiving process for a message sent across processes
// is documented nowhere (Wine 8 passes lParam on as it is): it stands at the same address in
// both, so that it arrives right either way.
void cmd_dpi_changed(Args a) {
    const unsigned long dpi = number(a[0]);
    const RECT suggested = {coordinate(a[1]), coordinate(a[2]), coordinate(a[3]), coordinate(a[4])};
    HWND main = require_main();
    const SameAddress mem(main, sizeof suggested);
    mem.write(&suggested, sizeof suggested);
    const auto dpi_word = static_cast<WORD>(dpi);
    send(main, WM_DPICHANGED, MAKEWPARAM(dpi_word, dpi_word),
         reinterpret_cast<LPARAM>(mem.address()));
    std::printf("DPICHANGED %lu %p\n", dpi, mem.address());
}

// A function of user32 that older systems lack, or nullptr there.
template <class Call> Call user32_call(const char* name) {
    return reinterpret_cast<Call>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// One setting of the program's manifest as the system reads it for the program's activation
// context (its WindowsSettings of the namespace); "" where the manifest has none.
std::string manifest_setting(const std::string& program, const wchar_t* space,
                             const wchar_t* name) {
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    const HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE)
        fail(error_text("CreateActCtxA") + " for the manifest of " + program);
    wchar_t value[256] = {};
    SIZE_T written = 0;
    const bool found =
        QueryActCtxSettingsW(0, context, space, name, value, std::size(value), &written) != 0;
    ReleaseActCtx(context);
    char text[256] = {};
    if (found)
        WideCharToMultiByte(CP_ACP, 0, value, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// The main window's DPI awareness, read two ways:
// - as the system keeps it for the window (functions of Windows 10 1607 on, looked up at run
//   time): whether the system knows the per-monitor version 2 context at all, whether the
//   window's is that one, and its awareness (0 unaware, 1 system, 2 per monitor, -1 unknown);
// - what the program's manifest asks for, as the system reads it (dpiAwareness, dpiAware).
void cmd_dpi_awareness(Args) {
    using ValidContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using WindowContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
    using ContextsEqual = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
    using AwarenessOf = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto valid = user32_call<ValidContext>("IsValidDpiAwarenessContext");
    const auto window_context = user32_call<WindowContext>("GetWindowDpiAwarenessContext");
    const auto equal = user32_call<ContextsEqual>("AreDpiAwarenessContextsEqual");
    const auto awareness_of = user32_call<AwarenessOf>("GetAwarenessFromDpiAwarenessContext");
    HWND main = require_main();
    const DPI_AWARENESS_CONTEXT v2 = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
    const bool knows_v2 = valid && window_context && equal && awareness_of && valid(v2);
    bool is_v2 = false;
    int awareness = -1;
    if (window_context && awareness_of) {
        const DPI_AWARENESS_CONTEXT context = window_context(main);
        if (!context)
            fail(error_text("GetWindowDpiAwarenessContext"));
        is_v2 = knows_v2 && equal(context, v2);
        awareness = static_cast<int>(awareness_of(context));
    }
    std::printf("AWARENESS %d %d %d\n", knows_v2 ? 1 : 0, is_v2 ? 1 : 0, awareness);

    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        fail(error_text("OpenProcess"));
    char program[MAX_PATH] = {};
    DWORD size = sizeof program;
    const bool named = QueryFullProcessImageNameA(process, 0, program, &size) != 0;
    CloseHandle(process);
    if (!named)
        fail(error_text("QueryFullProcessImageNameA"));
    std::printf(
        "MANIFESTDPI %s %s\n",
        hex(manifest_setting(program, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                             L"dpiAwareness"))
            .c_str(),
        hex(manifest_setting(program, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                             L"dpiAware"))
            .c_str());
}

// A colour as the command line gives it: six hex digits, RRGGBB.
COLORREF rgb_argument(const char* text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (std::strlen(text) != 6 || end != text + 6)
        fail(std::string("not a colour RRGGBB: ") + text);
    return RGB((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

std::string rgb_text(COLORREF colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(colour), GetGValue(colour),
                  GetBValue(colour));
    return text;
}

// Sets one system colour for the whole session, as the display settings do: the system
// tells every top-level window (WM_SYSCOLORCHANGE). Prints the colour it had, to put back.
void cmd_sys_color(Args args) {
    const int element = static_cast<int>(number(args[0]));
    const COLORREF colour = rgb_argument(args[1]);
    const COLORREF before = GetSysColor(element);
    if (!SetSysColors(1, &element, &colour))
        fail(error_text("SetSysColors"));
    std::printf("SYSCOLOR %d %s %s\n", element, rgb_text(before).c_str(),
                rgb_text(GetSysColor(element)).c_str());
}

// Sets the double-click rectangle for the whole session, as the mouse settings do: written
// where programs started later read it, every top-level window told. Prints the width and
// height it had, to put back, and those it has.
void cmd_double_click_size(Args args) {
    const UINT width = static_cast<UINT>(number(args[0]));
    const UINT height = static_cast<UINT>(number(args[1]));
    const int widthBefore = GetSystemMetrics(SM_CXDOUBLECLK);
    const int heightBefore = GetSystemMetrics(SM_CYDOUBLECLK);
    constexpr UINT kEverywhere = SPIF_UPDATEINIFILE | SPIF_SENDCHANGE;
    if (!SystemParametersInfoA(SPI_SETDOUBLECLKWIDTH, width, nullptr, kEverywhere))
        fail(error_text("SystemParametersInfoA(SPI_SETDOUBLECLKWIDTH)"));
    if (!SystemParametersInfoA(SPI_SETDOUBLECLKHEIGHT, height, nullptr, kEverywhere))
        fail(error_text("SystemParametersInfoA(SPI_SETDOUBLECLKHEIGHT)"));
    std::printf("DOUBLECLICKSIZE %d %d %d %d\n", widthBefore, heightBefore,
                GetSystemMetrics(SM_CXDOUBLECLK), GetSystemMetrics(SM_CYDOUBLECLK));
}

// WM_SYSCOLORCHANGE sent as the system sends it to top-level windows: to the main window, or
// ("list") straight to its list. Prints how long the window took to answer.
void cmd_syscolorchange(Args args) {
    HWND main = require_main();
    HWND target = std::strcmp(args[0], "list") == 0 ? list_of(main) : main;
    if (!target)
        fail("main window has no SysListView32");
    DWORD_PTR result = 0;
    const ULONGLONG start = GetTickCount64();
    if (!SendMessageTimeoutA(target, WM_SYSCOLORCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result))
        fail(error_text("SendMessageTimeoutA"));
    std::printf("SENTSYSCOLORCHANGE %llu\n", GetTickCount64() - start);
}

// The colour that covers most of a screen rectangle, and its share in thousandths: the
// background of a window with a few lines of text on it.
std::pair<COLORREF, int> most_common_colour(const RECT& area) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        fail("the list's client area is empty");
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::map<DWORD, int> counts;
    const bool copied = with_screen_pixels(area.left, area.top, header, [&](const void* bits) {
        for (const DWORD pixel :
             std::span(static_cast<const DWORD*>(bits), size_t(width) * size_t(height)))
            ++counts[pixel & 0xffffff];
    });
    if (!copied)
        fail(error_text("BitBlt") + " from the screen");
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    // A DIB's pixel is 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
    const DWORD pixel = most->first;
    return {RGB((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff),
            static_cast<int>(1000LL * most->second / (LONGLONG(width) * height))};
}

// The list's colours as it answers them itself (background, text, text background), and the
// colour that covers most of its client area on the screen, in thousandths of it.
void cmd_list_colors(Args) {
    HWND list = list_of(require_main());
    if (!list)
        fail("main window has no SysListView32");
    const auto colour = [list](UINT message) {
        const COLORREF value = static_cast<COLORREF>(SendMessageA(list, message, 0, 0));
        if (value == CLR_NONE)
            return std::string("none");
        return value == CLR_DEFAULT ? std::string("default") : rgb_text(value);
    };
    std::printf("LISTCOLORS %s %s %s\n", colour(LVM_GETBKCOLOR).c_str(),
                colour(LVM_GETTEXTCOLOR).c_str(), colour(LVM_GETTEXTBKCOLOR).c_str());
    RECT client = {};
    GetClientRect(list, &client);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const auto [painted, share] = most_common_colour(client);
    std::printf("LISTPAINT %s %d\n", rgb_text(painted).c_str(), share);
}

const Command kCommands[] = {
    {"focus", 0, cmd_focus, "the window with the keyboard focus in the main window's thread"},
    {"wait-focus", 2, cmd_wait_focus,
     "CLASS TIMEOUT_MS  wait until a window of that class has the keyboard focus"},
    {"hold-activation", 1, cmd_hold_activation,
     "TIMEOUT_MS  a window of the probe's, open that long for a click to activate it"},
    {"wait-helper", 1, cmd_wait_helper, "TIMEOUT_MS  wait until hold-activation's window shows"},
    {"wait-helper-active", 1, cmd_wait_helper_active,
     "TIMEOUT_MS  wait until hold-activation's window is the foreground window"},
    {"wait-inactive", 1, cmd_wait_inactive,
     "TIMEOUT_MS  wait until another window than the main window is active, name it"},
    {"dpi-changed", 5, cmd_dpi_changed,
     "DPI LEFT TOP RIGHT BOTTOM  send WM_DPICHANGED with that suggested frame"},
    {"dpi-awareness", 0, cmd_dpi_awareness,
     "the main window's DPI awareness, and what its program's manifest asks for"},
    {"sys-color", 2, cmd_sys_color,
     "INDEX RRGGBB  set a system colour (COLOR_*), print the one it had and the one it has"},
    {"double-click-size", 2, cmd_double_click_size,
     "WIDTH HEIGHT  set the double-click rectangle, print the one it had and the one it has"},
    {"syscolorchange", 1, cmd_syscolorchange,
     "main|list  send WM_SYSCOLORCHANGE to the main window or to its list"},
    {"list-colors", 0, cmd_list_colors,
     "the list's background, text and text background, and its most common pixel"},
};

} // namespace

std::string described(HWND hwnd, HWND main) {
    if (!hwnd)
        return "no window";
    if (hwnd == main)
        return "the main window itself";
    std::string text = "a " + class_name(hwnd) + " \"" + window_text(hwnd) + "\"";
    // A message box says what happened in its static text, not in its caption.
    if (class_name(hwnd) == "#32770")
        if (HWND message = GetDlgItem(hwnd, 0xFFFF))
            text += " saying \"" + window_text(message) + "\"";
    return text;
}

void print_foreground(HWND main) {
    HWND foreground = GetForegroundWindow();
    std::printf("FOREGROUND %s %s %d\n", hex(foreground ? class_name(foreground) : "").c_str(),
                hex(foreground ? window_text(foreground) : "").c_str(),
                foreground && foreground == main ? 1 : 0);
}

std::span<const Command> desktop_commands() {
    return kCommands;
}
