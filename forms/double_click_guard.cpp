#include "double_click_guard.h"

#include <cstdlib>
#include <utility>

bool DoubleClickGuard::Drops(ButtonMessage message, std::uint32_t time, TPoint point) {
    switch (message) {
    case ButtonMessage::Press:
        dropRelease_ = IsSecondClick(time, point);
        return dropRelease_;
    case ButtonMessage::Release:
        return std::exchange(dropRelease_, false);
    case ButtonMessage::Other:
        break;
    }
    return false;
}

bool DoubleClickGuard::IsSecondClick(std::uint32_t time, TPoint point) const {
    // Unsigned, so that the difference holds across the clock's wrap-around.
    const std::uint32_t elapsed = time - opening_.time;
    // The limits are the whole rectangle, centred on the first click: half of each either way.
    return elapsed <= limits_.time && 2 * std::abs(point.x - opening_.point.x) <= limits_.width &&
           2 * std::abs(point.y - opening_.point.y) <= limits_.height;
}
