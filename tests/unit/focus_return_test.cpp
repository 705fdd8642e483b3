// Which control gets the keyboard focus back when the window is activated again.
#include "controls.h"
#include "focus_return.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FocusReturn, SavedControlElseFirstInTabOrder) {
    TButton list(nullptr), save(nullptr), end(nullptr), elsewhere(nullptr);
    const std::vector<TControl*> tabOrder = {&list, &save, &end};
    const struct {
        const char* name;
        std::vector<TControl*> tabOrder;
        const TControl* hadFocus;
        const TControl* focus;
    } cases[] = {
        {"the list had it", tabOrder, &list, &list},
        {"a button had it", tabOrder, &save, &save},
        {"the last control had it", tabOrder, &end, &end},
        {"none had it (the frame itself)", tabOrder, nullptr, &list},
        {"one that is no longer the form's had it", tabOrder, &elsewhere, &list},
        {"a form without controls", {}, &save, nullptr},
        {"a form without controls, none had it", {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlToFocus(c.tabOrder, c.hadFocus), c.focus);
    }
}

} // namespace
