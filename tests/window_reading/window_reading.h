// Reading the windows of another process: the common ground of the end-to-end probe and the
// benchmark watcher (in a Wine prefix) and of the smoke test (under Wine and on Windows).
// Failures throw Failure (failure.h).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

std::string window_text(HWND hwnd);
std::string class_name(HWND hwnd);

// Every top-level window, visible or not, in z-order.
std::vector<HWND> top_windows();
std::vector<HWND> children(HWND parent);
std::vector<HWND> visible_of_class(const char* name);

// The first top-level window whose title starts with `title_prefix`; nullptr when none.
HWND find_titled(std::string_view title_prefix, bool visible_only);

// The window's report list (SysListView32 child); nullptr when it has none.
HWND list_of(HWND window);

// A message sent with a timeout: a window that does not answer fails instead of hanging.
LRESULT send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Memory in the list's process: list view messages carry pointers that must be valid there.
class RemoteBuffer {
public:
    explicit RemoteBuffer(HWND hwnd);
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    ~RemoteBuffer();

    static constexpr size_t kHeader = 512; // room for the structure, text after it
    static constexpr size_t kSize = 8192;
    char* remote(size_t offset = 0) const { return base_ + offset; }

    void write(size_t offset, const void* data, size_t size) const;
    void read(size_t offset, void* data, size_t size) const;
    std::string read_text(size_t offset, size_t length) const;

private:
    HANDLE process_ = nullptr;
    char* base_ = nullptr;
};

// One cell's text (column 0 is the row's caption).
std::string item_text(HWND list, const RemoteBuffer& mem, int row, int column);

// The row's label rectangle in screen coordinates.
RECT item_label_rect(HWND list, const RemoteBuffer& mem, int row);

// The selected row, -1 when none.
int selected_row(HWND list);
