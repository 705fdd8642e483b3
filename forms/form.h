#pragma once
// Forms: a window whose components come from its window description.
#include "controls.h"
#include "list_view.h"
#include "menus.h"

#include <memory>
#include <utility>
#include <vector>

class TForm : public TControl {
public:
    // Handlers the description may bind to, by name.
    using HandlerTable = std::vector<std::pair<std::string, TNotifyEvent>>;

    // Builds the components from the description resource `resourceName`; throws Exception
    // when it cannot be read or does not fit.
    TForm(TComponent* owner, const std::string& resourceName, const HandlerTable& handlers);
    ~TForm() override;

    int ClientWidth = 0;
    int ClientHeight = 0;
    // A fixed frame that cannot be resized. Every form has the system menu and close box only,
    // on the button-face colour, so the description sets neither.
    bool DialogFrame = false;
    std::string FontName;
    int FontHeight = 0;
    int PixelsPerInch = 96;

    TComponent* FindComponent(const std::string& name) const;
    // The named component as class T; throws Exception if it is missing or of another class.
    template <class T> T* FindComponentAs(const std::string& name) const {
        T* found = dynamic_cast<T*>(FindComponent(name));
        if (!found)
            throw Exception("Komponente " + name + " fehlt in der Fensterbeschreibung");
        return found;
    }
    // The controls in tab order.
    std::vector<TControl*> Controls() const;
    const std::vector<std::unique_ptr<TComponent>>& Components() const { return components_; }

    void SetProperty(const std::string& key, const std::string& value) override;

private:
    std::vector<std::unique_ptr<TComponent>> components_;
};

// A published field: bound by name to the component that the description created.
template <class T> class Published {
public:
    Published(const TForm* form, const char* name) : component_(form->FindComponentAs<T>(name)) {}
    T* operator->() const { return component_; }
    operator T*() const { return component_; }

private:
    T* component_;
};
