// The popup menu: built from the model's items each time it opens, tracked until a choice.
#include "../peer.h"
#include "win32_peer.h"

#include <cstdlib>
#include <utility>

namespace win32 {
namespace {

std::optional<OpeningClick> openingClick;

// A menu opened by a click lies under the pointer, its first item at the click point: the
// second click of a habitual double click would choose that item. While the menu is open, a
// button press within the system's double-click time of the opening click, and within its
// double-click width and height of that point, is dropped with its release. Keys, and clicks
// after that, choose as always.
class DoubleClickGuard {
public:
    explicit DoubleClickGuard(const std::optional<OpeningClick>& click) {
        if (!click)
            return;
        click_ = *click;
        active_ = this;
        hook_ = SetWindowsHookExA(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
    }
    ~DoubleClickGuard() {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        if (active_ == this)
            active_ = nullptr;
    }
    DoubleClickGuard(const DoubleClickGuard&) = delete;
    DoubleClickGuard& operator=(const DoubleClickGuard&) = delete;

private:
    // The menu's own loop offers every message here before it acts on it.
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
        if (code == MSGF_MENU && active_ && active_->Drops(*reinterpret_cast<const MSG*>(lParam)))
            return TRUE;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    bool Drops(const MSG& message) {
        switch (message.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            dropRelease_ = IsSecondClick(message);
            return dropRelease_;
        case WM_LBUTTONUP:
        case WM_NCLBUTTONUP:
            return std::exchange(dropRelease_, false);
        default:
            return false;
        }
    }

    bool IsSecondClick(const MSG& message) const {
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

void SetOpeningClick(std::optional<OpeningClick> click) {
    openingClick = click;
}

} // namespace win32

namespace peer {

int TrackPopup(TPopupMenu& menu, int x, int y) {
    const HMENU popup = CreatePopupMenu();
    if (!popup)
        throw win32::Win32Error("Menue kann nicht angelegt werden");
    for (size_t i = 0; i < menu.Items.size(); ++i) {
        const TMenuItem& item = *menu.Items[i];
        if (item.IsLine())
            AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(popup, MF_STRING | (item.Enabled ? MF_ENABLED : MF_GRAYED), i + 1,
                        item.Caption.c_str());
    }
    const HWND owner = win32::MainWindow();
    if (owner)
        SetForegroundWindow(owner);
    const win32::DoubleClickGuard guard(win32::openingClick);
    const int chosen = TrackPopupMenu(
        popup, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_NONOTIFY, x, y,
        0, owner, nullptr);
    DestroyMenu(popup);
    return chosen - 1;
}

} // namespace peer
