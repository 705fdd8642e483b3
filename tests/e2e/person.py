"""The person at a machine: an input (inputs.py) and a reading of the screen
(screen_readers.py). The runner's --host names the person; which reader applies also
depends on what the machine answers, and that is decided here, once:

  - "wine": X11 input (xdotool) and the X server's reading; only under Wine.
  - "windows": SendInput and the Win32 calls, through the probe; on Windows itself and under
    Wine.

The machine (machine.py) runs the programs; a Session (session.py) puts the two together
for a case.
"""

from inputs import SendInput, XInput
from screen_readers import CursorAndMenusFrom, Win32Reader, XServerReader

# Each host's input; its reader also depends on the machine (choose_person).
INPUTS = {"wine": XInput, "windows": SendInput}
HOSTS = tuple(INPUTS)


class Person:
    """Who acts on the program: presses keys and clicks, sees the cursor, the items of an open
    popup menu and the whole screen."""

    def __init__(self, host, input_, reader):
        self.host = host
        self.input = input_
        self.reader = reader

    def describe(self):
        return f"input {self.input.name}, screen read by {self.reader.name}"

    # --- input --------------------------------------------------------------------------

    def keys(self, *names):
        """Presses each key (names from records.KEYS) in turn."""
        self.input.keys(*names)

    def move(self, x, y):
        """Moves the pointer to a screen point."""
        self.input.move(x, y)

    def click(self, x, y, button="left"):
        """Moves the pointer to a screen point and clicks there."""
        self.input.click(x, y, button)

    def double_click(self, x, y, slip):
        """Two left clicks within the double-click time, the second `slip` pixels right of
        and below the first, as a hand slips."""
        self.input.double_click(x, y, slip)

    # --- the screen ------------------------------------------------------------------------

    @property
    def cursor_seen(self):
        """What the last cursor_role() read, in words; "" where the reader says no more."""
        return self.reader.cursor_seen

    def cursor_role(self):
        """The cursor that is up: "arrow", "wait", "progress" or "other"."""
        return self.reader.cursor_role()

    def menu_highlight(self):
        """The text of the open popup menu's highlighted item (b"" when none is); None where
        the reader cannot tell."""
        return self.reader.menu_highlight()

    def menu_bands(self, rect, deadline):
        """The items of the open popup menu whose window has this screen rectangle (left, top,
        width, height), top to bottom; None when they could not be read within `deadline` s."""
        return self.reader.menu_bands(rect, deadline)

    def screenshot(self, stem):
        """A picture of the screen beside `stem` (a path without suffix); returns its path."""
        return self.reader.screenshot(stem)


def tools_for(host):
    """The programs the person needs on a Wine machine's PATH: its input's, and those of
    the reader of its pictures."""
    return INPUTS[host].tools + (XServerReader if host == "wine" else Win32Reader).tools


def choose_person(host, machine):
    """The person that --host names, at this machine."""
    input_ = INPUTS[host](machine)
    if host == "wine":
        return Person(host, input_, XServerReader(machine))
    reader = Win32Reader(machine)
    if machine.platform == "wine":
        # Wine 8 answers two Win32 readings wrongly for another process: each process gets
        # its own copies of the system cursors (GetCursorInfo's handle never equals ours),
        # and no menu of another process can be read (GetMenuItemCount answers -1). Under
        # Wine, and only there, the cursor and menus are read from the X server, and the
        # highlighted item cannot be told.
        reader = CursorAndMenusFrom(XServerReader(machine), reader)
    return Person(host, input_, reader)
