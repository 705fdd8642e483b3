#include "form_layout.h"

#include "form.h"

#include <algorithm>
#include <climits>

int ScaledLength(int length, int designDpi, int dpi) {
    if (designDpi <= 0)
        return length;
    const long long product = static_cast<long long>(length) * dpi;
    const long long half = designDpi / 2;
    const long long scaled = (product >= 0 ? product + half : product - half) / designDpi;
    return static_cast<int>(std::clamp<long long>(scaled, INT_MIN, INT_MAX));
}

int DesignDpi(const TForm& form) {
    return form.PixelsPerInch > 0 ? form.PixelsPerInch : 96;
}

FormLayout LayoutForDpi(const TForm& form, int dpi) {
    const int design = DesignDpi(form);
    const auto scaled = [design, dpi](int length) { return ScaledLength(length, design, dpi); };
    FormLayout layout;
    layout.clientWidth = scaled(form.ClientWidth);
    layout.clientHeight = scaled(form.ClientHeight);
    layout.fontHeight = scaled(form.FontHeight);
    for (const TControl* control : form.Controls()) {
        ControlLayout& placed = layout.controls.emplace_back();
        placed.bounds = {scaled(control->Left), scaled(control->Top), scaled(control->Width),
                         scaled(control->Height)};
        if (const auto* view = dynamic_cast<const TListView*>(control))
            for (int i = 0; i < view->Columns->Count(); ++i)
                placed.columnWidths.push_back(scaled((*view->Columns)[i]->Width()));
    }
    return layout;
}
