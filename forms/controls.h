#pragma once
// Visible controls: the common base and the push button.
#include "component.h"

class TForm;

class TControl : public TComponent {
public:
    using TComponent::TComponent;

    TForm* Parent = nullptr;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int TabOrder = 0;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    void SetProperty(const std::string& key, const std::string& value) override;

private:
    std::string caption_;
};

class TButton : public TControl {
public:
    using TControl::TControl;

    TNotifyEvent OnClick;
    // A click by mouse, space bar or the accelerator of the "&" caption.
    void Click() { DispatchEvent(OnClick, this); }

    void SetEvent(const std::string& key, TNotifyEvent handler) override;
};
