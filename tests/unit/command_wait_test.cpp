// While a start or stop command waits, nothing a person or another program does is acted on,
// neither then nor afterwards: events raised meanwhile are dropped where they are dispatched.
// A request to end the program is served once the command is done.
#include "command_fixture.h"
#include "invocations.h"

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using test::Box;
using test::Command;
using test::kMeanwhile;
using test::Meanwhile;

const Box kStopped{"Dienst gestoppt!", "Fehler", 0};
const Box kTimedOut{"Dienst wurde nicht innerhalb von 30 Sekunden beendet!", "Fehler", 0};

struct Wait {
    const char* name;
    Command command;
    int row;
    std::function<void(sim::Manager&, headless::State&)> arrange;
    std::vector<Box> boxes;
};

void PrintTo(const Wait& wait, std::ostream* out) {
    *out << wait.name;
}

const Wait kWaits[] = {
    {"a start whose process connects after 7 s",
     Command::Start,
     1,
     [](sim::Manager&, headless::State& screen) { screen.backgroundDurations = {7'000}; },
     {}},
    {"a stop whose handler takes 7 s",
     Command::Stop,
     0,
     [](sim::Manager&, headless::State& screen) { screen.backgroundDurations = {7'000}; },
     {kStopped}},
    {"a stop that waits for the stopped state",
     Command::Stop,
     0,
     [](sim::Manager& manager, headless::State&) { manager.services[0].stopPendingQueries = 3; },
     {kStopped}},
    {"a stop whose handler never returns",
     Command::Stop,
     0,
     [](sim::Manager&, headless::State& screen) {
         screen.backgroundDurations = {headless::State::kNeverReturns};
     },
     {kTimedOut}},
};

class CommandWaitTest : public test::CommandTest,
                        public testing::WithParamInterface<std::tuple<Wait, Meanwhile>> {
protected:
    test::TempDir dir_;
};

TEST_P(CommandWaitTest, NothingDoneMeanwhileIsActedOn) {
    const auto& [wait, meanwhile] = GetParam();
    wait.arrange(Sim(), Screen());
    int waits = 0;
    // Not again inside a command that the act itself started: that command fails the test.
    bool acting = false;
    Screen().duringWait = [&, act = meanwhile.act] {
        ++waits;
        if (std::exchange(acting, true))
            return;
        act(Window(), Screen());
        acting = false;
    };

    Run(wait.command, wait.row);

    EXPECT_GE(waits, 1);
    EXPECT_EQ(test::Boxes(), wait.boxes);
    EXPECT_EQ(Screen().popups.size(), 1u) << "a menu opened during the wait";
    EXPECT_EQ(Sim().OpenRequests().size(), 1u) << "another command ran during the wait";
    // The command's own request, returned or still blocked, and no other.
    EXPECT_EQ(Sim().Calls(sim::Call::StartService) + Sim().Calls(sim::Call::ControlService) +
                  static_cast<int>(Screen().abandonedCalls.size()),
              1);
    EXPECT_FALSE(std::filesystem::exists(test::kListingFile)) << "the listing was saved";
    EXPECT_FALSE(Application->Terminated());
    ASSERT_NE(Window().LstDienste->Selected(), nullptr);
    EXPECT_EQ(Window().LstDienste->Selected()->Index(), wait.row);

    // Afterwards the window serves events again.
    Screen().duringWait = nullptr;
    Window().cmdSpeichern->Click();
    EXPECT_TRUE(std::filesystem::exists(test::kListingFile));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandWaitTest,
                         testing::Combine(testing::ValuesIn(kWaits), testing::ValuesIn(kMeanwhile)),
                         [](const testing::TestParamInfo<std::tuple<Wait, Meanwhile>>& instance) {
                             return test::TestName(std::string(std::get<0>(instance.param).name) +
                                                   " " + std::get<1>(instance.param).name);
                         });

class CloseDuringWaitTest : public test::CommandTest, public testing::WithParamInterface<Wait> {};

// A close request (WM_CLOSE, End task, Alt+F4) asks the application to terminate: the command
// still ends as it would have, with its box, and the loop ends after it.
TEST_P(CloseDuringWaitTest, ServedAfterTheCommand) {
    const Wait& wait = GetParam();
    wait.arrange(Sim(), Screen());
    Screen().duringWait = [] { Application->Terminate(); };

    Run(wait.command, wait.row);

    EXPECT_EQ(test::Boxes(), wait.boxes);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(Sim().ServiceHandlesOpen(), static_cast<int>(Screen().abandonedCalls.size()));
}

INSTANTIATE_TEST_SUITE_P(Commands, CloseDuringWaitTest, testing::ValuesIn(kWaits),
                         test::CaseName());

} // namespace
