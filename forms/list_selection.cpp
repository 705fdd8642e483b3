#include "list_selection.h"

int SelectedAfter(int selected, const SelectionChange& change) {
    if (change.nowSelected)
        return change.item;
    // Clearing a row other than the selected one (the old row, reported after the new one was
    // selected) leaves the selection where it is.
    if (change.wasSelected && (change.item == -1 || change.item == selected))
        return -1;
    return selected;
}
