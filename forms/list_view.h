#pragma once
// Report-style list view with columns, rows and sub-items.
#include "controls.h"

#include <deque>
#include <memory>
#include <vector>

class TListView;

class TListColumn {
public:
    TListColumn(TListView& view, int index) : view_(view), index_(index) {}
    // A column belongs to its list for good.
    TListColumn(const TListColumn&) = delete;
    TListColumn& operator=(const TListColumn&) = delete;
    int Width() const { return width_; }
    void SetWidth(int width);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    int Index() const { return index_; }

private:
    TListView& view_;
    int index_;
    int width_ = 50;
    std::string caption_;
};

class TListColumns {
public:
    explicit TListColumns(TListView& view) : view_(view) {}
    TListColumns(const TListColumns&) = delete;
    TListColumns& operator=(const TListColumns&) = delete;
    // Appends a column at the right end.
    TListColumn* Add();
    int Count() const { return static_cast<int>(columns_.size()); }
    TListColumn* operator[](int index) const {
        return columns_.at(static_cast<size_t>(index)).get();
    }

private:
    TListView& view_;
    std::vector<std::unique_ptr<TListColumn>> columns_;
};

class TListItem;

// The texts of a row's further columns; each added text shows in the next column.
class TSubItems : public TStrings {
public:
    // A row of the report list usually gets one text for each further column.
    explicit TSubItems(TListItem& item) : item_(item) { Reserve(2); }
    TSubItems(const TSubItems&) = delete;
    TSubItems& operator=(const TSubItems&) = delete;

protected:
    void Inserted(int index) override;

private:
    TListItem& item_;
};

class TListItem {
public:
    TListItem(TListView& view, int index) : view_(view), index_(index), subItems_(*this) {}
    // A row belongs to its list for good, and its sub-items to the row.
    TListItem(const TListItem&) = delete;
    TListItem& operator=(const TListItem&) = delete;
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    TSubItems* SubItems() { return &subItems_; }
    const TSubItems* SubItems() const { return &subItems_; }
    int Index() const { return index_; }
    TListView& ListView() const { return view_; }

private:
    TListView& view_;
    int index_;
    std::string caption_;
    TSubItems subItems_;
};

class TListItems {
public:
    explicit TListItems(TListView& view) : view_(view) {}
    TListItems(const TListItems&) = delete;
    TListItems& operator=(const TListItems&) = delete;
    // Appends a new, empty row at the end.
    TListItem* Add();
    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* operator[](int index) { return &items_.at(static_cast<size_t>(index)); }
    const TListItem* operator[](int index) const { return &items_.at(static_cast<size_t>(index)); }
    void Clear() { items_.clear(); }

private:
    TListView& view_;
    // A deque keeps every row where it is while rows are appended.
    std::deque<TListItem> items_;
};

enum class TMouseButton { mbLeft, mbRight };

class TListView : public TControl {
public:
    explicit TListView(TComponent* owner);

    std::unique_ptr<TListColumns> Columns;
    std::unique_ptr<TListItems> Items;
    bool ReadOnly = false;
    bool ReportView = false;
    TNotifyEvent OnClick;
    // The latest left click into the list.
    TMouseClick LastClick;
    // The context-menu key or Shift+F10 in the list; mouse clicks never raise it.
    TNotifyEvent OnContextPopup;
    // Screen point where a menu asked for by key belongs.
    TPoint ContextPoint;

    // Removes all rows.
    void Clear();
    // The selected row, or null.
    TListItem* Selected() const;
    // The platform reports the row that became selected (-1: none).
    void SelectionChangedTo(int index);
    // A mouse click into the list at a screen point, as reported by the platform with its
    // message time: only a left click counts as the list's click.
    void MouseClick(TMouseButton button, TPoint screenPoint, std::uint32_t time = 0);
    // The context-menu key or Shift+F10, as reported by the platform with the point where a
    // menu belongs.
    void ContextMenuKey(TPoint screenPoint);

    void SetProperty(const std::string& key, const std::string& value) override;
    void SetEvent(const std::string& key, TNotifyEvent handler) override;

private:
    int selected_ = -1;
};
