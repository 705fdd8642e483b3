#include "list_view.h"

#include "peer.h"

void TListColumn::SetWidth(int width) {
    width_ = width;
    if (view_.Handle)
        peer::ListColumnChanged(view_, index_);
}

void TListColumn::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (view_.Handle)
        peer::ListColumnChanged(view_, index_);
}

TListColumn* TListColumns::Add() {
    columns_.push_back(std::make_unique<TListColumn>(view_, Count()));
    if (view_.Handle)
        peer::ListColumnAdded(view_, Count() - 1);
    return columns_.back().get();
}

void TSubItems::Inserted(int index) {
    TListView& view = item_.ListView();
    if (view.Handle)
        peer::ListCellChanged(view, item_.Index(), index + 1);
}

void TListItem::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    if (view_.Handle)
        peer::ListCellChanged(view_, index_, 0);
}

TListItem* TListItems::Add() {
    items_.emplace_back(view_, Count());
    if (view_.Handle)
        peer::ListRowAdded(view_, Count() - 1);
    return &items_.back();
}

TListView::TListView(TComponent* owner)
    : TControl(owner), Columns(std::make_unique<TListColumns>(*this)),
      Items(std::make_unique<TListItems>(*this)) {}

void TListView::Clear() {
    Items->Clear();
    selected_ = -1;
    if (Handle)
        peer::ListCleared(*this);
}

TListItem* TListView::Selected() const {
    return selected_ >= 0 && selected_ < Items->Count() ? (*Items)[selected_] : nullptr;
}

void TListView::SelectionChangedTo(int index) {
    selected_ = index >= 0 && index < Items->Count() ? index : -1;
}

void TListView::MouseClick(TMouseButton button, TPoint screenPoint, std::uint32_t time) {
    if (button != TMouseButton::mbLeft)
        return;
    LastClick = {screenPoint, time};
    DispatchEvent(OnClick, this);
}

void TListView::ContextMenuKey(TPoint screenPoint) {
    ContextPoint = screenPoint;
    DispatchEvent(OnContextPopup, this);
}

void TListView::SetProperty(const std::string& key, const std::string& value) {
    if (key == "ReadOnly")
        ReadOnly = PropertyBool(key, value);
    else if (key == "ViewStyle") {
        if (value != "Report")
            throw Exception("Nur die Berichtsansicht wird unterstuetzt: " + value);
        ReportView = true;
    } else
        TControl::SetProperty(key, value);
}

void TListView::SetEvent(const std::string& key, TNotifyEvent handler) {
    if (key == "OnClick")
        OnClick = std::move(handler);
    else if (key == "OnContextPopup")
        OnContextPopup = std::move(handler);
    else
        TControl::SetEvent(key, std::move(handler));
}
