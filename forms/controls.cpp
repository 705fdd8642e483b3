/*
 * Stores description settings in the controls: each class takes the keys it knows and passes the
 * rest to its base, until TComponent throws.
 */
#include "controls.h"

#include "peer.h"

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    // Without a Handle the text is only stored; with one, the peer is told at every call, equal
    // text included.
    if (Handle)
        peer::CaptionChanged(*this);
}

void TControl::SetProperty(const std::string& key, const std::string& value) {
    if (key == "Left")
        Left = PropertyInt(key, value);
    else if (key == "Top")
        Top = PropertyInt(key, value);
    else if (key == "Width")
        Width = PropertyInt(key, value);
    else if (key == "Height")
        Height = PropertyInt(key, value);
    else if (key == "TabOrder")
        TabOrder = PropertyInt(key, value);
    else if (key == "Caption")
        SetCaption(value);
    else
        TComponent::SetProperty(key, value);
}

void TButton::SetEvent(const std::string& key, TNotifyEvent handler) {
    if (key == "OnClick")
        OnClick = std::move(handler);
    else
        TComponent::SetEvent(key, std::move(handler));
}
