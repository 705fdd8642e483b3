#include "window_reading.h"

#include "failure.h"

#include <commctrl.h>

namespace {

constexpr UINT kSendTimeoutMs = 5000;

BOOL CALLBACK collect(HWND hwnd, LPARAM into) {
    reinterpret_cast<std::vector<HWND>*>(into)->push_back(hwnd);
    return TRUE;
}

} // namespace

std::string window_text(HWND hwnd) {
    char buffer[1024] = {};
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
    EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> all;
    EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::vector<HWND> visible_of_class(const char* name) {
    std::vector<HWND> found;
    for (HWND hwnd : top_windows())
        if (IsWindowVisible(hwnd) && class_name(hwnd) == name)
            found.push_back(hwnd);
    return found;
}

HWND find_titled(std::string_view title_prefix, bool visible_only) {
    for (HWND hwnd : top_windows()) {
        if (visible_only && !IsWindowVisible(hwnd))
            continue;
        if (window_text(hwnd).starts_with(title_prefix))
            return hwnd;
    }
    return nullptr;
}

HWND list_of(HWND window) {
    for (HWND hwnd : children(window))
        if (class_name(hwnd) == WC_LISTVIEWA)
            return hwnd;
    return nullptr;
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(hwnd, msg, wparam, lparam, SMTO_NORMAL, kSendTimeoutMs, &result))
        fail("window did not answer message " + std::to_string(msg) + " (error " +
             std::to_string(GetLastError()) + ")");
    return static_cast<LRESULT>(result);
}

RemoteBuffer::RemoteBuffer(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process_)
        fail("OpenProcess failed");
    base_ = static_cast<char*>(
        VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!base_) {
        CloseHandle(process_);
        fail("VirtualAllocEx failed");
    }
}

RemoteBuffer::~RemoteBuffer() {
    VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    CloseHandle(process_);
}

void RemoteBuffer::write(size_t offset, const void* data, size_t size) const {
    if (!WriteProcessMemory(process_, base_ + offset, data, size, nullptr))
        fail("WriteProcessMemory failed");
}

void RemoteBuffer::read(size_t offset, void* data, size_t size) const {
    if (!ReadProcessMemory(process_, base_ + offset, data, size, nullptr))
        fail("ReadProcessMemory failed");
}

std::string RemoteBuffer::read_text(size_t offset, size_t length) const {
    std::string text(length, '\0');
    if (length)
        read(offset, text.data(), length);
    return text;
}

std::string item_text(HWND list, const RemoteBuffer& mem, int row, int column) {
    constexpr int kTextMax = static_cast<int>(RemoteBuffer::kSize - RemoteBuffer::kHeader);
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = mem.remote(RemoteBuffer::kHeader);
    item.cchTextMax = kTextMax;
    mem.write(0, &item, sizeof item);
    LRESULT length = send(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                          reinterpret_cast<LPARAM>(mem.remote()));
    if (length < 0 || length >= kTextMax)
        fail("bad text length from LVM_GETITEMTEXTA");
    return mem.read_text(RemoteBuffer::kHeader, static_cast<size_t>(length));
}

RECT item_label_rect(HWND list, const RemoteBuffer& mem, int row) {
    RECT rect = {};
    rect.left = LVIR_LABEL;
    mem.write(0, &rect, sizeof rect);
    if (!send(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
              reinterpret_cast<LPARAM>(mem.remote())))
        fail("LVM_GETITEMRECT failed");
    mem.read(0, &rect, sizeof rect);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int selected_row(HWND list) {
    return static_cast<int>(send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}
