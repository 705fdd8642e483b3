// The probe's commands that act as a person at the keyboard and mouse: input through the
// system's input queue, as SendInput delivers it. Windows marks it as injected
// (LLKHF_INJECTED, LLMHF_INJECTED, which a low-level hook sees), and counts it as input when it
// decides whether a program may take the foreground. Keys go to the foreground window, clicks
// to the window under the pointer.
#include "failure.h"
#include "probe_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Args = char**;

struct NamedKey {
    const char* name;
    std::vector<WORD> modifiers;
    WORD key;
};

// The suite's whole vocabulary: what a person presses on this program.
const NamedKey kKeys[] = {
    {"Alt+S", {VK_MENU}, 'S'},
    {"Alt+E", {VK_MENU}, 'E'},
    {"Alt+F4", {VK_MENU}, VK_F4},
    {"Shift+F10", {VK_SHIFT}, VK_F10},
    {"Apps", {}, VK_APPS},
    {"Tab", {}, VK_TAB},
    {"Up", {}, VK_UP},
    {"Down", {}, VK_DOWN},
    {"Home", {}, VK_HOME},
    {"Enter", {}, VK_RETURN},
    {"Escape", {}, VK_ESCAPE},
};

// Keys whose scan code alone is ambiguous with the numeric keypad's.
bool extended(WORD key) {
    switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_APPS:
        return true;
    default:
        return false;
    }
}

INPUT key_event(WORD key, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended(key) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

void send(std::vector<INPUT>& inputs, const std::string& what) {
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        fail("SendInput took " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
             " events of " + what + ", error " + std::to_string(GetLastError()));
}

const NamedKey& named_key(const char* name) {
    for (const NamedKey& key : kKeys)
        if (std::strcmp(key.name, name) == 0)
            return key;
    fail(std::string("no key named ") + name);
}

// One key with its modifiers, pressed and released as one gesture.
void press(const NamedKey& key) {
    std::vector<INPUT> inputs;
    for (WORD modifier : key.modifiers)
        inputs.push_back(key_event(modifier, false));
    inputs.push_back(key_event(key.key, false));
    inputs.push_back(key_event(key.key, true));
    for (auto it = key.modifiers.rbegin(); it != key.modifiers.rend(); ++it)
        inputs.push_back(key_event(*it, true));
    send(inputs, key.name);
}

// Absolute moves address the primary monitor in 0..65535; the smallest value that lands
// on the pixel, since Windows maps back by truncating value * width / 65536.
LONG normalized(LONG pixel, int extent) {
    return static_cast<LONG>((static_cast<long long>(pixel) * 65536 + extent - 1) / extent);
}

// Moves the pointer and waits until the system has it there: a click that follows lands on
// the pixel meant, not on one rounding put beside it.
void move_to(POINT target) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    LONG dx = normalized(target.x, width), dy = normalized(target.y, height);
    POINT seen = {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<INPUT> inputs(1);
        inputs[0].type = INPUT_MOUSE;
        inputs[0].mi.dx = dx;
        inputs[0].mi.dy = dy;
        inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        send(inputs, "a pointer move");
        if (poll(1000,
                 [&] { return GetCursorPos(&seen) && seen.x == target.x && seen.y == target.y; }))
            return;
        // Another rounding than ours: correct by what it gave.
        dx += normalized(target.x - seen.x, width);
        dy += normalized(target.y - seen.y, height);
    }
    fail("the pointer went to " + std::to_string(seen.x) + "," + std::to_string(seen.y) + ", not " +
         std::to_string(target.x) + "," + std::to_string(target.y));
}

void press_button(bool right) {
    std::vector<INPUT> inputs(2);
    for (INPUT& input : inputs)
        input.type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    send(inputs, right ? "a right click" : "a left click");
}

bool right_button(const char* name) {
    if (std::strcmp(name, "left") == 0)
        return false;
    if (std::strcmp(name, "right") == 0)
        return true;
    fail(std::string("a button is left or right, not ") + name);
}

void cmd_keys(Args a) {
    // A list of names in one argument, separated by spaces: one probe run for a sequence.
    std::string names = a[0];
    size_t count = 0;
    for (size_t start = 0; start < names.size();) {
        size_t end = names.find(' ', start);
        if (end == std::string::npos)
            end = names.size();
        if (end > start) {
            press(named_key(names.substr(start, end - start).c_str()));
            ++count;
        }
        start = end + 1;
    }
    std::printf("KEYS %zu\n", count);
}

void cmd_move(Args a) {
    move_to({coordinate(a[0]), coordinate(a[1])});
    std::printf("MOVED %s %s\n", a[0], a[1]);
}

void cmd_click(Args a) {
    move_to({coordinate(a[0]), coordinate(a[1])});
    press_button(right_button(a[2]));
    std::printf("CLICKED %s %s\n", a[0], a[1]);
}

// Two left clicks, the second DX, DY away as a hand slips, both within the system's
// double-click time: the program sees a double click.
void cmd_double_click(Args a) {
    const POINT first = {coordinate(a[0]), coordinate(a[1])};
    const POINT second = {first.x + coordinate(a[2]), first.y + coordinate(a[3])};
    const UINT limit = GetDoubleClickTime();
    move_to(first);
    const ULONGLONG started = GetTickCount64();
    press_button(false);
    move_to(second);
    press_button(false);
    const ULONGLONG took = GetTickCount64() - started;
    if (took >= limit)
        fail("the second click came " + std::to_string(took) +
             " ms after the first, the double-click time is " + std::to_string(limit) + " ms");
    std::printf("DOUBLECLICKED %llu %u\n", took, limit);
}

const Command kCommands[] = {
    {"keys", 1, cmd_keys,
     "\"NAME...\"  press keys in turn: Alt+S Alt+E Alt+F4 Shift+F10 Apps Tab Up Down Home Enter "
     "Escape"},
    {"move", 2, cmd_move, "X Y  move the pointer there"},
    {"click", 3, cmd_click, "X Y left|right  click there"},
    {"double-click", 4, cmd_double_click,
     "X Y DX DY  double click: at X Y, then DX DY away within the double-click time"},
};

} // namespace

std::span<const Command> input_commands() {
    return kCommands;
}
