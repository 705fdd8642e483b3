// The popup menu: built from the model's items each time it opens, tracked until a choice.
#include "../called_by_system.h"
#include "../double_click_guard.h"
#include "../peer.h"
#include "win32_peer.h"

#include <cstdint>
#include <optional>

namespace win32 {
namespace {

ButtonMessage ButtonMessageOf(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        return ButtonMessage::Press;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        return ButtonMessage::Release;
    default:
        return ButtonMessage::Other;
    }
}

// Puts a DoubleClickGuard between the menu's own loop and the messages it is about to act on,
// for as long as the menu of that click is open.
class MenuClickFilter {
public:
    explicit MenuClickFilter(const std::optional<TMouseClick>& openedBy) {
        if (!openedBy)
            return;
        guard_.emplace(*openedBy,
                       DoubleClickLimits{GetDoubleClickTime(), GetSystemMetrics(SM_CXDOUBLECLK),
                                         GetSystemMetrics(SM_CYDOUBLECLK)});
        active = this;
        hook_ = SetWindowsHookExA(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
    }
    ~MenuClickFilter() {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        if (active == this)
            active = nullptr;
    }
    MenuClickFilter(const MenuClickFilter&) = delete;
    MenuClickFilter& operator=(const MenuClickFilter&) = delete;

private:
    // The menu's loop offers every message here before it acts on it.
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
        const bool drop = CalledBySystem(false, [&] {
            if (code != MSGF_MENU || !active)
                return false;
            const MSG& message = *reinterpret_cast<const MSG*>(lParam);
            return active->guard_->Drops(ButtonMessageOf(message.message),
                                         static_cast<std::uint32_t>(message.time),
                                         {message.pt.x, message.pt.y});
        });
        return drop ? TRUE : CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // A hook procedure gets no context of its own: the open menu's filter is found here, the
    // one file-scope variable the menu needs.
    static inline MenuClickFilter* active = nullptr;
    std::optional<DoubleClickGuard> guard_;
    HHOOK hook_ = nullptr;
};

} // namespace
} // namespace win32

namespace peer {

int TrackPopup(TPopupMenu& menu, int x, int y, const std::optional<TMouseClick>& openedBy) {
    const HMENU popup = CreatePopupMenu();
    if (!popup)
        throw win32::Win32Error("Menue kann nicht angelegt werden");
    for (size_t i = 0; i < menu.Items.size(); ++i) {
        const TMenuItem& item = *menu.Items[i];
        if (item.IsLine())
            AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(popup, MF_STRING | (item.Enabled ? UINT{MF_ENABLED} : UINT{MF_GRAYED}),
                        i + 1, item.Caption.c_str());
    }
    const HWND owner = win32::MainWindow();
    if (owner)
        SetForegroundWindow(owner);
    const win32::MenuClickFilter filter(openedBy);
    const int chosen = TrackPopupMenu(
        popup, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_NONOTIFY, x, y,
        0, owner, nullptr);
    DestroyMenu(popup);
    return chosen - 1;
}

} // namespace peer
