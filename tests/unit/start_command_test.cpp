// The start command: every course from the open to the close of the service handle.
#include "command_fixture.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::Box;
using test::Command;

const Box kCannotStart{"Dienst kann nicht gestartet werden!", "Fehler!", 0};

struct StartCourse {
    const char* name;
    std::function<void(sim::Manager&, sim::Service&)> arrange;
    std::vector<Box> boxes;
    int startCalls;
    int startRequests;
    int nullCloses;
    DWORD finalState;
};

void PrintTo(const StartCourse& course, std::ostream* out) {
    *out << course.name;
}

class StartCourseTest : public test::CommandTest,
                        public testing::WithParamInterface<StartCourse> {};

TEST_P(StartCourseTest, Course) {
    const StartCourse& c = GetParam();
    c.arrange(Sim(), Sim().services[kStoppedRow]);
    const std::vector<sim::Service> before = Sim().services;

    Run(Command::Start, kStoppedRow);

    EXPECT_EQ(test::Boxes(), c.boxes);
    ASSERT_EQ(Sim().OpenRequests().size(), 1u);
    EXPECT_EQ(Sim().OpenRequests()[0].name, "time_key");
    EXPECT_EQ(Sim().OpenRequests()[0].access, SERVICE_START);
    EXPECT_EQ(Sim().Calls(sim::Call::StartService), c.startCalls);
    EXPECT_EQ(Sim().StartRequests(), c.startRequests);
    EXPECT_EQ(Sim().Calls(sim::Call::ControlService), 0);
    EXPECT_EQ(Sim().Calls(sim::Call::QueryServiceStatus), 0);
    EXPECT_TRUE(Screen().pauses.empty());
    // The request is made off the window's thread with no limit of its own, under the busy
    // cursor from the choice on, which is normal again before any box.
    EXPECT_EQ(Screen().backgroundLimits,
              std::vector<unsigned long long>(static_cast<size_t>(c.startCalls), kNoLimit));
    EXPECT_EQ(requestBusy_, std::vector<bool>(static_cast<size_t>(c.startCalls), true));
    EXPECT_EQ(Screen().busyCursorChanges, (std::vector<bool>{true, false}));
    for (const BoxMoment& moment : boxMoments_)
        EXPECT_FALSE(moment.busyCursor);
    ExpectHandlesBalanced(c.nullCloses);
    EXPECT_EQ(Sim().services[kStoppedRow].state, c.finalState);
    // The other services are left alone.
    for (const std::size_t other : {std::size_t{kRunningRow}, std::size_t{2}})
        EXPECT_EQ(Sim().services[other].state, before[other].state) << other;
    // The row keeps the state that the enumeration read.
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
    EXPECT_FALSE(Application->Terminated());
}

std::function<void(sim::Manager&, sim::Service&)> Fails(sim::Call call, DWORD error) {
    return [=](sim::Manager& m, sim::Service&) { m.failures = {{call, 1, error}}; };
}

INSTANTIATE_TEST_SUITE_P(
    Start, StartCourseTest,
    testing::Values(
        StartCourse{"Accepted", [](sim::Manager&, sim::Service&) {}, {}, 1, 1, 0, SERVICE_RUNNING},
        StartCourse{"OpenFails",
                    Fails(sim::Call::OpenService, 5),
                    {kCannotStart},
                    0,
                    0,
                    1,
                    SERVICE_STOPPED},
        StartCourse{"ServiceGoneSinceListing",
                    [](sim::Manager&, sim::Service& s) { s.name = "entfernt"; },
                    {kCannotStart},
                    0,
                    0,
                    1,
                    SERVICE_STOPPED},
        StartCourse{"RefusedAlreadyRunning",
                    [](sim::Manager&, sim::Service& s) { s.state = SERVICE_RUNNING; },
                    {kCannotStart},
                    1,
                    0,
                    0,
                    SERVICE_RUNNING},
        StartCourse{"RefusedDisabled",
                    [](sim::Manager&, sim::Service& s) { s.disabled = true; },
                    {kCannotStart},
                    1,
                    0,
                    0,
                    SERVICE_STOPPED},
        StartCourse{"RefusedNotAService",
                    Fails(sim::Call::StartService, 1053),
                    {kCannotStart},
                    1,
                    0,
                    0,
                    SERVICE_STOPPED}),
    [](const testing::TestParamInfo<StartCourse>& instance) {
        return std::string(instance.param.name);
    });

class StartCommandTest : public test::CommandTest {};

// A start returns once the service's process has connected to the manager, or the manager
// gives up: the window waits as long, busy, and then says what the manager said.
TEST_F(StartCommandTest, SlowStarts) {
    const struct {
        const char* name;
        unsigned long long connectsAfter;
        std::optional<DWORD> managerError;
        std::vector<Box> boxes;
        DWORD finalState;
    } cases[] = {
        {"connects after 7 s", 7'000, std::nullopt, {}, SERVICE_RUNNING},
        {"never connects: the manager's own error after 30 s",
         30'000,
         1053,
         {kCannotStart},
         SERVICE_STOPPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.managerError)
            Sim().failures = {{sim::Call::StartService, 1, *c.managerError}};
        Screen().backgroundDurations = {c.connectsAfter};
        std::vector<bool> busyMeanwhile;
        Screen().duringWait = [&] { busyMeanwhile.push_back(Screen().busyCursor); };

        Run(Command::Start, kStoppedRow);

        EXPECT_EQ(test::Boxes(), c.boxes);
        EXPECT_EQ(busyMeanwhile, std::vector<bool>{true});
        EXPECT_EQ(Screen().backgroundLimits, std::vector<unsigned long long>{kNoLimit});
        EXPECT_EQ(Screen().clock, c.connectsAfter);
        EXPECT_FALSE(Screen().busyCursor);
        for (const BoxMoment& moment : boxMoments_)
            EXPECT_EQ(moment.clock, c.connectsAfter);
        EXPECT_EQ(Sim().services[kStoppedRow].state, c.finalState);
        ExpectHandlesBalanced(0);
    }
}

// The running row's service is opened by its key name, not by the name shown.
TEST_F(StartCommandTest, StartOfARunningRowIsRefused) {
    Run(Command::Start, kRunningRow);
    EXPECT_EQ(test::Boxes(), std::vector<Box>{kCannotStart});
    ASSERT_EQ(Sim().OpenRequests().size(), 1u);
    EXPECT_EQ(Sim().OpenRequests()[0].name, "spool_key");
    ExpectHandlesBalanced(0);
}

TEST_F(StartCommandTest, StopThenStartLeavesTheRowsAsListed) {
    Run(Command::Stop, kRunningRow);
    Run(Command::Start, kRunningRow);
    EXPECT_EQ(test::Boxes(), (std::vector<Box>{{"Dienst gestoppt!", "Fehler", 0}}));
    EXPECT_EQ(Sim().StartRequests(), 1);
    EXPECT_EQ(Sim().services[kRunningRow].state, SERVICE_RUNNING);
    EXPECT_EQ(Sim().ServiceHandlesOpened(), 2);
    EXPECT_EQ(Sim().ServiceHandlesClosed(), 2);
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
}

} // namespace
