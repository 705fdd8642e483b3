// The main window: columns, the popup menu on a click into the list, the end button.
#include "test_support.h"

#include <tuple>
#include <vector>

namespace {

using test::Row;

class MainWindowTest : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        Sim().services = {test::Service("alpha", "Alpha-Dienst", SERVICE_STOPPED),
                          test::Service("beta", "Beta-Dienst", SERVICE_RUNNING)};
        CreateWindow();
        rowsAtStart_ = test::ListRows(Window());
        callsAtStart_ = TotalCalls();
    }

    // Calls of the manager that only a command makes.
    int CommandCalls() const {
        const sim::Manager& m = sim::Get();
        return m.Calls(sim::Call::OpenService) + m.Calls(sim::Call::StartService) +
               m.Calls(sim::Call::ControlService) + m.Calls(sim::Call::QueryServiceStatus) +
               m.Calls(sim::Call::CloseServiceHandle);
    }
    int TotalCalls() const {
        return CommandCalls() + sim::Get().Calls(sim::Call::OpenSCManager) +
               sim::Get().Calls(sim::Call::EnumServicesStatus);
    }

    std::vector<Row> rowsAtStart_;
    int callsAtStart_ = 0;
};

TEST_F(MainWindowTest, ThreeColumnsInOrder) {
    const TListColumns& columns = *Window().LstDienste->Columns;
    ASSERT_EQ(columns.Count(), 3);
    const struct {
        const char* caption;
        int width;
    } expected[] = {{"Dienst", 300}, {"intern", 163}, {"Status", 60}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(columns[i]->Caption(), expected[i].caption);
        EXPECT_EQ(columns[i]->Width(), expected[i].width);
    }
}

TEST_F(MainWindowTest, RowsAfterConstruction) {
    EXPECT_EQ(rowsAtStart_, (std::vector<Row>{{"Alpha-Dienst", "alpha", "gestoppt"},
                                              {"Beta-Dienst", "beta", "l\xE4uft"}}));
    EXPECT_EQ(Window().LstDienste->Selected(), nullptr);
    EXPECT_FALSE(Window().Dateimodus);
    EXPECT_NE(Window().hSCManager, nullptr);
}

struct ClickCase {
    const char* name;
    TPoint point;
    int selectedRow; // -1: none
};

void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class LeftClickTest : public MainWindowTest, public testing::WithParamInterface<ClickCase> {};

// Every left click into the list opens the menu at the clicked screen point, on a row or not,
// with or without a selection.
TEST_P(LeftClickTest, OpensThePopupAtTheClickedPoint) {
    const ClickCase& c = GetParam();
    if (c.selectedRow >= 0)
        SelectRow(c.selectedRow);
    Window().LstDienste->MouseClick(TMouseButton::mbLeft, c.point);
    ASSERT_EQ(Screen().popups.size(), 1u);
    EXPECT_EQ(Screen().popups[0].x, c.point.x);
    EXPECT_EQ(Screen().popups[0].y, c.point.y);
    // Closed unchosen: nothing else happens.
    EXPECT_EQ(CommandCalls(), 0);
    EXPECT_TRUE(test::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(MainWindow, LeftClickTest,
                         testing::Values(ClickCase{"on the first row", {230, 150}, 0},
                                         ClickCase{"on the second row", {240, 166}, 1},
                                         ClickCase{"below the last row", {300, 380}, -1},
                                         ClickCase{
                                             "below the last row with a selection", {301, 381}, 1},
                                         ClickCase{"at the screen origin", {0, 0}, -1},
                                         ClickCase{"far right and low", {1919, 1079}, 0}),
                         test::CaseName());

TEST_F(MainWindowTest, SecondClickOpensAtItsOwnPoint) {
    Window().LstDienste->MouseClick(TMouseButton::mbLeft, {10, 20});
    Window().LstDienste->MouseClick(TMouseButton::mbLeft, {500, 40});
    ASSERT_EQ(Screen().popups.size(), 2u);
    EXPECT_EQ(Screen().popups[1].x, 500);
    EXPECT_EQ(Screen().popups[1].y, 40);
}

TEST_F(MainWindowTest, RightClickOpensNothing) {
    SelectRow(0);
    Screen().popupChoices = {0};
    Window().LstDienste->MouseClick(TMouseButton::mbRight, {230, 150});
    EXPECT_TRUE(Screen().popups.empty());
    EXPECT_EQ(CommandCalls(), 0);
}

struct ChoiceCase {
    const char* name;
    int choice;
    std::vector<sim::OpenRequest> opens;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

class MenuChoiceTest : public MainWindowTest, public testing::WithParamInterface<ChoiceCase> {};

// Only the two command items act; the separator, "Schliessen" and a menu closed unchosen do
// nothing at all.
TEST_P(MenuChoiceTest, OnlyCommandItemsAct) {
    const ChoiceCase& c = GetParam();
    SelectRow(0);
    Screen().popupChoices = {c.choice};
    Window().LstDienste->MouseClick(TMouseButton::mbLeft, {230, 150});
    ASSERT_EQ(Sim().OpenRequests().size(), c.opens.size());
    for (size_t i = 0; i < c.opens.size(); ++i) {
        EXPECT_EQ(Sim().OpenRequests()[i].name, c.opens[i].name);
        EXPECT_EQ(Sim().OpenRequests()[i].access, c.opens[i].access);
    }
    if (c.opens.empty()) {
        EXPECT_EQ(TotalCalls(), callsAtStart_);
        EXPECT_TRUE(test::Boxes().empty());
    }
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
    EXPECT_FALSE(Application->Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, MenuChoiceTest,
    testing::Values(ChoiceCase{"Dienst starten", 0, {{"alpha", SERVICE_START}}},
                    ChoiceCase{
                        "Dienst stoppen", 1, {{"alpha", SERVICE_STOP | SERVICE_QUERY_STATUS}}},
                    ChoiceCase{"separator", 2, {}}, ChoiceCase{"Schliessen", 3, {}},
                    ChoiceCase{"closed unchosen", -1, {}}, ChoiceCase{"past the last item", 4, {}}),
    test::CaseName());

struct OpenedBy {
    const char* name;
    bool byKey;
    int selectedRow; // -1: none
};

void PrintTo(const OpenedBy& c, std::ostream* out) {
    *out << c.name;
}

struct CommandItem {
    const char* name;
    int choice;
};

void PrintTo(const CommandItem& item, std::ostream* out) {
    *out << item.name;
}

class GreyedItemTest : public MainWindowTest,
                       public testing::WithParamInterface<std::tuple<OpenedBy, CommandItem>> {};

// Start and stop act on the selected row: without one they are greyed and choosing them does
// nothing, however the menu was opened. "Schliessen" is always there.
TEST_P(GreyedItemTest, CommandItemsGreyedWithoutASelectedRow) {
    const auto& [c, item] = GetParam();
    if (c.selectedRow >= 0)
        SelectRow(c.selectedRow);
    Screen().popupChoices = {item.choice};
    if (c.byKey)
        Window().LstDienste->ContextMenuKey({50, 60});
    else
        Window().LstDienste->MouseClick(TMouseButton::mbLeft, {230, 150});

    const bool rowSelected = c.selectedRow >= 0;
    ASSERT_EQ(Screen().popups.size(), 1u);
    EXPECT_EQ(Screen().popups[0].enabled,
              (std::vector<bool>{rowSelected, rowSelected, true, true}));
    EXPECT_EQ(Sim().OpenRequests().size(), rowSelected ? 1u : 0u);
    if (!rowSelected) {
        EXPECT_EQ(TotalCalls(), callsAtStart_);
        EXPECT_TRUE(test::Boxes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(MainWindow, GreyedItemTest,
                         testing::Combine(testing::Values(OpenedBy{"click, no row", false, -1},
                                                          OpenedBy{"click, a row", false, 1},
                                                          OpenedBy{"key, no row", true, -1},
                                                          OpenedBy{"key, a row", true, 0}),
                                          testing::Values(CommandItem{"Dienst starten", 0},
                                                          CommandItem{"Dienst stoppen", 1})),
                         test::CaseName());

// The context-menu key opens the same menu where the platform says it belongs, and its items
// act as after a click.
TEST_F(MainWindowTest, ContextMenuKeyOpensTheMenuAtItsPoint) {
    SelectRow(1);
    Screen().popupChoices = {1};
    Window().LstDienste->ContextMenuKey({208, 171});
    ASSERT_EQ(Screen().popups.size(), 1u);
    EXPECT_EQ(Screen().popups[0].x, 208);
    EXPECT_EQ(Screen().popups[0].y, 171);
    ASSERT_EQ(Sim().OpenRequests().size(), 1u);
    EXPECT_EQ(Sim().OpenRequests()[0].name, "beta");
    EXPECT_EQ(Sim().OpenRequests()[0].access, SERVICE_STOP | SERVICE_QUERY_STATUS);
    EXPECT_EQ(Sim().StopRequests(), 1);
    // The key is no click: the latest click stays where it was, and the menu has none to guard
    // against.
    EXPECT_EQ(Window().LstDienste->LastClick.point.x, 0);
    EXPECT_EQ(Window().LstDienste->LastClick.point.y, 0);
    EXPECT_FALSE(Screen().popups[0].openedBy);
}

TEST_F(MainWindowTest, MenuItemsAsDescribed) {
    const std::vector<TMenuItem*>& items = Window().PopupMenu->Items;
    ASSERT_EQ(items.size(), 4u);
    const char* captions[] = {"Dienst starten", "Dienst stoppen", "-", "Schliessen"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->Caption, captions[i]);
    }
    EXPECT_EQ(items[0], static_cast<TMenuItem*>(Window().Dienststarten));
    EXPECT_EQ(items[1], static_cast<TMenuItem*>(Window().Dienststoppen));
    EXPECT_TRUE(items[2]->IsLine());
    EXPECT_FALSE(items[3]->OnClick);
}

TEST_F(MainWindowTest, EndButtonOnlyRequestsTermination) {
    SelectRow(1);
    Window().cmdEnde->Click();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Sim().Calls(sim::Call::CloseServiceHandle), 0);
    EXPECT_EQ(TotalCalls(), callsAtStart_);
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(Window().Datei, nullptr);
    // The window stays until the application goes.
    EXPECT_EQ(Application->Forms().size(), 1u);
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
}

TEST_F(MainWindowTest, WindowAsDescribed) {
    const TfrmDienste& w = Window();
    EXPECT_EQ(w.ClientWidth, 580);
    EXPECT_EQ(w.ClientHeight, 326);
    EXPECT_TRUE(w.DialogFrame);
    EXPECT_EQ(w.Caption().rfind("Dienste - Auflisten der Dienste V.1.0", 0), 0u);
    EXPECT_TRUE(w.LstDienste->ReportView);
    EXPECT_TRUE(w.LstDienste->ReadOnly);
    EXPECT_EQ(w.cmdSpeichern->Caption(), "&Speichern in c:\\dienste.txt");
    EXPECT_EQ(w.cmdEnde->Caption(), "&Ende");
    const std::vector<TControl*> tabOrder = w.Controls();
    ASSERT_EQ(tabOrder.size(), 3u);
    EXPECT_EQ(tabOrder[0], static_cast<TControl*>(w.LstDienste));
    EXPECT_EQ(tabOrder[1], static_cast<TControl*>(w.cmdSpeichern));
    EXPECT_EQ(tabOrder[2], static_cast<TControl*>(w.cmdEnde));
}

} // namespace
