"""What an end-to-end case may ask of a host, whichever host runs it.

A host is a person at one machine: it presses keys and clicks, sees the cursor, the items of
an open popup menu and the whole screen, and it reaches the machine's programs (dienste.exe,
the probe, the test services). Two hosts implement it:

  - "wine" (wine_host.py): input through X11 (xdotool), the cursor and menus read from the
    X server, screenshots by ImageMagick; only under Wine.
  - "windows" (windows_host.py): input with SendInput, through the system's input queue,
    the cursor with GetCursorInfo, menus with MN_GETHMENU and GetMenuItemInfo, screenshots by
    BitBlt, all through the probe, a Windows program of ours; under Wine and on Windows
    itself.

The machine under a host (machine.py) is a Wine prefix here, or Windows itself.
"""

from dataclasses import dataclass

# A person's keys on this program, by the names every host takes.
KEYS = ("Alt+S", "Alt+E", "Alt+F4", "Shift+F10", "Apps", "Tab", "Up", "Down", "Home", "Enter", "Escape")
BUTTONS = ("left", "right")


class HostError(Exception):
    """The host could not do what was asked: a tool missing, a set-up step or a helper failed."""


class Overdue(HostError):
    """A command did not end within its time and was killed."""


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
        raise HostError(f"no key named {', '.join(unknown)} (the hosts know {', '.join(KEYS)})")


def check_button(button):
    if button not in BUTTONS:
        raise HostError(f"no mouse button {button!r} (left or right)")


class Host:
    """A person at a machine. Subclasses give the input and the reading of the screen."""

    name = None

    def __init__(self, machine):
        self.machine = machine
        self.log = machine.log
        # What the last cursor_role() read, for a failure to say why the role was what it was.
        self.cursor_seen = ""

    # --- the machine's, for the cases ----------------------------------------------------

    @property
    def platform(self):
        """"wine" or "windows": the system the programs run on."""
        return self.machine.platform

    @property
    def listing_file(self):
        return self.machine.listing_file

    @property
    def closed(self):
        return self.machine.closed

    def close(self):
        self.machine.close()

    def launch(self, exe):
        return self.machine.launch(exe)

    def probe(self, *args, **kwargs):
        return self.machine.probe(*args, **kwargs)

    def probe_ok(self, *args, **kwargs):
        return self.machine.probe_ok(*args, **kwargs)

    def start_probe(self, *args):
        return self.machine.start_probe(*args)

    def windows_path(self, name):
        return self.machine.windows_path(name)

    def set_system_dpi(self, dpi):
        """The scale the system gives windows that open from now on."""
        self.machine.set_system_dpi(dpi)

    # --- the person's ----------------------------------------------------------------------

    def keys(self, *names):
        """Presses each key (names from KEYS) in turn."""
        raise NotImplementedError

    def move(self, x, y):
        """Moves the pointer to a screen point."""
        raise NotImplementedError

    def click(self, x, y, button="left"):
        """Moves the pointer to a screen point and clicks there."""
        raise NotImplementedError

    def double_click(self, x, y, slip):
        """Two left clicks within the double-click time, the second `slip` pixels right of
        and below the first, as a hand slips."""
        raise NotImplementedError

    def cursor_role(self):
        """The cursor that is up: "arrow", "wait", "progress" or "other"."""
        raise NotImplementedError

    def menu_highlight(self):
        """The text of the open popup menu's highlighted item (b"" when none is); None where
        this host cannot read it."""
        return None

    def menu_bands(self, rect, deadline):
        """The items of the open popup menu whose window has this screen rectangle (left, top,
        width, height), top to bottom; None when it was not painted within `deadline` s."""
        raise NotImplementedError

    def screenshot(self, stem):
        """A picture of the screen beside `stem` (a path without suffix); returns its path."""
        raise NotImplementedError
