#pragma once
// How a report list's change notifications move the selection. The list view reports every
// row whose state changed, one at a time and in no fixed order: the new row may be reported
// selected before or after the old one is cleared, and "every row" comes as row -1.

struct SelectionChange {
    int item; // -1: every row
    bool wasSelected;
    bool nowSelected;
};

// The selected row (-1: none) after `change`, when `selected` was selected before it.
int SelectedAfter(int selected, const SelectionChange& change);
