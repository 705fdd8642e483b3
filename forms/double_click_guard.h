#pragma once
// Which mouse-button messages a menu opened by a click drops. Such a menu lies under the
// pointer with its first item at the click point, so the second click of a habitual double
// click would choose that item. While the menu is open, a press within the system's
// double-click time of the opening click, and within the double-click rectangle centred on that
// point, is dropped together with the release that follows it. Keys, and clicks after that,
// choose as always.
#include "system.h"

#include <cstdint>

// The system's double-click limits: milliseconds, and the width and height of the whole
// rectangle around the first click (SM_CXDOUBLECLK, SM_CYDOUBLECLK), in pixels.
struct DoubleClickLimits {
    std::uint32_t time;
    int width;
    int height;
};

enum class ButtonMessage { Press, Release, Other };

class DoubleClickGuard {
public:
    DoubleClickGuard(const TMouseClick& opening, const DoubleClickLimits& limits)
        : opening_(opening), limits_(limits) {}

    // True when the message, seen while the menu is open, must not reach the menu. `time` is on
    // the same wrapping millisecond clock as the opening click's.
    bool Drops(ButtonMessage message, std::uint32_t time, TPoint point);

private:
    bool IsSecondClick(std::uint32_t time, TPoint point) const;

    TMouseClick opening_;
    DoubleClickLimits limits_;
    bool dropRelease_ = false;
};
