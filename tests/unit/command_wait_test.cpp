// While a start or stop command waits, nothing a person or another program does is acted on,
// neither then nor afterwards: events raised meanwhile are dropped where they are dispatched.
// A request to end the program is served once the command is done.
#include "command_fixture.h"

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using test::Box;
using test::Command;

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

// What reaches the window meanwhile: each as the platform reports it, or as a click that
// another program sends to a button (a screen reader's invoke).
struct Meanwhile {
    const char* name;
    std::function<void(TfrmDienste&, headless::State&)> act;
};

void PrintTo(const Meanwhile& meanwhile, std::ostream* out) {
    *out << meanwhile.name;
}

const Meanwhile kMeanwhile[] = {
    {"the save button clicked", [](TfrmDienste& w, headless::State&) { w.cmdSpeichern->Click(); }},
    {"the end button clicked", [](TfrmDienste& w, headless::State&) { w.cmdEnde->Click(); }},
    {"a click into the list, then start chosen",
     [](TfrmDienste& w, headless::State& screen) {
         // A menu that opened would take the choice; none left over is for the command's.
         screen.popupChoices = {0};
         w.LstDienste->MouseClick(TMouseButton::mbLeft, {200, 120});
         screen.popupChoices.clear();
     }},
    {"the context-menu key, then stop chosen",
     [](TfrmDienste& w, headless::State& screen) {
         screen.popupChoices = {1};
         w.LstDienste->ContextMenuKey({40, 60});
         screen.popupChoices.clear();
     }},
    {"the start item invoked", [](TfrmDienste& w, headless::State&) { w.Dienststarten->Click(); }},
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
