#pragma once
// A window over three services whose display names differ from their key names, and the
// start and stop commands run as a person runs them: select the row, click into the list,
// choose the item.
#include "test_support.h"

#include <ostream>
#include <stdexcept>
#include <vector>

namespace test {

enum class Command { Start = 0, Stop = 1 };

inline void PrintTo(Command command, std::ostream* out) {
    *out << (command == Command::Start ? "start" : "stop");
}

class CommandTest : public ProgramTest {
protected:
    static constexpr int kRunningRow = 0;
    static constexpr int kStoppedRow = 1;
    // Far more queries than 30 seconds with pauses between them allow.
    static constexpr size_t kQueryLimit = 5000;
    static constexpr unsigned long long kNoLimit = TBackgroundCall::kNoLimit;
    static constexpr unsigned long long kNeverReturns = headless::State::kNeverReturns;

    void SetUp() override {
        ProgramTest::SetUp();
        Sim().services = {Service("spool_key", "Druckwarteschlange", SERVICE_RUNNING),
                          Service("time_key", "Windows-Zeitgeber", SERVICE_STOPPED),
                          Service("third", "Dritter Dienst", SERVICE_RUNNING)};
        CreateWindow();
        rowsAtStart_ = ListRows(Window());
        queryClocks_.clear();
        queryBusy_.clear();
        requestBusy_.clear();
        boxMoments_.clear();
        // When each query is made, and what the manager had seen when each box came up. A
        // wait that never ends fails the test instead of hanging it.
        Sim().onCall = [this](sim::Call call) {
            if (call == sim::Call::OpenService)
                Screen().clock += openTakes_;
            if (call == sim::Call::StartService || call == sim::Call::ControlService)
                requestBusy_.push_back(Screen().busyCursor);
            if (call != sim::Call::QueryServiceStatus)
                return;
            queryClocks_.push_back(Screen().clock);
            queryBusy_.push_back(Screen().busyCursor);
            if (queryClocks_.size() > kQueryLimit)
                throw std::runtime_error("the stop command queries without end");
        };
        Screen().onMessageBox = [this](const headless::MessageBoxShown&) {
            boxMoments_.push_back({Sim().Calls(sim::Call::QueryServiceStatus),
                                   Sim().services[kRunningRow].state, Screen().busyCursor,
                                   Screen().clock});
        };
    }

    // Runs the command on the row through the popup menu.
    void Run(Command command, int row) {
        SelectRow(row);
        Screen().popupChoices = {static_cast<int>(command)};
        Window().LstDienste->MouseClick(TMouseButton::mbLeft, {120, 90});
        ASSERT_TRUE(Screen().popupChoices.empty());
    }

    // No leaked service handle; a failed open is followed by one close of the null handle.
    void ExpectHandlesBalanced(int nullCloses) {
        EXPECT_EQ(Sim().ServiceHandlesOpened(), Sim().ServiceHandlesClosed());
        EXPECT_EQ(Sim().NullHandlesClosed(), nullCloses);
        EXPECT_EQ(Sim().Calls(sim::Call::CloseServiceHandle), 1);
        EXPECT_EQ(Window().hDienst, nullptr);
    }

    struct BoxMoment {
        int queriesSoFar;
        DWORD serviceState;
        bool busyCursor;
        unsigned long long clock;
    };
    // How long each open of a service takes on the clock: the manager may be slow to answer.
    unsigned long long openTakes_ = 0;
    std::vector<Row> rowsAtStart_;
    std::vector<unsigned long long> queryClocks_;
    std::vector<bool> queryBusy_;
    // Whether the busy cursor was up at each start or stop request.
    std::vector<bool> requestBusy_;
    std::vector<BoxMoment> boxMoments_;
};

} // namespace test
