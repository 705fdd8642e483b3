// The window laid out for a screen resolution: every length from the window description at its
// own resolution, so that any chain of changes comes back to the first layout.
#include "form_layout.h"
#include "test_support.h"

#include <climits>
#include <ostream>
#include <vector>

void PrintTo(const Bounds& b, std::ostream* out) {
    *out << "(" << b.left << ", " << b.top << ", " << b.width << ", " << b.height << ")";
}

void PrintTo(const ControlLayout& control, std::ostream* out) {
    PrintTo(control.bounds, out);
    *out << " columns";
    for (int width : control.columnWidths)
        *out << " " << width;
}

void PrintTo(const FormLayout& layout, std::ostream* out) {
    *out << "client " << layout.clientWidth << "x" << layout.clientHeight << ", font "
         << layout.fontHeight;
    for (const ControlLayout& control : layout.controls) {
        *out << "; ";
        PrintTo(control, out);
    }
}

namespace {

TEST(ScaledLength, RoundsToTheNearestPixelLikeMulDiv) {
    const struct {
        int length;
        int designDpi;
        int dpi;
        int scaled;
    } cases[] = {
        {580, 96, 96, 580},
        {326, 96, 120, 408}, // 407.5: a half goes up
        {545, 96, 120, 681}, // 681.25
        {-11, 96, 144, -17}, // -16.5: a half goes away from zero, also below it
        {-11, 96, 168, -19}, // -19.25
        {0, 96, 288, 0},
        {333, 120, 96, 266}, // 266.4: a description made for a larger scale shrinks
        {27, 120, 96, 22},   // 21.6
        {100, 0, 144, 100},  // no design resolution: nothing to scale from
        {INT_MAX, 96, 192, INT_MAX},
        {INT_MIN, 96, 192, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " at " << c.dpi << " from " << c.designDpi);
        EXPECT_EQ(ScaledLength(c.length, c.designDpi, c.dpi), c.scaled);
    }
}

// The main window's description: client 580 x 326, font -11, the list at (16, 16, 545, 265),
// the buttons at (16, 288, 201, 25) and (440, 288, 121, 25), columns 300, 163 and 60, all at
// 96 dpi. The expected figures are worked out by hand.
class MainWindowLayout : public test::ProgramTest {};

TEST_F(MainWindowLayout, AtEachResolution) {
    const TfrmDienste& form = CreateWindow();
    const struct {
        int dpi;
        FormLayout layout;
    } cases[] = {
        {96,
         {580,
          326,
          -11,
          {{{16, 16, 545, 265}, {300, 163, 60}},
           {{16, 288, 201, 25}, {}},
           {{440, 288, 121, 25}, {}}}}},
        {120,
         {725,
          408,
          -14,
          {{{20, 20, 681, 331}, {375, 204, 75}},
           {{20, 360, 251, 31}, {}},
           {{550, 360, 151, 31}, {}}}}},
        {144,
         {870,
          489,
          -17,
          {{{24, 24, 818, 398}, {450, 245, 90}},
           {{24, 432, 302, 38}, {}},
           {{660, 432, 182, 38}, {}}}}},
        {168,
         {1015,
          571,
          -19,
          {{{28, 28, 954, 464}, {525, 285, 105}},
           {{28, 504, 352, 44}, {}},
           {{770, 504, 212, 44}, {}}}}},
        {192,
         {1160,
          652,
          -22,
          {{{32, 32, 1090, 530}, {600, 326, 120}},
           {{32, 576, 402, 50}, {}},
           {{880, 576, 242, 50}, {}}}}},
        {288,
         {1740,
          978,
          -33,
          {{{48, 48, 1635, 795}, {900, 489, 180}},
           {{48, 864, 603, 75}, {}},
           {{1320, 864, 363, 75}, {}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(LayoutForDpi(form, c.dpi), c.layout);
    }
}

// As a window goes from monitor to monitor: nothing of one layout leaks into the next, and the
// description itself is not touched.
TEST_F(MainWindowLayout, ChainOfChangesComesBackExactly) {
    const TfrmDienste& form = CreateWindow();
    const FormLayout first = LayoutForDpi(form, 96);
    const int chain[] = {144, 120, 192, 168, 288, 120, 96};
    FormLayout last;
    for (int dpi : chain)
        last = LayoutForDpi(form, dpi);
    EXPECT_EQ(last, first);
    EXPECT_EQ(form.ClientWidth, 580);
    EXPECT_EQ(form.FontHeight, -11);
    EXPECT_EQ(form.LstDienste->Width, 545);
    EXPECT_EQ((*form.LstDienste->Columns)[1]->Width(), 163);
}

// A description written at another resolution, with controls listed out of tab order.
class DescribedLayout : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }
    void TearDown() override { headless::Reset(); }

    static std::string Description(int pixelsPerInch) {
        return "[Form]\nClass = TForm\nClientWidth = 500\nClientHeight = 301\nFontHeight = -15\n"
               "PixelsPerInch = " +
               std::to_string(pixelsPerInch) +
               "\n"
               "[Knopf]\nClass = TButton\nParent = Form\nLeft = 10\nTop = 270\nWidth = 333\n"
               "Height = 27\nTabOrder = 1\n"
               "[Liste]\nClass = TListView\nParent = Form\nLeft = 5\nTop = 6\nWidth = 490\n"
               "Height = 250\nTabOrder = 0\n";
    }
};

TEST_F(DescribedLayout, ScaledFromItsOwnResolution) {
    const struct {
        const char* name;
        int pixelsPerInch;
        int dpi;
        FormLayout layout;
    } cases[] = {
        {"made at 120, shown at 120",
         120,
         120,
         {500, 301, -15, {{{5, 6, 490, 250}, {100, 41}}, {{10, 270, 333, 27}, {}}}}},
        {"made at 120, shown at 96",
         120,
         96,
         {400, 241, -12, {{{4, 5, 392, 200}, {80, 33}}, {{8, 216, 266, 22}, {}}}}},
        {"made at 120, shown at 240",
         120,
         240,
         {1000, 602, -30, {{{10, 12, 980, 500}, {200, 82}}, {{20, 540, 666, 54}, {}}}}},
        {"no resolution given: 96",
         0,
         144,
         {750, 452, -23, {{{8, 9, 735, 375}, {150, 62}}, {{15, 405, 500, 41}, {}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Get().formResource = Description(c.pixelsPerInch);
        TForm form(nullptr, "Form", {});
        auto* list = form.FindComponentAs<TListView>("Liste");
        list->Columns->Add()->SetWidth(100);
        list->Columns->Add()->SetWidth(41);
        EXPECT_EQ(LayoutForDpi(form, c.dpi), c.layout);
    }
}

} // namespace
