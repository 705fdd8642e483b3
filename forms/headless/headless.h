#pragma once
// The headless peer: no windows; what a person would see is recorded for the tests.
#include "../background_call.h"
#include "../system.h"

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace headless {

struct MessageBoxShown {
    std::string text;
    std::string caption;
    unsigned flags;
};

struct PopupShown {
    int x;
    int y;
    // Whether each item could be chosen, in menu order.
    std::vector<bool> enabled;
    // The click that opened the menu, if one did.
    std::optional<TMouseClick> openedBy;
};

struct State {
    std::vector<MessageBoxShown> messageBoxes;
    // Called as each box is shown, before it is recorded.
    std::function<void(const MessageBoxShown&)> onMessageBox;
    std::vector<PopupShown> popups;
    // Item index chosen in the next popups, in order; -1 or none closes the menu unchosen.
    std::deque<int> popupChoices;
    // Replaces the built-in window description of that name.
    std::optional<std::string> formResource;
    // Events that the message loop serves, in order, while no terminate request is pending.
    std::deque<std::function<void()>> events;
    int messageLoopsRun = 0;
    // Times a terminate request woke the message loop.
    int loopWakes = 0;
    // The busy cursor is up; every change in order.
    bool busyCursor = false;
    std::vector<bool> busyCursorChanges;
    // Virtual clock: pauses advance it instead of waiting.
    unsigned long long clock = 0;
    std::vector<unsigned> pauses;
    // Called each time a command waits (a pause, a background call), before the wait: where
    // a test acts as a person or another program would meanwhile.
    std::function<void()> duringWait;

    // Background calls run where they are made; the clock moves on by their duration. How
    // long each next one takes, in order (none left: it returns at once); kNeverReturns: it
    // has not returned when the wait gives up.
    static constexpr unsigned long long kNeverReturns =
        std::numeric_limits<unsigned long long>::max();
    std::deque<unsigned long long> backgroundDurations;
    // Each background call's limit, in order.
    std::vector<unsigned long long> backgroundLimits;
    // Calls whose wait gave up before they returned: still blocked on their thread, until
    // FinishAbandonedCalls lets them return.
    std::vector<std::shared_ptr<TBackgroundCall>> abandonedCalls;
};

State& Get();
// Forgets all that was recorded and gives the program a fresh application object.
void Reset();
// The abandoned background calls return now, as their threads would: Run, then Abandoned.
void FinishAbandonedCalls();

} // namespace headless
