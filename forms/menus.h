#pragma once
// Popup menu with its items.
#include "component.h"

#include <optional>
#include <vector>

class TMenuItem : public TComponent {
public:
    using TComponent::TComponent;

    std::string Caption;
    // A greyed item is shown but cannot be chosen.
    bool Enabled = true;
    TNotifyEvent OnClick;

    // "-" as caption makes the item a separator line, which cannot be chosen.
    bool IsLine() const { return Caption == "-"; }
    void Click() { DispatchEvent(OnClick, this); }

    void SetProperty(const std::string& key, const std::string& value) override;
    void SetEvent(const std::string& key, TNotifyEvent handler) override;
};

class TPopupMenu : public TComponent {
public:
    using TComponent::TComponent;

    // The menu's items in order; the form owns them.
    std::vector<TMenuItem*> Items;

    // Shows the menu at a screen point and runs the chosen item's click handler; a greyed
    // item or a separator runs nothing. `openedBy` is the click that opened the menu, if one
    // did: the second click of a double click is then not taken as a choice.
    void Popup(int x, int y, const std::optional<TMouseClick>& openedBy = std::nullopt);
};
