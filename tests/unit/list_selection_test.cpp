// The selection follows the list view's change notifications in whatever order they come.
#include "list_selection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ListSelection, NotificationOrders) {
    const struct {
        const char* name;
        int selectedBefore;
        std::vector<SelectionChange> changes;
        int selectedAfter;
    } cases[] = {
        {"first selection", -1, {{3, false, true}}, 3},
        {"old row cleared, then new row selected", 2, {{2, true, false}, {5, false, true}}, 5},
        {"new row selected, then old row cleared", 2, {{5, false, true}, {2, true, false}}, 5},
        {"selected row cleared", 4, {{4, true, false}}, -1},
        {"every row cleared", 4, {{-1, true, false}}, -1},
        {"every row cleared, none selected", -1, {{-1, true, false}}, -1},
        {"focus moves to an unselected row", 1, {{6, false, false}}, 1},
        {"another row loses a state it never had", 1, {{0, false, false}}, 1},
        {"the selected row reported selected again", 7, {{7, true, true}}, 7},
        {"click beside the first column: cleared, nothing new", 0, {{0, true, false}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int selected = c.selectedBefore;
        for (const SelectionChange& change : c.changes)
            selected = SelectedAfter(selected, change);
        EXPECT_EQ(selected, c.selectedAfter);
    }
}

} // namespace
