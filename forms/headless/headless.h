#pragma once
// The headless peer: no windows; what a person would see is recorded for the tests.
#include "../system.h"

#include <deque>
#include <functional>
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
};

State& Get();
// Forgets all that was recorded and gives the program a fresh application object.
void Reset();

} // namespace headless
