/*
 * Compares hadFocus by address without dereferencing it; one not in the list gives the first
 * control.
 */
#include "focus_return.h"

#include <algorithm>

TControl* ControlToFocus(const std::vector<TControl*>& tabOrder, const TControl* hadFocus) {
    if (tabOrder.empty())
        return nullptr;
    const auto found = std::find(tabOrder.begin(), tabOrder.end(), hadFocus);
    return hadFocus && found != tabOrder.end() ? *found : tabOrder.front();
}
