"""The "wine" host: a person's input through X11 and the screen read from the X server.

Keys and clicks go in with xdotool, which the X server hands to Wine as a keyboard's and a
mouse's; the cursor is the one the X server shows (x_cursor.py), a popup menu's items are read
from its pixels (menu_pixels.py), a screenshot is ImageMagick's of the root window. Only
under Wine, on a prefix of wine_prefix.py: Win32 screen coordinates are X root coordinates.
"""

from host import Host, HostError, check_button, check_keys

# The hosts' key names as xdotool spells them.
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
SCREENSHOT_AREA = "800x600+0+0"


class WineHost(Host):
    name = "wine"
    tools = ("xdotool", "import")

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

    def cursor_role(self):
        from x_cursor import cursor_reader

        return cursor_reader(self.machine.display).current()

    def menu_bands(self, rect, deadline):
        from menu_pixels import MenuReader

        with MenuReader(self.machine.display) as reader:
            if reader.wait_for_items(rect, deadline) is None:
                return None
            return reader.bands(rect)

    def screenshot(self, stem):
        path = stem.with_suffix(".png")
        rc, _ = self.machine.run_to_end(["import", "-window", "root", "-crop", SCREENSHOT_AREA, path], timeout=20)
        if rc != 0:
            raise HostError(f"screenshot failed with {rc}")
        return path
