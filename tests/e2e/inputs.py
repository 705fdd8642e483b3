"""A person's input: keys and clicks, by the names of records.KEYS and BUTTONS. Two inputs:

  - X11 (`XInput`): xdotool, which the X server hands to Wine as a keyboard's and a mouse's;
    only on a machine with an X display (a Wine prefix of wine_prefix.py, whose Win32 screen
    coordinates are X root coordinates).
  - SendInput (`SendInput`): the probe (e2e_probe.exe) on the machine puts keys and clicks
    into the system's input queue, as SendInput delivers it (marked as injected:
    LLKHF_INJECTED, which a low-level hook can see); on Windows itself and under Wine.
"""

from records import HostError, check_button, check_keys

# The keys as xdotool spells them.
XDOTOOL_KEYS = {
    "Alt+S": "alt+s",
    "Alt+E": "alt+e",
    "Alt+F4": "alt+F4",
    "Shift+F10": "shift+F10",
    "Apps": "Menu",
    "Tab": "Tab",
    "Up": "Up",
    "Down": "Down",
    "Home": "Home",
    "Enter": "Return",
    "Escape": "Escape",
}
XDOTOOL_BUTTONS = {"left": 1, "right": 3}


class XInput:
    name = "x11"
    tools = ("xdotool",)

    def __init__(self, machine):
        self.machine = machine

    def xdotool(self, *args):
        rc, _ = self.machine.run_to_end(["xdotool", *map(str, args)], timeout=10)
        if rc != 0:
            raise HostError(f"xdotool {' '.join(map(str, args))} failed with {rc}")

    def keys(self, *names):
        check_keys(names)
        self.xdotool("key", *(XDOTOOL_KEYS[n] for n in names))

    def move(self, x, y):
        self.xdotool("mousemove", x, y)

    def click(self, x, y, button="left"):
        check_button(button)
        self.xdotool("mousemove", x, y, "click", XDOTOOL_BUTTONS[button])

    def double_click(self, x, y, slip):
        # One xdotool run: both clicks come well within the double-click time.
        self.xdotool("mousemove", x, y, "click", 1, "mousemove", x + slip, y + slip, "click", 1)


class SendInput:
    name = "sendinput"
    tools = ()

    def __init__(self, machine):
        self.machine = machine

    def keys(self, *names):
        check_keys(names)
        self.machine.probe_ok("keys", " ".join(names))

    def move(self, x, y):
        self.machine.probe_ok("move", str(x), str(y))

    def click(self, x, y, button="left"):
        check_button(button)
        self.machine.probe_ok("click", str(x), str(y), button)

    def double_click(self, x, y, slip):
        self.machine.probe_ok("double-click", str(x), str(y), str(slip), str(slip))
