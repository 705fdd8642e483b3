"""The harness's errors and the records its parts hand each other. A leaf: it imports
nothing of the harness, so the machine, the person and the session all stand on it.

KEYS is the one list of the keys a person presses on this program; every input takes these
names (the probe's table in input_commands.cpp is checked against it by
test_host_decisions.py).
"""

from dataclasses import dataclass

KEYS = ("Alt+S", "Alt+E", "Alt+F4", "Shift+F10", "Apps", "Tab", "Up", "Down", "Home", "Enter", "Escape")
BUTTONS = ("left", "right")


class HostError(Exception):
    """The harness could not do what was asked: a tool missing, a set-up step or a helper
    failed."""


class Overdue(HostError):
    """A command did not end within its time and was killed."""


class CaseSkipped(Exception):
    """The case cannot run on this machine as it is set up (a right or a tool it needs is
    missing); its text says why. Raised before the case proves anything."""


@dataclass(frozen=True)
class MenuBand:
    """One item of an open popup menu: its state ("enabled", "greyed", "separator") and the
    screen rows it takes (both inclusive)."""

    state: str
    top: int
    bottom: int

    def middle(self):
        return (self.top + self.bottom) // 2


def check_keys(names):
    unknown = [n for n in names if n not in KEYS]
    if unknown:
        raise HostError(f"no key named {', '.join(unknown)} (the inputs know {', '.join(KEYS)})")


def check_button(button):
    if button not in BUTTONS:
        raise HostError(f"no mouse button {button!r} (left or right)")
