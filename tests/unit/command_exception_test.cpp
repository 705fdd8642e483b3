// An exception that leaves the start or stop command at any point: the service handle is
// closed exactly once, hDienst is null, the cursor is normal again, and the application shows
// the exception in its standard error box.
#include "command_fixture.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using test::Box;
using test::Command;

struct ThrowPoint {
    const char* name;
    Command command;
    // Arranges the course up to the point, then the throw there.
    std::function<void(sim::Manager&, headless::State&)> arrange;
    std::string message;
    int handlesOpened;
};

void PrintTo(const ThrowPoint& point, std::ostream* out) {
    *out << point.name;
}

// Throws from the `occurrence`-th call of that kind, as a call that raises instead of
// returning.
std::function<void(sim::Manager&, headless::State&)> ThrowsIn(sim::Call call, int occurrence) {
    return [call, occurrence](sim::Manager& manager, headless::State&) {
        manager.onCall = [call, occurrence](sim::Call made) {
            if (made == call && sim::Get().Calls(call) == occurrence)
                throw std::runtime_error("Abbruch");
        };
    };
}

// The first message box of the command runs out of memory; the error box after it works.
std::function<void(sim::Manager&, headless::State&)>
BoxThrows(std::function<void(sim::Manager&)> course) {
    return [course](sim::Manager& manager, headless::State& screen) {
        course(manager);
        manager.onCall = nullptr;
        screen.onMessageBox = [thrown = false](const headless::MessageBoxShown&) mutable {
            if (!std::exchange(thrown, true))
                throw std::bad_alloc();
        };
    };
}

const std::string kBadAlloc = std::bad_alloc().what();

class CommandExceptionTest : public test::CommandTest,
                             public testing::WithParamInterface<ThrowPoint> {};

TEST_P(CommandExceptionTest, HandleClosedOnceAndExceptionShown) {
    const ThrowPoint& p = GetParam();
    Sim().services[kRunningRow].stopPendingQueries = 3;
    Screen().onMessageBox = nullptr;
    p.arrange(Sim(), Screen());

    Run(p.command, p.command == Command::Start ? kStoppedRow : kRunningRow);

    ASSERT_FALSE(test::Boxes().empty());
    EXPECT_EQ(test::Boxes().back(),
              (Box{p.message, Application->Title(), TApplication::kErrorBoxIcon}));
    EXPECT_EQ(Sim().ServiceHandlesOpened(), p.handlesOpened);
    EXPECT_EQ(Sim().ServiceHandlesOpen(), 0);
    EXPECT_EQ(Sim().Calls(sim::Call::CloseServiceHandle), 1);
    EXPECT_EQ(Window().hDienst, nullptr);
    EXPECT_FALSE(Screen().busyCursor);
    EXPECT_EQ(test::ListRows(Window()), rowsAtStart_);
    EXPECT_FALSE(Application->Terminated());

    // The window goes on: the next command, on the third row, works.
    Screen().onMessageBox = nullptr;
    Sim().onCall = nullptr;
    Sim().failures.clear();
    Run(Command::Stop, 2);
    EXPECT_EQ(test::Boxes().back(), (Box{"Dienst gestoppt!", "Fehler", 0}));
    EXPECT_EQ(Sim().ServiceHandlesOpen(), 0);
}

const auto kOpenFails = [](sim::Manager& manager) {
    manager.failures = {{sim::Call::OpenService, 1, 5}};
};
const auto kStopsAtOnce = [](sim::Manager& manager) { manager.services[0].stopPendingQueries = 0; };

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandExceptionTest,
    testing::Values(
        ThrowPoint{"StartOpen", Command::Start, ThrowsIn(sim::Call::OpenService, 1), "Abbruch", 0},
        ThrowPoint{"StartRequest", Command::Start, ThrowsIn(sim::Call::StartService, 1), "Abbruch",
                   1},
        ThrowPoint{"StartBox", Command::Start, BoxThrows(kOpenFails), kBadAlloc, 0},
        ThrowPoint{"StopOpen", Command::Stop, ThrowsIn(sim::Call::OpenService, 1), "Abbruch", 0},
        ThrowPoint{"StopRequest", Command::Stop, ThrowsIn(sim::Call::ControlService, 1), "Abbruch",
                   1},
        ThrowPoint{"StopFirstQuery", Command::Stop, ThrowsIn(sim::Call::QueryServiceStatus, 1),
                   "Abbruch", 1},
        ThrowPoint{"StopQueryWhileWaiting", Command::Stop,
                   ThrowsIn(sim::Call::QueryServiceStatus, 3), "Abbruch", 1},
        ThrowPoint{"StopCannotStopBox", Command::Stop, BoxThrows(kOpenFails), kBadAlloc, 0},
        ThrowPoint{"StopStoppedBox", Command::Stop, BoxThrows(kStopsAtOnce), kBadAlloc, 1}),
    [](const testing::TestParamInfo<ThrowPoint>& instance) {
        return std::string(instance.param.name);
    });

} // namespace
