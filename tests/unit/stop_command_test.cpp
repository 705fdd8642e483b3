// The stop command: every course from the open to the close of the service handle.
#include "command_fixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using test::Box;
using test::Command;

const Box kCannotStop{"Dienst kann nicht beendet werden!", "Fehler", 0};
const Box kStopped{"Dienst gestoppt!", "Fehler", 0};
const Box kStatusUnreadable{"Status des Dienstes kann nicht gelesen werden!", "Fehler", 0};
const Box kTimedOut{"Dienst wurde nicht innerhalb von 30 Sekunden beendet!", "Fehler", 0};

// A pause between two queries: long enough to leave the processor idle, short enough to
// notice a stop soon.
void ExpectPauseLength(unsigned pause) {
    EXPECT_GE(pause, 50u);
    EXPECT_LE(pause, 200u);
}

struct StopCourse {
    const char* name;
    std::function<void(sim::Manager&, sim::Service&)> arrange;
    std::vector<Box> boxes;
    int stopRequests;
    int queries;
    int nullCloses;
    DWORD finalState;
};

void PrintTo(const StopCourse& course, std::ostream* out) {
    *out << course.name;
}

class StopCommandTest : public test::CommandTest {};

class StopCourseTest : public test::CommandTest, public testing::WithParamInterface<StopCourse> {};

TEST_P(StopCourseTest, Course) {
    const StopCourse& c = GetParam();
    c.arrange(Sim(), Sim().services[kRunningRow]);

    Run(Command::Stop, kRunningRow);

    EXPECT_EQ(test::Boxes(), c.boxes);
    ASSERT_EQ(Sim().OpenRequests().size(), 1u);
    EXPECT_EQ(Sim().OpenRequests()[0].name, "spool_key");
    EXPECT_EQ(Sim().OpenRequests()[0].access, SERVICE_STOP | SERVICE_QUERY_STATUS);
    EXPECT_EQ(Sim().StopRequests(), c.stopRequests);
    EXPECT_EQ(Sim().Calls(sim::Call::QueryServiceStatus), c.queries);
    EXPECT_EQ(Sim().Calls(sim::Call::StartService), 0);
    ExpectHandlesBalanced(c.nullCloses);
    EXPECT_EQ(Sim().services[kRunningRow].state, c.finalState);

    // A pause before every repeated query, none before the first or without a query.
    EXPECT_EQ(Screen().pauses.size(), static_cast<size_t>(std::max(c.queries - 1, 0)));
    for (const unsigned pause : Screen().pauses)
        ExpectPauseLength(pause);
    for (size_t i = 1; i < queryClocks_.size(); ++i)
        EXPECT_GT(queryClocks_[i], queryClocks_[i - 1]) << "query " << i;

    // The busy cursor shows from the choice on, the stop request and every query included,
    // and is normal again before any box and afterwards.
    EXPECT_EQ(queryBusy_, std::vector<bool>(queryBusy_.size(), true));
    EXPECT_EQ(requestBusy_, std::vector<bool>(requestBusy_.size(), true));
    for (const BoxMoment& moment : boxMoments_)
        EXPECT_FALSE(moment.busyCursor);
    EXPECT_EQ(Screen().busyCursorChanges, (std::vector<bool>{true, false}));
    // The stop request is made off the window's thread, bounded by the 30 seconds.
    EXPECT_EQ(Screen().backgroundLimits,
              std::vector<unsigned long long>(
                  static_cast<size_t>(Sim().Calls(sim::Call::ControlService)), 30'000));

    // "Dienst gestoppt!" only once a query has read the stopped state.
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        if (!(c.boxes[i] == kStopped))
            continue;
        ASSERT_LT(i, boxMoments_.size());
        EXPECT_EQ(boxMoments_[i].queriesSoFar, c.queries);
        EXPECT_GE(boxMoments_[i].queriesSoFar, 1);
        EXPECT_EQ(boxMoments_[i].serviceState, SERVICE_STOPPED);
    }

    // The list keeps what the enumeration read.
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
    EXPECT_FALSE(Application->Terminated());
}

std::function<void(sim::Manager&, sim::Service&)> StopsAfter(int queries) {
    return [queries](sim::Manager&, sim::Service& s) { s.stopPendingQueries = queries; };
}

std::function<void(sim::Manager&, sim::Service&)> Fails(sim::Call call, int occurrence, DWORD error,
                                                        int pendingQueries = 0) {
    return [=](sim::Manager& m, sim::Service& s) {
        m.failures = {{call, occurrence, error}};
        s.stopPendingQueries = pendingQueries;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Stop, StopCourseTest,
    testing::Values(
        StopCourse{"OpenFails",
                   Fails(sim::Call::OpenService, 1, 5),
                   {kCannotStop},
                   0,
                   0,
                   1,
                   SERVICE_RUNNING},
        StopCourse{"ServiceGoneSinceListing",
                   [](sim::Manager&, sim::Service& s) { s.name = "entfernt"; },
                   {kCannotStop},
                   0,
                   0,
                   1,
                   SERVICE_RUNNING},
        StopCourse{"StoppedAtOnce", StopsAfter(0), {kStopped}, 1, 1, 0, SERVICE_STOPPED},
        StopCourse{"StoppedAfterOneQuery", StopsAfter(1), {kStopped}, 1, 2, 0, SERVICE_STOPPED},
        StopCourse{"StoppedAfterFiveQueries", StopsAfter(5), {kStopped}, 1, 6, 0, SERVICE_STOPPED},
        StopCourse{"FirstQueryFails",
                   Fails(sim::Call::QueryServiceStatus, 1, 5),
                   {},
                   1,
                   1,
                   0,
                   SERVICE_STOPPED},
        StopCourse{"FirstQueryFailsWhilePending",
                   Fails(sim::Call::QueryServiceStatus, 1, 6, 3),
                   {},
                   1,
                   1,
                   0,
                   SERVICE_STOP_PENDING},
        StopCourse{"SecondQueryFails",
                   Fails(sim::Call::QueryServiceStatus, 2, 6, 5),
                   {kStatusUnreadable},
                   1,
                   2,
                   0,
                   SERVICE_STOP_PENDING},
        StopCourse{"LaterQueryFails",
                   Fails(sim::Call::QueryServiceStatus, 4, 5, 5),
                   {kStatusUnreadable},
                   1,
                   4,
                   0,
                   SERVICE_STOP_PENDING},
        StopCourse{"RefusedAlreadyStopped",
                   [](sim::Manager&, sim::Service& s) { s.state = SERVICE_STOPPED; },
                   {kCannotStop},
                   0,
                   0,
                   0,
                   SERVICE_STOPPED},
        StopCourse{"RefusedDoesNotAcceptStop",
                   [](sim::Manager&, sim::Service& s) { s.acceptsStop = false; },
                   {kCannotStop},
                   0,
                   0,
                   0,
                   SERVICE_RUNNING},
        StopCourse{"RefusedAlreadyStopping",
                   [](sim::Manager&, sim::Service& s) { s.state = SERVICE_STOP_PENDING; },
                   {kCannotStop},
                   0,
                   0,
                   0,
                   SERVICE_STOP_PENDING},
        StopCourse{"RefusedDependentsRunning",
                   Fails(sim::Call::ControlService, 1, 1051),
                   {kCannotStop},
                   0,
                   0,
                   0,
                   SERVICE_RUNNING}),
    [](const testing::TestParamInfo<StopCourse>& instance) {
        return std::string(instance.param.name);
    });

// A service that never reports stopped: the wait ends after 30 seconds of the clock, with
// pauses between the queries and no more queries than pauses allow.
TEST_F(StopCommandTest, StopOfAServiceThatNeverStops) {
    Sim().services[kRunningRow].neverStops = true;

    Run(Command::Stop, kRunningRow);

    EXPECT_EQ(test::Boxes(), std::vector<Box>{kTimedOut});
    EXPECT_EQ(Sim().StopRequests(), 1);
    ASSERT_EQ(boxMoments_.size(), 1u);
    const int queries = Sim().Calls(sim::Call::QueryServiceStatus);
    EXPECT_GE(queries, 2);
    EXPECT_LE(queries, 30'000 / 50 + 2);
    EXPECT_EQ(Screen().pauses.size(), static_cast<size_t>(queries - 1));
    for (const unsigned pause : Screen().pauses)
        ExpectPauseLength(pause);
    for (size_t i = 1; i < queryClocks_.size(); ++i)
        ASSERT_GT(queryClocks_[i], queryClocks_[i - 1]) << "query " << i;
    EXPECT_GE(Screen().clock, 30'000u);
    EXPECT_LT(Screen().clock, 30'000u + 200u);
    EXPECT_EQ(Screen().busyCursorChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(boxMoments_[0].busyCursor);
    ExpectHandlesBalanced(0);
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
}

// A slow open, a stop handler that takes its time, or never returns: the 30 seconds count from
// the choice, the open's and the stop request's own time included, and a request still blocked
// when they pass keeps the handle until it returns, then closes it and touches nothing else.
TEST_F(StopCommandTest, SlowStopHandlers) {
    const struct {
        const char* name;
        unsigned long long openTakes;
        unsigned long long handlerTakes;
        std::function<void(sim::Manager&, sim::Service&)> arrange;
        Box box;
        unsigned long long boxFrom, boxTo;
        int queries;
        bool abandoned;
    } cases[] = {
        {"returns after 7 s, stopped at once", 0, 7'000, StopsAfter(0), kStopped, 7'000, 7'000, 1,
         false},
        {"returns after 7 s, stopped after 3 queries", 0, 7'000, StopsAfter(3), kStopped, 7'300,
         7'300, 4, false},
        {"returns after 20 s, never stops", 0, 20'000,
         [](sim::Manager&, sim::Service& s) { s.neverStops = true; }, kTimedOut, 30'000, 30'200, -1,
         false},
        {"returns after 29.95 s, still stopping", 0, 29'950, StopsAfter(5), kTimedOut, 30'000,
         30'200, 2, false},
        {"refuses after 29 s (the manager's timeout)", 0, 29'000,
         Fails(sim::Call::ControlService, 1, 1053), kCannotStop, 29'000, 29'000, 0, false},
        {"never returns", 0, kNeverReturns, StopsAfter(0), kTimedOut, 30'000, 30'000, 0, true},
        {"returns after 35 s, past the bound", 0, 35'000, StopsAfter(0), kTimedOut, 30'000, 30'000,
         0, true},
        {"opened in 4 s, never returns", 4'000, kNeverReturns, StopsAfter(0), kTimedOut, 30'000,
         30'000, 0, true},
        {"opened in 4 s, returns after 20 s, never stops", 4'000, 20'000,
         [](sim::Manager&, sim::Service& s) { s.neverStops = true; }, kTimedOut, 30'000, 30'200, -1,
         false},
        {"opened in 4 s, returns after 25 s, stopped at once", 4'000, 25'000, StopsAfter(0),
         kStopped, 29'000, 29'000, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(Sim(), Sim().services[kRunningRow]);
        openTakes_ = c.openTakes;
        Screen().backgroundDurations = {c.handlerTakes};

        Run(Command::Stop, kRunningRow);

        EXPECT_EQ(test::Boxes(), std::vector<Box>{c.box});
        ASSERT_EQ(boxMoments_.size(), 1u);
        EXPECT_GE(boxMoments_[0].clock, c.boxFrom);
        EXPECT_LE(boxMoments_[0].clock, c.boxTo);
        EXPECT_FALSE(boxMoments_[0].busyCursor);
        if (c.queries >= 0) {
            EXPECT_EQ(Sim().Calls(sim::Call::QueryServiceStatus), c.queries);
        }
        EXPECT_EQ(Screen().backgroundLimits, std::vector<unsigned long long>{30'000 - c.openTakes});
        EXPECT_EQ(Window().hDienst, nullptr);
        ASSERT_EQ(Screen().abandonedCalls.size(), c.abandoned ? 1u : 0u);
        if (!c.abandoned) {
            ExpectHandlesBalanced(0);
            continue;
        }
        // Still blocked: the request holds the handle; the window told the manager of none.
        EXPECT_EQ(Sim().ServiceHandlesOpen(), 1);
        EXPECT_EQ(Sim().Calls(sim::Call::CloseServiceHandle), 1);
        EXPECT_EQ(Sim().NullHandlesClosed(), 1);
        headless::FinishAbandonedCalls();
        EXPECT_EQ(Sim().ServiceHandlesOpen(), 0);
        EXPECT_EQ(Sim().StopRequests(), 1);
        EXPECT_EQ(Sim().Calls(sim::Call::QueryServiceStatus), 0);
        EXPECT_EQ(test::Boxes(), std::vector<Box>{c.box});
        EXPECT_FALSE(Screen().busyCursor);
        EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
    }
}

class NoSelectedRowTest : public test::CommandTest, public testing::WithParamInterface<Command> {};

TEST_P(NoSelectedRowTest, CommandDoesNothing) {
    Screen().popupChoices = {static_cast<int>(GetParam())};
    Window().LstDienste->MouseClick(TMouseButton::mbLeft, {120, 300});
    EXPECT_EQ(Screen().popups.size(), 1u);
    EXPECT_EQ(Sim().Calls(sim::Call::OpenService), 0);
    EXPECT_EQ(Sim().Calls(sim::Call::CloseServiceHandle), 0);
    EXPECT_TRUE(test::Boxes().empty());
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
}

INSTANTIATE_TEST_SUITE_P(Stop, NoSelectedRowTest, testing::Values(Command::Start, Command::Stop),
                         test::CaseName());

// A second command on the same window works like the first: nothing of the earlier one is
// left behind in the window.
TEST_F(StopCommandTest, StopAfterAFailedStop) {
    Sim().failures = {{sim::Call::ControlService, 1, 1051}};
    Run(Command::Stop, kRunningRow);
    Run(Command::Stop, kRunningRow);
    EXPECT_EQ(test::Boxes(), (std::vector<Box>{kCannotStop, kStopped}));
    EXPECT_EQ(Sim().StopRequests(), 1);
    EXPECT_EQ(Sim().ServiceHandlesOpened(), 2);
    EXPECT_EQ(Sim().ServiceHandlesClosed(), 2);
    EXPECT_EQ(Sim().services[kRunningRow].state, SERVICE_STOPPED);
}

} // namespace
