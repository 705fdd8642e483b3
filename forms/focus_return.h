#pragma once
// Where the keyboard focus goes when a form is activated again. The platform itself puts it on
// the form's own window, where no key does anything.
#include <vector>

class TControl;

// The control that had the focus when the form lost the activation, while it is still one of
// the form's controls; else the first in tab order; null when the form has no controls.
TControl* ControlToFocus(const std::vector<TControl*>& tabOrder, const TControl* hadFocus);
