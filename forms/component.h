#pragma once
// Components: named objects with an owner, built from a window description.
#include "system.h"

#include <functional>
#include <string>

// Click and similar events; the sender is passed as the handler's only argument.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner) : owner_(owner) {}
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TComponent* Owner() const { return owner_; }

    // Applies one "key = value" setting of the window description; throws on an unknown key.
    virtual void SetProperty(const std::string& key, const std::string& value);
    // Binds one event of the window description ("OnClick") to a handler; throws if unknown.
    virtual void SetEvent(const std::string& key, TNotifyEvent handler);

    // The platform object behind the component (a window handle), null while none exists.
    void* Handle = nullptr;

private:
    TComponent* owner_;
    std::string name_;
};

// Runs an event handler; an exception escaping it is shown by the application and dropped.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);
// The same for the item chosen in a menu that a running handler opened.
void DispatchChoice(const TNotifyEvent& handler, TObject* sender);

// Conversions for description values; they throw Exception on malformed text.
int PropertyInt(const std::string& key, const std::string& value);
bool PropertyBool(const std::string& key, const std::string& value);
[[noreturn]] void UnknownProperty(const TComponent& component, const std::string& key);
