#include "../application.h"
#include "../peer.h"
#include "embedded_resources.h"
#include "headless.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

namespace headless {

// The peer's functions get no context of their own: what they record is kept here for the
// tests to read.
State& Get() {
    static State state;
    return state;
}

void Reset() {
    static std::unique_ptr<TApplication> fresh;
    Get() = State{};
    auto next = std::make_unique<TApplication>();
    Application = next.get();
    fresh = std::move(next);
}

void FinishAbandonedCalls() {
    const auto calls = std::exchange(Get().abandonedCalls, {});
    for (const auto& call : calls) {
        call->Run();
        call->Abandoned();
    }
}

} // namespace headless

namespace peer {

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    headless::State& state = headless::Get();
    const headless::MessageBoxShown box{text, caption, flags};
    if (state.onMessageBox)
        state.onMessageBox(box);
    state.messageBoxes.push_back(box);
    return 1;
}

std::string ApplicationTitle() {
#ifdef _WIN32
    // The C runtime's copy of the executable's path: no <windows.h> in the headless build.
    // MSVC deprecates the variable; mingw's msvcrt has no function to read it.
#ifdef _MSC_VER
    char* exe = nullptr;
    _get_pgmptr(&exe);
#else
    const char* exe = _pgmptr;
#endif
    return exe ? std::filesystem::path(exe).stem().string() : std::string();
#else
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.stem().string();
#endif
}

std::string LoadFormResource(const std::string& name) {
    const headless::State& state = headless::Get();
    if (state.formResource)
        return *state.formResource;
    return EmbeddedResource(name);
}

void RunMessageLoop(TApplication& application) {
    headless::State& state = headless::Get();
    ++state.messageLoopsRun;
    while (!application.Terminated() && !state.events.empty()) {
        const auto event = std::move(state.events.front());
        state.events.pop_front();
        event();
    }
}

void WakeMessageLoop() {
    ++headless::Get().loopWakes;
}

void ShowBusyCursor(bool busy) {
    headless::State& state = headless::Get();
    state.busyCursor = busy;
    state.busyCursorChanges.push_back(busy);
}

void Pause(unsigned milliseconds) {
    headless::State& state = headless::Get();
    if (state.duringWait)
        state.duringWait();
    state.pauses.push_back(milliseconds);
    state.clock += milliseconds;
}

bool WaitForBackgroundCall(const std::shared_ptr<TBackgroundCall>& call,
                           unsigned long long limitMs) {
    headless::State& state = headless::Get();
    state.backgroundLimits.push_back(limitMs);
    if (state.duringWait)
        state.duringWait();
    unsigned long long duration = 0;
    if (!state.backgroundDurations.empty()) {
        duration = state.backgroundDurations.front();
        state.backgroundDurations.pop_front();
    }
    if (duration == headless::State::kNeverReturns && limitMs == TBackgroundCall::kNoLimit)
        throw std::logic_error("a wait without a limit for a call that never returns");
    if (duration > limitMs || duration == headless::State::kNeverReturns) {
        state.clock += limitMs;
        state.abandonedCalls.push_back(call);
        return false;
    }
    state.clock += duration;
    call->Run();
    return true;
}

unsigned long long TickCount() {
    return headless::Get().clock;
}

int TrackPopup(TPopupMenu& menu, int x, int y, const std::optional<TMouseClick>& openedBy) {
    headless::State& state = headless::Get();
    std::vector<bool> enabled;
    for (const TMenuItem* item : menu.Items)
        enabled.push_back(item->Enabled);
    state.popups.push_back({x, y, std::move(enabled), openedBy});
    if (state.popupChoices.empty())
        return -1;
    const int choice = state.popupChoices.front();
    state.popupChoices.pop_front();
    return choice;
}

// No control ever gets a handle here, so there is nothing to forward to.
void DestroyFormWindow(TForm&) {}
void CaptionChanged(TControl&) {}
void ListColumnAdded(TListView&, int) {}
void ListColumnChanged(TListView&, int) {}
void ListRowAdded(TListView&, int) {}
void ListCellChanged(TListView&, int, int) {}
void ListCleared(TListView&) {}

} // namespace peer
