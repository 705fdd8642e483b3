/*
 * Turns description text into typed values and ends the chain of key lookups: a key that no
 * derived class took is thrown here with the component's name.
 */
#include "component.h"

#include <charconv>

void TComponent::SetProperty(const std::string& key, const std::string& /*value*/) {
    UnknownProperty(*this, key);
}

void TComponent::SetEvent(const std::string& key, TNotifyEvent /*handler*/) {
    UnknownProperty(*this, key);
}

int PropertyInt(const std::string& key, const std::string& value) {
    int result = 0;
    const char* end = value.data() + value.size();
    // from_chars skips no blanks and takes no plus sign; "12px" stops at 'p', so ptr differs from
    // end, and 99999999999 fails through ec.
    const auto [ptr, ec] = std::from_chars(value.data(), end, result);
    if (ec != std::errc() || ptr != end || value.empty())
        throw Exception("Ungueltige Zahl fuer " + key + ": " + value);
    return result;
}

bool PropertyBool(const std::string& key, const std::string& value) {
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    throw Exception("Ungueltiger Wahrheitswert fuer " + key + ": " + value);
}

void UnknownProperty(const TComponent& component, const std::string& key) {
    throw Exception("Unbekannte Eigenschaft " + key + " bei " + component.Name());
}
