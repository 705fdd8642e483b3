"""A person's reading of the screen: the cursor that is up, an open popup menu's items and
which is highlighted, a picture of the screen. Two readers:

  - the X server's (`XServerReader`): the cursor the X server shows (x_cursor.py), a popup
    menu's items from its pixels (menu_pixels.py), a picture by ImageMagick of the root
    window; only on a machine with an X display (a Wine prefix), where Win32 screen
    coordinates are X root coordinates. It cannot tell the highlighted item.
  - the Win32 calls' (`Win32Reader`), through the probe (e2e_probe.exe) on the machine: the
    cursor with GetCursorInfo, compared with the shared system cursors; an open popup menu's
    items, and which is highlighted, with MN_GETHMENU and GetMenuItemInfo, whatever the theme
    draws; a picture by BitBlt from the screen.

`CursorAndMenusFrom` reads the cursor and menus with one reader and pictures with another:
person.py chooses it where the machine answers the Win32 calls for them wrongly.

What the Win32 reader decides from the probe's records, without a screen, is in the
functions below.
"""

import shutil
import time

from records import HostError, MenuBand

# MENUITEMINFO's fType and fState bits (winuser.h).
MFT_SEPARATOR = 0x800
MFS_DISABLED = 0x3  # MFS_GRAYED is the same bits
MFS_HILITE = 0x80
# CURSORINFO's flags (winuser.h).
CURSOR_SHOWING = 0x1
CURSOR_SUPPRESSED = 0x2
POLL_INTERVAL = 0.05
SCREENSHOT_AREA = "800x600+0+0"


def cursor_role(records):
    """The role of the cursor in a probe's CURSOR record, by the shared system cursor (one
    SYSCURSOR record each) whose handle it is; "other" when none is, or none is showing."""
    cursor = records.one("CURSOR")
    if not cursor.flags & CURSOR_SHOWING:
        return "other"
    return next((c.role for c in records.all("SYSCURSOR") if int(c.handle, 16) == int(cursor.handle, 16)), "other")


def cursor_seen(records):
    """What GetCursorInfo gave, in words: handle, place and flags."""
    cursor = records.one("CURSOR")
    names = [name for bit, name in ((CURSOR_SHOWING, "showing"), (CURSOR_SUPPRESSED, "suppressed"))
             if cursor.flags & bit]
    flags = f"{cursor.flags:#x} ({', '.join(names) or 'hidden'})"
    return f"GetCursorInfo: handle {cursor.handle} at {cursor.x},{cursor.y}, flags {flags}"


def x_cursor_seen(image):
    """What the X server showed (x_cursor.CursorImage), in words: its name, size and hot spot,
    and where the pointer was."""
    name = repr(image.name) if image.name else "without a name (a frame of an animated cursor, or the program's own)"
    return (f"X server cursor {name}, {image.width}x{image.height}, hot spot {image.xhot},{image.yhot}, "
            f"pointer at {image.pointer[0]},{image.pointer[1]}")


def highlighted_item(records):
    """The text of the highlighted item (MFS_HILITE) among the probe's MENUITEM records; b""
    when none is."""
    return next((m.text for m in sorted(records.all("MENUITEM"), key=lambda m: m.index)
                 if m.state & MFS_HILITE and not m.type & MFT_SEPARATOR), b"")


def menu_item_state(item_type, item_state):
    if item_type & MFT_SEPARATOR:
        return "separator"
    return "greyed" if item_state & MFS_DISABLED else "enabled"


def menu_bands_of(records):
    """The menu's items, top to bottom, from the probe's MENUITEM records."""
    items = sorted(records.all("MENUITEM"), key=lambda m: m.index)
    if not items:
        raise HostError("the probe read no item of the open popup menu")
    return [MenuBand(menu_item_state(m.type, m.state), m.top, m.bottom - 1) for m in items]


class XServerReader:
    name = "the X server"
    tools = ("import",)

    def __init__(self, machine):
        self.machine = machine
        self.cursor_seen = ""

    def cursor_role(self):
        from x_cursor import cursor_reader

        reader = cursor_reader(self.machine.display)
        image = reader.snapshot()
        self.cursor_seen = x_cursor_seen(image)
        return reader.role_of(image)

    def menu_highlight(self):
        return None  # the pixels show a highlight band, not which item the program means

    def menu_bands(self, rect, deadline):
        from menu_pixels import MenuReader

        with MenuReader(self.machine.display) as reader:
            return reader.wait_for_bands(rect, deadline)

    def screenshot(self, stem):
        path = stem.with_suffix(".png")
        rc, _ = self.machine.run_to_end(["import", "-window", "root", "-crop", SCREENSHOT_AREA, path], timeout=20)
        if rc != 0:
            raise HostError(f"screenshot failed with {rc}")
        return path


class Win32Reader:
    name = "the Win32 calls"
    tools = ()

    def __init__(self, machine):
        self.machine = machine
        # What the last cursor_role() read, for a failure to say why the role was what it was.
        self.cursor_seen = ""
        platform = machine.probe_ok("platform").one("PLATFORM")
        machine.log(f"Win32 calls on {platform.system} {platform.version}")

    def cursor_role(self):
        records = self.machine.probe_ok("cursor")
        self.cursor_seen = cursor_seen(records)
        return cursor_role(records)

    def menu_highlight(self):
        return highlighted_item(self.machine.probe_ok("menu-items"))

    def menu_bands(self, rect, deadline):
        end = time.monotonic() + deadline
        while True:
            rc, records = self.machine.probe("menu-items")
            if rc == 0:
                return menu_bands_of(records)
            if time.monotonic() >= end:
                self.machine.log(f"menu items not readable: {records.failure()}")
                return None
            time.sleep(POLL_INTERVAL)

    def screenshot(self, stem):
        # The probe writes into its own folder, which both sides reach under their names.
        name = stem.name + ".bmp"
        self.machine.probe_ok("screenshot", self.machine.windows_path(name))
        path = stem.with_suffix(".bmp")
        shutil.move(self.machine.install / name, path)
        return path


class CursorAndMenusFrom:
    """The cursor and menus as `cursor_and_menus` reads them, pictures as `pictures` takes them."""

    def __init__(self, cursor_and_menus, pictures):
        self.cursor_and_menus = cursor_and_menus
        self.pictures = pictures
        self.name = f"{cursor_and_menus.name} for the cursor and menus, {pictures.name} for pictures"
        self.tools = pictures.tools  # reading the cursor and menus needs libraries, no program

    @property
    def cursor_seen(self):
        return self.cursor_and_menus.cursor_seen

    def cursor_role(self):
        return self.cursor_and_menus.cursor_role()

    def menu_highlight(self):
        return self.cursor_and_menus.menu_highlight()

    def menu_bands(self, rect, deadline):
        return self.cursor_and_menus.menu_bands(rect, deadline)

    def screenshot(self, stem):
        return self.pictures.screenshot(stem)
