#pragma once
#include "list_view.h"

#include <string>

// The internal (key) name of a row: its first sub-item, empty if it has none.
inline std::string InternalName(const TListItem& row) {
    const TSubItems& cells = *row.SubItems();
    return cells.Count() > 0 ? cells[0] : std::string();
}
