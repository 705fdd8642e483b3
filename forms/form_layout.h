#pragma once
// A form's layout at a screen resolution. Every length comes from the window description, which
// gives it at the description's own resolution, and is scaled from there, never from an
// earlier layout: any chain of resolutions ends exactly where it began.
#include <vector>

class TForm;

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Bounds&) const = default;
};

struct ControlLayout {
    Bounds bounds;
    // A list's column widths, left to right; empty for other controls.
    std::vector<int> columnWidths;
    bool operator==(const ControlLayout&) const = default;
};

struct FormLayout {
    int clientWidth = 0;
    int clientHeight = 0;
    // A font height as the description gives it: negative for the characters' own height.
    int fontHeight = 0;
    // In tab order, as TForm::Controls() gives them.
    std::vector<ControlLayout> controls;
    bool operator==(const FormLayout&) const = default;
};

// A length given at `designDpi`, at `dpi`: the nearest pixel, halves away from zero (as the
// platform's MulDiv rounds), held within the range of int.
int ScaledLength(int length, int designDpi, int dpi);
// The resolution the form's description was written for (96 when it names none).
int DesignDpi(const TForm& form);
FormLayout LayoutForDpi(const TForm& form, int dpi);
