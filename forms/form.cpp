/*
 * Builds a form from its parsed description in one pass: the first section configures the form
 * itself, and each later one becomes a component that is created, named, linked to its parent,
 * configured and then stored in components_. That vector owns the components, while menus and
 * callers of FindComponent hold plain pointers into it. Since a lookup sees only what is already
 * stored, the order of the sections matters.
 */
#include "form.h"

#include "form_description.h"
#include "peer.h"

#include <algorithm>

namespace {

std::unique_ptr<TComponent> CreateComponent(const std::string& className, TComponent* owner) {
    if (className == "TListView")
        return std::make_unique<TListView>(owner);
    if (className == "TButton")
        return std::make_unique<TButton>(owner);
    if (className == "TPopupMenu")
        return std::make_unique<TPopupMenu>(owner);
    if (className == "TMenuItem")
        return std::make_unique<TMenuItem>(owner);
    throw Exception("Unbekannte Klasse in der Fensterbeschreibung: " + className);
}

void Apply(TComponent& component, const ComponentDescription& description,
           const TForm::HandlerTable& handlers) {
    for (const auto& [key, value] : description.settings) {
        // The prefix alone decides: "OnClick = X" looks up X in the handler table, so a plain
        // property whose name starts with "On" would never reach SetProperty.
        if (key.rfind("On", 0) == 0) {
            const auto handler =
                std::find_if(handlers.begin(), handlers.end(),
                             [&value](const auto& entry) { return entry.first == value; });
            if (handler == handlers.end())
                throw Exception("Unbekannte Ereignisbehandlung " + value);
            component.SetEvent(key, handler->second);
        } else {
            component.SetProperty(key, value);
        }
    }
}

} // namespace

TForm::TForm(TComponent* owner, const std::string& resourceName, const HandlerTable& handlers)
    : TControl(owner) {
    const auto description = ParseFormDescription(peer::LoadFormResource(resourceName));
    // The parser throws on a description without sections, so front() exists.
    const ComponentDescription& self = description.front();
    SetName(self.name);
    // During this constructor the virtual calls stop at TForm: a derived form's override of
    // SetProperty or SetEvent is not used for its own section.
    Apply(*this, self, handlers);
    int tabOrder = 0;
    for (size_t i = 1; i < description.size(); ++i) {
        const ComponentDescription& entry = description[i];
        // FindComponent searches the stored components only, so the form's own name needs its own
        // test.
        if (FindComponent(entry.name) || entry.name == Name())
            throw Exception("Doppelter Name in der Fensterbeschreibung: " + entry.name);
        auto component = CreateComponent(entry.className, this);
        component->SetName(entry.name);
        if (auto* control = dynamic_cast<TControl*>(component.get())) {
            if (entry.parent != Name())
                throw Exception("Steuerelement " + entry.name + " gehoert nicht zum Fenster");
            control->Parent = this;
            control->TabOrder = tabOrder++;
        } else if (auto* item = dynamic_cast<TMenuItem*>(component.get())) {
            // A menu's section must come before those of its items. The cast gives null both for a
            // name not found and for a component that is no popup menu.
            auto* menu = dynamic_cast<TPopupMenu*>(FindComponent(entry.parent));
            if (!menu)
                throw Exception("Menuepunkt " + entry.name + " ohne Menue");
            menu->Items.push_back(item);
        }
        // Runs after the default TabOrder is set, so that a TabOrder setting replaces it. The
        // counter takes no notice: if the third control sets 0, the three hold 0, 1 and 0.
        Apply(*component, entry, handlers);
        components_.push_back(std::move(component));
    }
}

// The window goes first, while the components still exist: components_ is destroyed only after
// this body.
TForm::~TForm() {
    if (Handle)
        peer::DestroyFormWindow(*this);
}

TComponent* TForm::FindComponent(const std::string& name) const {
    for (const auto& component : components_)
        if (component->Name() == name)
            return component.get();
    return nullptr;
}

std::vector<TControl*> TForm::Controls() const {
    std::vector<TControl*> controls;
    for (const auto& component : components_)
        if (auto* control = dynamic_cast<TControl*>(component.get()))
            controls.push_back(control);
    // Stable, so controls with equal TabOrder keep the order of the description: 0, 1, 0 puts the
    // third control between the first and the second.
    std::stable_sort(controls.begin(), controls.end(), [](const TControl* a, const TControl* b) {
        return a->TabOrder < b->TabOrder;
    });
    return controls;
}

// BorderStyle accepts only "Dialog"; another value throws inside the conditional, before
// DialogFrame is assigned.
void TForm::SetProperty(const std::string& key, const std::string& value) {
    if (key == "ClientWidth")
        ClientWidth = PropertyInt(key, value);
    else if (key == "ClientHeight")
        ClientHeight = PropertyInt(key, value);
    else if (key == "BorderStyle")
        DialogFrame = value == "Dialog" ? true : throw Exception("Rahmen: " + value);
    else if (key == "FontName")
        FontName = value;
    else if (key == "FontHeight")
        FontHeight = PropertyInt(key, value);
    else if (key == "PixelsPerInch")
        PixelsPerInch = PropertyInt(key, value);
    else
        TControl::SetProperty(key, value);
}
