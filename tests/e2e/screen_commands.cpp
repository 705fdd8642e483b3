// The probe's commands that read what the screen shows a person, as the platform documents
// it for another process: which system it is, the cursor, an open popup menu's items, and a
// picture of the whole screen. They print raw facts; the suite's host decides what they mean.
#include "failure.h"
#include "hex_text.h"
#include "probe_command.h"
#include "window_reading.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Wine's ntdll exports wine_get_version; Windows' has no such export.
void cmd_platform(Args) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    using WineVersion = const char*(__cdecl*)();
    auto wine_version = ntdll ? reinterpret_cast<WineVersion>(reinterpret_cast<void*>(
                                    GetProcAddress(ntdll, "wine_get_version")))
                              : nullptr;
    if (wine_version) {
        std::printf("PLATFORM wine %s\n", wine_version());
        return;
    }
    // GetVersionEx answers what the caller's manifest admits; RtlGetVersion the truth.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto get_version = ntdll ? reinterpret_cast<RtlGetVersion>(
                                   reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                             : nullptr;
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!get_version || get_version(&version) != 0)
        fail("RtlGetVersion is not available");
    std::printf("PLATFORM windows %lu.%lu.%lu\n", version.dwMajorVersion, version.dwMinorVersion,
                version.dwBuildNumber);
}

// The cursor that is up, and the system's shared cursors it may be: the shared cursors are
// one object for every process, so the handles compare equal when it is one of them. The
// flags as GetCursorInfo gave them (showing, or suppressed where no pointer device draws it),
// so that a cursor that is none of them says why.
void cmd_cursor(Args) {
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info))
        fail(error_text("GetCursorInfo"));
    std::printf("CURSOR %p %ld %ld %lx\n", static_cast<void*>(info.hCursor), info.ptScreenPos.x,
                info.ptScreenPos.y, static_cast<unsigned long>(info.flags));
    const struct {
        const char* role;
        LPCSTR id;
    } shared[] = {{"arrow", IDC_ARROW}, {"wait", IDC_WAIT}, {"progress", IDC_APPSTARTING}};
    for (const auto& cursor : shared)
        std::printf("SYSCURSOR %s %p\n", cursor.role,
                    static_cast<void*>(LoadCursorA(nullptr, cursor.id)));
}

// The open popup menu's items as the menu itself holds them: type and state flags, and the
// item's place on the screen, whatever the theme draws.
void cmd_menu_items(Args) {
    const std::vector<HWND> windows = visible_of_class("#32768");
    if (windows.size() != 1)
        fail("expected one open popup menu, found " + std::to_string(windows.size()));
    auto menu = reinterpret_cast<HMENU>(send(windows[0], MN_GETHMENU, 0, 0));
    if (!menu)
        fail("the menu window answers MN_GETHMENU with no menu");
    const int count = GetMenuItemCount(menu);
    if (count < 0)
        fail(error_text("GetMenuItemCount") + " on the open menu");
    for (int item = 0; item < count; ++item) {
        char text[256] = {};
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text - 1;
        if (!GetMenuItemInfoA(menu, static_cast<UINT>(item), TRUE, &info))
            fail(error_text("GetMenuItemInfoA") + " for item " + std::to_string(item));
        RECT place = {};
        if (!GetMenuItemRect(nullptr, menu, static_cast<UINT>(item), &place))
            fail(error_text("GetMenuItemRect") + " for item " + std::to_string(item));
        std::printf("MENUITEM %d %x %x %ld %ld %ld %ld %s\n", item, info.fType, info.fState,
                    place.left, place.top, place.right, place.bottom, hex(text).c_str());
    }
}

// The whole primary screen as a 24-bit BMP file, copied from the screen's device context.
void cmd_screenshot(Args a) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height; // bottom-up, as every reader of BMP files takes it
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(height);

    std::string failure;
    const bool copied = with_screen_pixels(0, 0, header, [&](const void* bits) {
        if (FILE* file = std::fopen(a[0], "wb")) {
            BITMAPFILEHEADER file_header = {};
            file_header.bfType = 0x4D42; // "BM"
            file_header.bfOffBits = sizeof file_header + sizeof header;
            file_header.bfSize = file_header.bfOffBits + header.biSizeImage;
            const bool written = std::fwrite(&file_header, sizeof file_header, 1, file) == 1 &&
                                 std::fwrite(&header, sizeof header, 1, file) == 1 &&
                                 std::fwrite(bits, header.biSizeImage, 1, file) == 1;
            if (std::fclose(file) != 0 || !written)
                failure = std::string("cannot write ") + a[0];
        } else
            failure = std::string("cannot open ") + a[0];
    });
    if (!copied)
        failure = error_text("BitBlt") + " from the screen";
    if (!failure.empty())
        fail(failure);
    std::printf("SCREENSHOT %d %d\n", width, height);
}

const Command kCommands[] = {
    {"platform", 0, cmd_platform, "which system this is: wine VERSION or windows VERSION"},
    {"cursor", 0, cmd_cursor,
     "the cursor that is up, its flags, and the shared system cursors' handles"},
    {"menu-items", 0, cmd_menu_items, "the open popup menu's items: type, state, place, text"},
    {"screenshot", 1, cmd_screenshot, "PATH  the whole screen into a BMP file"},
};

} // namespace

std::span<const Command> screen_commands() {
    return kCommands;
}

bool with_screen_pixels(int left, int top, const BITMAPINFOHEADER& header,
                        const std::function<void(const void* bits)>& use) {
    HDC screen = GetDC(nullptr);
    if (!screen)
        fail("GetDC of the screen failed");
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    const int width = header.biWidth, height = std::abs(header.biHeight);
    bool copied = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        SelectObject(memory, old);
    }
    ReleaseDC(nullptr, screen);
    if (memory)
        DeleteDC(memory);
    if (copied)
        use(bits);
    if (bitmap)
        DeleteObject(bitmap);
    return copied;
}
