// While a command's box is open, the command still runs: nothing a person or another program
// invokes meanwhile (a button, a menu item, a key) runs a handler, then or afterwards.
#include "command_fixture.h"
#include "invocations.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using test::Box;
using test::Command;
using test::kMeanwhile;
using test::Meanwhile;

class CommandBoxTest;

struct BoxOfCommand {
    const char* name;
    // Arranges the course up to the box, then runs the command.
    std::function<void(CommandBoxTest&, sim::Manager&)> run;
    Box box;
};

void PrintTo(const BoxOfCommand& box, std::ostream* out) {
    *out << box.name;
}

class CommandBoxTest : public test::CommandTest,
                       public testing::WithParamInterface<std::tuple<BoxOfCommand, Meanwhile>> {
public:
    void RunCommand(Command command, int row) { Run(command, row); }

protected:
    test::TempDir dir_;
};

const BoxOfCommand kBoxes[] = {
    {"the stop's box",
     [](CommandBoxTest& t, sim::Manager&) { t.RunCommand(Command::Stop, 0); },
     {"Dienst gestoppt!", "Fehler", 0}},
    {"the start's box",
     [](CommandBoxTest& t, sim::Manager&) { t.RunCommand(Command::Start, 0); },
     {"Dienst kann nicht gestartet werden!", "Fehler!", 0}},
    {"the save's box",
     [](CommandBoxTest&, sim::Manager&) {
         std::filesystem::create_directory(test::kListingFile);
         frmDienste->cmdSpeichern->Click();
         std::filesystem::remove(test::kListingFile);
     },
     {"Datei c:\\dienste.txt kann nicht geschrieben werden!", "Fehler!", 0}},
    {"the error box of a stop that failed",
     [](CommandBoxTest& t, sim::Manager& manager) {
         manager.onCall = [](sim::Call call) {
             if (call == sim::Call::ControlService)
                 throw std::runtime_error("Abbruch");
         };
         t.RunCommand(Command::Stop, 0);
     },
     {"Abbruch", "", TApplication::kErrorBoxIcon}},
};

TEST_P(CommandBoxTest, NothingInvokedDuringTheBoxRuns) {
    const auto& [command, meanwhile] = GetParam();
    Box expected = command.box;
    if (expected.caption.empty())
        expected.caption = Application->Title();
    int boxes = 0;
    size_t popupsAtBox = 0;
    size_t opensAtBox = 0;
    Screen().onMessageBox = [&, act = meanwhile.act](const headless::MessageBoxShown&) {
        if (boxes++ > 0)
            return;
        popupsAtBox = Screen().popups.size();
        opensAtBox = Sim().OpenRequests().size();
        act(Window(), Screen());
        EXPECT_EQ(Screen().popups.size(), popupsAtBox) << "a menu opened during the box";
        EXPECT_EQ(Sim().OpenRequests().size(), opensAtBox) << "a command ran during the box";
        EXPECT_FALSE(std::filesystem::is_regular_file(test::kListingFile))
            << "saved during the box";
        EXPECT_FALSE(Application->Terminated()) << "ended during the box";
    };

    command.run(*this, Sim());

    EXPECT_EQ(test::Boxes(), std::vector<Box>{expected});
    EXPECT_FALSE(Application->Handling());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_FALSE(std::filesystem::exists(test::kListingFile));

    // Afterwards the window serves events again.
    Screen().onMessageBox = nullptr;
    Sim().onCall = nullptr;
    Window().cmdSpeichern->Click();
    EXPECT_TRUE(std::filesystem::exists(test::kListingFile));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandBoxTest,
                         testing::Combine(testing::ValuesIn(kBoxes), testing::ValuesIn(kMeanwhile)),
                         [](const testing::TestParamInfo<std::tuple<BoxOfCommand, Meanwhile>>& i) {
                             return test::TestName(std::string(std::get<0>(i.param).name) + " " +
                                                   std::get<1>(i.param).name);
                         });

// A menu opened by a handler still runs the item chosen in it: the choice is that handler's.
TEST_F(CommandBoxTest, TheMenusChoiceRunsInsideTheHandlerThatOpenedIt) {
    RunCommand(Command::Stop, kRunningRow);
    EXPECT_EQ(test::Boxes(), (std::vector<Box>{{"Dienst gestoppt!", "Fehler", 0}}));
    EXPECT_EQ(Sim().OpenRequests().size(), 1u);
}

} // namespace
