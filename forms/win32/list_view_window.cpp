// The report list: a SysListView32 that mirrors the model's columns, rows and selection, and
// reports clicks, keys and selection changes back to the model.
#include "../list_selection.h"
#include "../peer.h"
#include "win32_peer.h"

#include <cstdint>

namespace win32 {
namespace {

// A row's or column's index as a list view message's wParam: never negative here.
WPARAM IndexParam(int index) {
    return static_cast<WPARAM>(index);
}

void SetColumn(TListView& view, int index, bool insert) {
    const TListColumn& column = *(*view.Columns)[index];
    LVCOLUMNA data{};
    data.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
    data.fmt = LVCFMT_LEFT;
    data.cx = FormWindowOf(*view.Parent).scale(column.Width());
    data.pszText = const_cast<char*>(column.Caption().c_str());
    SendMessageA(WindowOf(view), insert ? LVM_INSERTCOLUMNA : LVM_SETCOLUMNA, IndexParam(index),
                 reinterpret_cast<LPARAM>(&data));
}

void SetCell(HWND list, const TListItem& item, int column) {
    const std::string& text = column == 0 ? item.Caption() : (*item.SubItems())[column - 1];
    LVITEMA data{};
    data.iSubItem = column;
    data.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, IndexParam(item.Index()), reinterpret_cast<LPARAM>(&data));
}

// The plain sequence for a report list: insert the row with its caption, then set each
// further cell.
void InsertRow(HWND list, const TListItem& item) {
    LVITEMA data{};
    data.mask = LVIF_TEXT;
    data.iItem = item.Index();
    data.pszText = const_cast<char*>(item.Caption().c_str());
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&data));
    for (int column = 1; column <= item.SubItems()->Count(); ++column)
        SetCell(list, item, column);
}

// Where a menu asked for by key belongs: just below the selected row's first cell, or at the
// list's top-left corner.
TPoint KeyboardMenuPoint(const TListView& view) {
    const HWND list = WindowOf(view);
    RECT where{};
    GetWindowRect(list, &where);
    POINT point{where.left, where.top};
    if (const TListItem* selected = view.Selected()) {
        SendMessageA(list, LVM_ENSUREVISIBLE, IndexParam(selected->Index()), FALSE);
        RECT cell{};
        cell.left = LVIR_LABEL;
        if (SendMessageA(list, LVM_GETITEMRECT, IndexParam(selected->Index()),
                         reinterpret_cast<LPARAM>(&cell))) {
            point = {cell.left, cell.bottom};
            ClientToScreen(list, &point);
        }
    }
    return {point.x, point.y};
}

bool IsContextMenuKey(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    return message.wParam == VK_APPS ||
           (message.wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_MENU) >= 0);
}

} // namespace

HWND CreateListViewWindow(TListView& view, const FormWindow& window, int id, const Bounds& at) {
    // Single selection, headers that cannot be clicked, labels not editable.
    DWORD style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER;
    if (!view.ReadOnly)
        style |= LVS_EDITLABELS;
    const HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", style, at.left, at.top,
                                      at.width, at.height, WindowOf(*window.form),
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                      GetModuleHandleA(nullptr), nullptr);
    if (!list)
        return nullptr;
    view.Handle = list;
    for (int i = 0; i < view.Columns->Count(); ++i)
        SetColumn(view, i, true);
    // The window is not shown yet: painting row by row while they are replayed would only
    // cost time.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LVM_SETITEMCOUNT, IndexParam(view.Items->Count()), 0);
    for (int i = 0; i < view.Items->Count(); ++i)
        InsertRow(list, *(*view.Items)[i]);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    return list;
}

void OnListNotify(TListView& view, const NMHDR& header) {
    switch (header.code) {
    case NM_CLICK: {
        // Only a left click is the list's click; a right click opens nothing.
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
        POINT point = click.ptAction;
        ClientToScreen(header.hwndFrom, &point);
        view.MouseClick(TMouseButton::mbLeft, {point.x, point.y},
                        static_cast<std::uint32_t>(GetMessageTime()));
        break;
    }
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        if (!(change.uChanged & LVIF_STATE))
            break;
        const TListItem* selected = view.Selected();
        view.SelectionChangedTo(
            SelectedAfter(selected ? selected->Index() : -1,
                          {change.iItem, (change.uOldState & LVIS_SELECTED) != 0,
                           (change.uNewState & LVIS_SELECTED) != 0}));
        break;
    }
    default:
        break;
    }
}

void SetColumnWidths(TListView& view, const std::vector<int>& widths) {
    for (size_t i = 0; i < widths.size(); ++i)
        SendMessageA(WindowOf(view), LVM_SETCOLUMNWIDTH, i, MAKELPARAM(widths[i], 0));
}

// Whichever way the platform would turn these keys into WM_CONTEXTMENU, a right click must not
// open the menu; so the keys are taken here, before the list sees them.
bool ServeContextMenuKey(const MSG& message) {
    if (!IsContextMenuKey(message))
        return false;
    auto* view = dynamic_cast<TListView*>(ControlOf(message.hwnd));
    if (!view)
        return false;
    view->ContextMenuKey(KeyboardMenuPoint(*view));
    return true;
}

} // namespace win32

namespace peer {

void ListColumnAdded(TListView& view, int index) {
    win32::SetColumn(view, index, true);
}

void ListColumnChanged(TListView& view, int index) {
    win32::SetColumn(view, index, false);
}

void ListRowAdded(TListView& view, int row) {
    win32::InsertRow(win32::WindowOf(view), *(*view.Items)[row]);
}

void ListCellChanged(TListView& view, int row, int column) {
    win32::SetCell(win32::WindowOf(view), *(*view.Items)[row], column);
}

void ListCleared(TListView& view) {
    SendMessageA(win32::WindowOf(view), LVM_DELETEALLITEMS, 0, 0);
}

} // namespace peer
