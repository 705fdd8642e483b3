#include "menus.h"

#include "peer.h"

void TMenuItem::SetProperty(const std::string& key, const std::string& value) {
    if (key == "Caption")
        Caption = value;
    else if (key == "Enabled")
        Enabled = PropertyBool(key, value);
    else
        TComponent::SetProperty(key, value);
}

void TMenuItem::SetEvent(const std::string& key, TNotifyEvent handler) {
    if (key == "OnClick")
        OnClick = std::move(handler);
    else
        TComponent::SetEvent(key, std::move(handler));
}

void TPopupMenu::Popup(int x, int y, const std::optional<TMouseClick>& openedBy) {
    const int chosen = peer::TrackPopup(*this, x, y, openedBy);
    if (chosen < 0) // nothing chosen
        return;
    const auto index = static_cast<size_t>(chosen);
    if (index < Items.size() && !Items[index]->IsLine() && Items[index]->Enabled)
        DispatchChoice(Items[index]->OnClick, Items[index]);
}
