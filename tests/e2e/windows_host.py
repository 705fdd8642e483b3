"""The "windows" host: a person's input and the screen, through Windows programs of ours.

Everything goes through the probe (e2e_probe.exe) on the machine: keys and clicks with
SendInput, input through the system's input queue, as SendInput delivers it (marked as
injected: LLKHF_INJECTED, which a low-level hook can see); the cursor with GetCursorInfo,
compared with the shared system cursors; an open popup menu's items, and which is
highlighted, with MN_GETHMENU and GetMenuItemInfo, whatever the theme draws; a screenshot by
BitBlt from the screen. The same on Windows itself and under Wine, with two exceptions under
Wine 8, each where it branches: a process gets its own copies of the system cursors, and
another process cannot read a menu (GetMenuItemCount answers -1). There, and only there, the
host reads the X server as the "wine" host does, and cannot tell the highlighted item. It
tells Wine from the probe's PLATFORM record: ntdll's wine_get_version.

What it decides from the probe's records, without a screen, is in the functions below.
"""

import shutil
import time

from host import Host, HostError, MenuBand, check_button, check_keys

# MENUITEMINFO's fType and fState bits (winuser.h).
MFT_SEPARATOR = 0x800
MFS_DISABLED = 0x3  # MFS_GRAYED is the same bits
MFS_HILITE = 0x80
# CURSORINFO's flags (winuser.h).
CURSOR_SHOWING = 0x1
CURSOR_SUPPRESSED = 0x2
POLL_INTERVAL = 0.05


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


class WindowsHost(Host):
    name = "windows"
    tools = ()

    def __init__(self, machine):
        super().__init__(machine)
        platform = self.probe_ok("platform").one("PLATFORM")
        self.on_wine = platform.system == "wine"
        self.log(f"windows host on {platform.system} {platform.version}")

    def keys(self, *names):
        check_keys(names)
        self.probe_ok("keys", " ".join(names))

    def move(self, x, y):
        self.probe_ok("move", str(x), str(y))

    def click(self, x, y, button="left"):
        check_button(button)
        self.probe_ok("click", str(x), str(y), button)

    def double_click(self, x, y, slip):
        self.probe_ok("double-click", str(x), str(y), str(slip), str(slip))

    def cursor_role(self):
        if self.on_wine:
            # Wine 8 gives each process its own copy of a system cursor: GetCursorInfo's
            # handle never equals ours. The X server shows which one is up.
            from x_cursor import cursor_reader

            return cursor_reader(self.machine.display).current()
        records = self.probe_ok("cursor")
        self.cursor_seen = cursor_seen(records)
        return cursor_role(records)

    def menu_highlight(self):
        if self.on_wine:
            return None  # Wine 8: no menu of another process can be read (above)
        return highlighted_item(self.probe_ok("menu-items"))

    def menu_bands(self, rect, deadline):
        if self.on_wine:
            # Wine 8 keeps a menu in its own process: GetMenuItemCount answers -1 to any
            # other. Its pixels on the X server show the items.
            from menu_pixels import MenuReader

            with MenuReader(self.machine.display) as reader:
                if reader.wait_for_items(rect, deadline) is None:
                    return None
                return reader.bands(rect)
        end = time.monotonic() + deadline
        while True:
            rc, records = self.probe("menu-items")
            if rc == 0:
                return menu_bands_of(records)
            if time.monotonic() >= end:
                self.log(f"menu items not readable: {records.failure()}")
                return None
            time.sleep(POLL_INTERVAL)

    def screenshot(self, stem):
        # The probe writes into its own folder, which both sides reach under their names.
        name = stem.name + ".bmp"
        self.probe_ok("screenshot", self.windows_path(name))
        path = stem.with_suffix(".bmp")
        shutil.move(self.machine.install / name, path)
        return path
