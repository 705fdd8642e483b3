// Every call that the program makes to the manager, made to fail with each error of a table:
// the program shows the box of that path, leaks no handle, keeps its rows, and a save
// afterwards still writes them.
#include "test_support.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using test::Box;
using test::Row;

enum class Command { None, Start, Stop };

struct FaultPoint {
    const char* name;
    sim::Call call;
    int occurrence;
    Command command;
    // The box this path shows; for an enumeration call the error number itself.
    std::optional<Box> box;
    bool errorNumberBox;
    size_t rowsListed;
    bool terminates;
};

void PrintTo(const FaultPoint& point, std::ostream* out) {
    *out << point.name;
}

constexpr size_t kAll = 6;
const Box kNoAccess{"Zugriff auf Dienstdatenbank nicht m\xF6glich!", "Fehler!", 0};
const Box kCannotStart{"Dienst kann nicht gestartet werden!", "Fehler!", 0};
const Box kCannotStop{"Dienst kann nicht beendet werden!", "Fehler", 0};
const Box kStatusUnreadable{"Status des Dienstes kann nicht gelesen werden!", "Fehler", 0};
const Box kStopped{"Dienst gestoppt!", "Fehler", 0};

const FaultPoint kPoints[] = {
    {"OpenManager", sim::Call::OpenSCManager, 1, Command::None, kNoAccess, false, 0, true},
    {"FirstBatch", sim::Call::EnumServicesStatus, 1, Command::None, {}, true, 0, false},
    {"SecondBatch", sim::Call::EnumServicesStatus, 2, Command::None, {}, true, 2, false},
    {"ThirdBatch", sim::Call::EnumServicesStatus, 3, Command::None, {}, true, 4, false},
    {"OpenForStart", sim::Call::OpenService, 1, Command::Start, kCannotStart, false, kAll, false},
    {"Start", sim::Call::StartService, 1, Command::Start, kCannotStart, false, kAll, false},
    {"CloseAfterStart", sim::Call::CloseServiceHandle, 1, Command::Start, {}, false, kAll, false},
    {"OpenForStop", sim::Call::OpenService, 1, Command::Stop, kCannotStop, false, kAll, false},
    {"Stop", sim::Call::ControlService, 1, Command::Stop, kCannotStop, false, kAll, false},
    {"FirstQuery", sim::Call::QueryServiceStatus, 1, Command::Stop, {}, false, kAll, false},
    {"SecondQuery", sim::Call::QueryServiceStatus, 2, Command::Stop, kStatusUnreadable, false, kAll,
     false},
    {"LaterQuery", sim::Call::QueryServiceStatus, 5, Command::Stop, kStatusUnreadable, false, kAll,
     false},
    {"CloseAfterStop", sim::Call::CloseServiceHandle, 1, Command::Stop, kStopped, false, kAll,
     false},
};

const DWORD kErrors[] = {2, 5, 6, 87, 122, 234, 1051, 1052, 1056, 1061, 1062, 1053};

class FaultSweepTest : public test::ProgramTest,
                       public testing::WithParamInterface<std::tuple<FaultPoint, DWORD>> {
protected:
    static constexpr int kStopRow = 0;
    static constexpr int kStartRow = 1;
    test::TempDir dir_;
};

TEST_P(FaultSweepTest, FailingCall) {
    const auto& [point, error] = GetParam();
    sim::Service slow = test::Service("slow", "Langsam haltender Dienst", SERVICE_RUNNING);
    slow.stopPendingQueries = 5;
    Sim().services = {slow,
                      test::Service("idle", "Ruhender Dienst", SERVICE_STOPPED),
                      test::Service("paused", "Angehaltener Dienst", SERVICE_PAUSED),
                      test::Service("busy", "Startender Dienst", SERVICE_START_PENDING),
                      test::Service("one", "Dienst eins", SERVICE_RUNNING),
                      test::Service("two", "Dienst zwei", SERVICE_STOPPED)};
    Sim().recordsPerCall = [](int) { return DWORD{2}; };
    Sim().failures = {{point.call, point.occurrence, error, 4096, 0}};
    LimitEnumerationCalls(20);

    CreateWindow();
    const std::vector<Row> listed = test::ListRows(Window());
    std::vector<Row> expectedRows = test::RowsOf(Sim().services);
    expectedRows.resize(point.rowsListed);
    EXPECT_EQ(listed, expectedRows);

    if (point.command != Command::None) {
        ASSERT_TRUE(test::Boxes().empty());
        const int row = point.command == Command::Start ? kStartRow : kStopRow;
        SelectRow(row);
        Screen().popupChoices = {point.command == Command::Start ? 0 : 1};
        Window().LstDienste->MouseClick(TMouseButton::mbLeft, {50, 60});
    }

    std::vector<Box> expectedBoxes;
    if (point.errorNumberBox)
        expectedBoxes.push_back({std::to_string(error), "Fehler!", 0});
    else if (point.box)
        expectedBoxes.push_back(*point.box);
    EXPECT_EQ(test::Boxes(), expectedBoxes);
    EXPECT_EQ(Sim().ServiceHandlesOpened(), Sim().ServiceHandlesClosed());
    EXPECT_EQ(Window().hDienst, nullptr);
    EXPECT_FALSE(Window().Dateimodus);
    EXPECT_EQ(test::ListRows(Window()), listed);
    EXPECT_EQ(Application->Terminated(), point.terminates);

    // A save afterwards writes the rows there are.
    ClickSave();
    EXPECT_EQ(test::Boxes(), expectedBoxes);
    EXPECT_EQ(Listing(), test::ListingOf(listed));
    EXPECT_FALSE(Window().Dateimodus);
    EXPECT_EQ(Window().Datei, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sweep, FaultSweepTest,
                         testing::Combine(testing::ValuesIn(kPoints), testing::ValuesIn(kErrors)),
                         [](const testing::TestParamInfo<std::tuple<FaultPoint, DWORD>>& instance) {
                             return std::string(std::get<0>(instance.param).name) + "_" +
                                    std::to_string(std::get<1>(instance.param));
                         });

} // namespace
