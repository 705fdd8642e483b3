"""What an end-to-end case does to one running dienste.exe: a person's input and reading
of the screen (person.py), and the probe's reading of the window, its list, message boxes,
popup menus and the listing file on the machine (machine.py). Every action waits for what it
leads to, so a case only says what a person does and what must follow. Nothing here knows
which person or machine runs the case.
"""

import time
from dataclasses import dataclass

from fixtures import CP, STATE_DEADLINE, listing_bytes, restore, service_command
from probe_records import show

PROGRAM = "dienste.exe"

# Deadlines of polling (seconds). Generous: they bound a hang, they are not speed goals.
WINDOW_DEADLINE = 15.0
# How long a new window may take to become the foreground window by itself before the session
# clicks its caption, as a person would whose new window opened behind another.
ACTIVATION_SETTLE = 2.0
UI_DEADLINE = 5.0
FILE_DEADLINE = 10.0
EXIT_DEADLINE = 10.0

# Menu items as reached with the Down key from a freshly opened popup, and their texts.
MENU_START, MENU_STOP, MENU_CLOSE = 1, 2, 3
MENU_TEXTS = {MENU_START: "Dienst starten", MENU_STOP: "Dienst stoppen", MENU_CLOSE: "Schliessen"}

# Two clicks this close in time and place are a double click on either system (their
# defaults are 500 ms and 4 pixels; this leaves a margin).
DOUBLE_CLICK_TIME = 1.0
DOUBLE_CLICK_DISTANCE = 4
CURSOR_POLL = 0.01


class CaseFailure(Exception):
    """The program under test did not behave as expected."""


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def ms(seconds):
    return str(int(seconds * 1000))


@dataclass
class MainWindow:
    title: bytes
    pid: int
    outer: tuple  # left, top, right, bottom (screen)
    client: tuple  # x, y of the client area's origin (screen), width, height
    style: int
    exstyle: int

    @classmethod
    def of(cls, records):
        """From the probe's WINDOW, OUTER, CLIENT and STYLE records."""
        window, outer, client, style = (records.one(t) for t in ("WINDOW", "OUTER", "CLIENT", "STYLE"))
        return cls(window.title, window.pid, tuple(outer), tuple(client), style.style, style.exstyle)

    def caption_point(self):
        """The middle of the caption's text band, clear of its buttons."""
        return (self.outer[0] + self.outer[2]) // 2, (self.outer[1] + self.client[1]) // 2


@dataclass
class Listing:
    rows: list  # ROW records: index, display, key, status, label rectangle (screen)
    selected: int
    client: tuple  # left, top, right, bottom of the list's client area (screen)
    rows_top: int  # bottom of the header: first pixel line of the rows
    vscroll: tuple  # (x, y of up arrow, y of down arrow, thumb top, thumb bottom; -1: unknown) or None
    columns: list  # (text, width)
    style: int
    exstyle: int


class Session:
    """One case's dienste.exe on one machine, with one person at it."""

    def __init__(self, machine, person):
        self.machine = machine
        self.person = person
        self.app = None
        self.window = None
        self.last_click = None
        # The window that held the foreground when the program's window came up behind it
        # (FOREGROUND record), for a case to see that it was activated by a click.
        self.opened_behind = None
        # What the case could not check where it runs, each said once in its line.
        self.notes = []

    def note(self, text):
        """Says once in the case's line that something could not be checked here."""
        if text not in self.notes:
            self.notes.append(text)
            self.machine.log(f"not checked: {text}")

    def start(self):
        """Starts dienste.exe without waiting for its window."""
        self.app = self.machine.launch(PROGRAM)
        return self.app

    def launch(self):
        """Starts dienste.exe and waits until its window is shown and active."""
        self.start()
        self.wait_window()
        return self.app

    def wait_window(self, deadline=WINDOW_DEADLINE):
        """Waits until the window shows and is the foreground window. Windows may leave a
        window that a background process started behind the one in front (the foreground
        lock): then a click on its caption activates it, as a person's would."""
        records = self.machine.probe_ok("shown", ms(deadline), ms(ACTIVATION_SETTLE),
                                        timeout=deadline + ACTIVATION_SETTLE + 20, failure=CaseFailure)
        self.window = MainWindow.of(records)
        foreground = records.one("FOREGROUND")
        if not foreground.main:
            self.opened_behind = foreground
            self.machine.log(f"the window opened behind a {show(foreground.cls)} {show(foreground.text)}: "
                             "a click on its caption")
            self.click(*self.window.caption_point())
            self.window = MainWindow.of(self.probe_ok("window", ms(UI_DEADLINE)))
        return self.window

    def wait_exit(self, deadline=EXIT_DEADLINE):
        code = self.app.wait_exit(deadline)
        check(code is not None, f"dienste.exe still running {deadline:.0f} s after it was told to end")
        return code

    def expect_clean_exit(self, deadline=EXIT_DEADLINE):
        """Waits for the program's end: exit code 0, and its window gone."""
        code = self.wait_exit(deadline)
        check(code == 0, f"exit code {code}")
        self.wait_window_gone()

    def wait_window_gone(self):
        """Waits until no window of the program is left."""
        self.probe_ok("window-gone", ms(UI_DEADLINE))

    def close(self):
        """Ends the program whatever its state: the next case starts from nothing."""
        if self.app is None:
            return
        self.app.end()
        self.app = None
        # The server removes a killed process's windows a moment later; the next case must
        # not find this window instead of its own.
        self.machine.probe_ok("window-gone", ms(UI_DEADLINE))

    # --- reading ----------------------------------------------------------------------

    def probe_ok(self, *args, **kwargs):
        """The probe, its failure counting as the program's."""
        return self.machine.probe_ok(*args, failure=CaseFailure, **kwargs)

    def services(self):
        """The Win32 services (SVC records) and the drivers' key names, as the manager lists them."""
        records = self.machine.probe_ok("enum")
        return records.all("SVC"), [r.key for r in records.all("DRV")]

    def state(self, key):
        return self.machine.probe_ok("state", key).one("STATE").state

    def wait_state(self, key, state, deadline=STATE_DEADLINE):
        """Waits until the service is in the state."""
        self.probe_ok("wait-state", key, str(state), ms(deadline))

    # --- the machine around the program -------------------------------------------------

    def release(self, key):
        """Lets a "hang" test service stop (its release event)."""
        self.machine.probe_ok("release", key)

    def delete_service(self, key):
        self.machine.probe_ok("delete", key)

    def register_services(self, prefix, count, display, mode, deadline):
        """`count` test services PREFIX0000.. named "DISPLAY NNNN", running in `mode`."""
        command = service_command(self.machine, mode).hex()
        self.machine.probe_ok("many", prefix, str(count), display.encode(CP).hex(), command, timeout=deadline)

    def manager_answer(self, buffer_bytes):
        """What the manager answers one enumeration with a buffer of that size (RAW record)."""
        raw = self.machine.probe_ok("enum-raw", str(buffer_bytes)).one("RAW")
        self.machine.log(f"the manager answers one call with the program's buffer: {raw}")
        return raw

    def set_system_dpi(self, dpi):
        """The scale the system gives windows that open from now on."""
        self.machine.set_system_dpi(dpi)

    def set_manager_patience(self, ms):
        """How long the manager waits for a service's answer; the test services are in their
        states again afterwards."""
        self.machine.set_manager_patience(ms)
        restore(self.machine)

    def open_other_window(self, life):
        """Another program's window (the probe's), open for at most `life` s while the case
        acts; the case ends it."""
        return self.machine.start_probe("hold-activation", ms(life))

    def listing(self):
        records = self.probe_ok("rows")
        vscroll = records.first("VSCROLL")
        return Listing(
            rows=records.all("ROW"),
            selected=records.one("SEL").row,
            client=tuple(records.one("LIST")),
            rows_top=records.one("HEADER").bottom,
            vscroll=tuple(vscroll) if vscroll else None,
            columns=[(c.text, c.width) for c in records.all("COLUMN")],
            style=records.one("LISTSTYLE").style,
            exstyle=records.one("LISTSTYLE").exstyle,
        )

    def cells(self):
        return [(r.display, r.key, r.status) for r in self.listing().rows]

    def controls(self):
        """CONTROL records: class, text, place in the client area, visibility."""
        return self.probe_ok("controls").all("CONTROL")

    def button(self, caption):
        """Screen centre of the button with this caption."""
        for c in self.controls():
            if c.cls.lower() == b"button" and c.text == caption.encode(CP):
                x, y = self.window.client[:2]
                return x + c.x + c.width // 2, y + c.y + c.height // 2
        raise CaseFailure(f"no button {caption!r} in the window")

    def boxes(self):
        return [(b.caption.decode(CP), b.text.decode(CP)) for b in self.probe_ok("boxes").all("BOX")]

    def menu_open(self):
        return self.probe_ok("menus").one("MENU").open

    def menu_window(self):
        """The open popup menu's window (MENUWINDOW), once there is one."""
        return self.wait_menu_open().one("MENUWINDOW")

    def wait_menu_open(self):
        """Waits for a popup menu; the probe's MENU and MENUWINDOW records."""
        return self.probe_ok("menu", "open", ms(UI_DEADLINE), "menus")

    def wait_menu_closed(self):
        self.probe_ok("menu", "closed", ms(UI_DEADLINE))

    def menu_bands(self):
        """The open popup menu's items, top to bottom, read off its pixels: each with its
        state ("enabled", "greyed", "separator") and the screen rows it takes."""
        m = self.menu_window()
        bands = self.person.menu_bands((m.left, m.top, m.right - m.left, m.bottom - m.top), UI_DEADLINE)
        check(bands is not None, "the popup menu's items could not be read (not painted?)")
        return bands

    def menu_items(self):
        return [band.state for band in self.menu_bands()]

    def wait_focus(self, cls, deadline=UI_DEADLINE):
        """Waits until a window of that class has the keyboard focus; its FOCUS record (class,
        text, whether it is the main window itself, whether the main window is active)."""
        return self.probe_ok("wait-focus", cls, ms(deadline)).one("FOCUS")

    def wait_selected(self, index, failing=None):
        """Waits until row `index` is the list's selection; `failing` says what it means when
        it is not, before the row that was selected."""
        rc, records = self.machine.probe("wait-sel", str(index), ms(UI_DEADLINE))
        seen = records.failure() or f"probe wait-sel: exit {rc}"
        check(rc == 0, f"{failing}: {seen}" if failing else seen)

    def wait_cursor(self, role, deadline=UI_DEADLINE):
        """Waits until the cursor over the window under the pointer has the role ("wait",
        "arrow", ...: person.py)."""
        end = time.monotonic() + deadline
        while (seen := self.person.cursor_role()) != role:
            check(time.monotonic() < end,
                  f"the cursor is {seen!r}, expected {role!r} ({self.person.cursor_seen or 'no detail'})")
            time.sleep(CURSOR_POLL)

    def point_at_list(self):
        """The pointer over the middle of the list's rows: the cursor read then is the list's,
        not the desktop's or another window's."""
        listing = self.listing()
        left, _, right, bottom = listing.client
        self.move((left + right) // 2, (listing.rows_top + bottom) // 2)

    # --- the desktop around the program ---------------------------------------------------

    def wait_helper(self):
        """The probe's own window (HELPER record: its screen rectangle), once it is shown."""
        return self.probe_ok("wait-helper", ms(UI_DEADLINE)).one("HELPER")

    def wait_helper_active(self):
        self.probe_ok("wait-helper-active", ms(UI_DEADLINE))

    def wait_inactive(self):
        """Waits until the program's window has lost the activation; the ACTIVE record of the
        window that has it."""
        return self.probe_ok("wait-inactive", ms(UI_DEADLINE)).one("ACTIVE")

    def wait_shown(self):
        """Waits until the program's window shows, whether or not it is in front; its
        FOREGROUND record."""
        return self.probe_ok("shown", ms(WINDOW_DEADLINE), ms(ACTIVATION_SETTLE)).one("FOREGROUND")

    # --- person's actions ------------------------------------------------------------

    def keys(self, *names):
        """Presses each key (names from records.KEYS) in turn."""
        self.person.keys(*names)

    def move(self, x, y):
        self.person.move(x, y)

    def click(self, x, y, button="left"):
        """Clicks at a screen point; returns the point clicked."""
        # Two clicks on one spot within the double-click time are a double click, which
        # a person means otherwise: move the second a few pixels, as a hand would.
        last = self.last_click
        if last and last[2] == button and abs(last[0] - x) <= DOUBLE_CLICK_DISTANCE \
                and abs(last[1] - y) <= DOUBLE_CLICK_DISTANCE and time.monotonic() - last[3] < DOUBLE_CLICK_TIME:
            x += 2 * DOUBLE_CLICK_DISTANCE - 1
        self.person.click(x, y, button)
        self.last_click = (x, y, button, time.monotonic())
        return x, y

    def double_click(self, x, y, slip):
        self.person.double_click(x, y, slip)
        self.last_click = (x + slip, y + slip, "left", time.monotonic())

    def row_of(self, key):
        listing = self.listing()
        for row in listing.rows:
            if row.key == key.encode(CP):
                return listing, row
        raise CaseFailure(f"no row for service {key} in the list")

    def scroll_to(self, key):
        """Clicks the scroll bar until the row is wholly visible; returns it. A row more
        than a page away is paged to, by a click beside the thumb, the rest is done with the
        arrows: on a machine with hundreds of services, arrows alone would take long."""
        for _ in range(200):
            listing, row = self.row_of(key)
            page = listing.client[3] - listing.rows_top
            below, above = row.bottom - listing.client[3], listing.rows_top - row.top
            if below <= 0 and above <= 0:
                return row
            if listing.vscroll is None:
                raise CaseFailure(f"row {key} is outside the list and there is no scroll bar")
            x, up_y, down_y, thumb_top, thumb_bottom = listing.vscroll
            if thumb_top >= 0 and max(below, above) > page:
                y = (thumb_bottom + down_y) // 2 if below > 0 else (up_y + thumb_top) // 2
            else:
                y = down_y if below > 0 else up_y
            self.click(x, y)
        raise CaseFailure(f"row {key} did not scroll into view")

    def click_row(self, key, button="left"):
        """Clicks the text of the row's first column (full-row select is off)."""
        row = self.scroll_to(key)
        point = self.click(row.left + 8, (row.top + row.bottom) // 2, button)
        return row, point

    def wait_menu_at(self, point):
        """Waits for the popup menu and checks that it opened at the mouse pointer."""
        records = self.wait_menu_open()
        corners = [(m.left, m.top) for m in records.all("MENUWINDOW")]
        check(corners == [point], f"popup menu at {corners}, expected one at the pointer {point}")

    def open_menu_on(self, key):
        row, point = self.click_row(key)
        self.wait_menu_at(point)
        selected = self.listing().selected
        check(selected == row.index, f"a click on the text of row {row.index} ({key}) selected row {selected}")

    def choose(self, item):
        """Chooses an item of the open popup menu by keys: Down to it, then Enter. Where the
        person can read which item is highlighted, it must be this one before Enter."""
        self.keys(*(["Down"] * item))
        self.expect_highlighted(MENU_TEXTS[item])
        self.keys("Enter")
        self.wait_menu_closed()

    def expect_highlighted(self, text, deadline=UI_DEADLINE):
        """The open popup menu's highlighted item is `text`; where the person cannot read the
        highlight, the case says so instead."""
        end = time.monotonic() + deadline
        if self.person.menu_highlight() is None:
            self.note("highlight not readable here")
            return
        while (seen := self.person.menu_highlight()) != text.encode(CP):
            check(time.monotonic() < end,
                  f"the highlighted menu item is {show(seen) if seen else 'none'}, expected {text!r}")
            time.sleep(CURSOR_POLL)

    def menu_command(self, key, item):
        self.open_menu_on(key)
        self.choose(item)

    def dismiss_menu(self):
        """Escape, and the popup menu is closed."""
        self.keys("Escape")
        self.wait_menu_closed()

    # --- message boxes -------------------------------------------------------------

    def wait_box(self, deadline, service=None):
        """The probe's box records once a message box is open; None when none opened in time.
        With a service, its state at that moment is in a STATE record."""
        args = ["box-state", ms(deadline), service] if service else ["box", ms(deadline)]
        rc, records = self.machine.probe(*args, timeout=deadline + 20)
        return records if rc == 0 else None

    def expect_box(self, expected, deadline=UI_DEADLINE, service=None):
        """Waits for a message box, checks caption and text; returns what was seen with it."""
        records = self.wait_box(deadline, service)
        if records is None:
            raise CaseFailure(f"no message box {expected!r} within {deadline:.0f} s")
        boxes = records.all("BOX")
        check(len(boxes) == 1, f"{len(boxes)} message boxes open, expected one")
        box, main = boxes[0], records.one("MAIN")
        check(
            (box.caption, box.text) == (expected[0].encode(CP), expected[1].encode(CP)),
            f"message box caption {show(box.caption)} text {show(box.text)}, expected {expected!r}",
        )
        check(box.buttons == 1, f"message box has {box.buttons} buttons, expected only OK")
        check(box.pid == self.window.pid, "the message box is not the program's")
        if main.visible:
            check(box.owner == main.hwnd, "the message box is not owned by the main window")
        state = records.first("STATE")
        return {"main_visible": main.visible, "main_enabled": main.enabled, "state": state.state if state else None}

    def press_ok(self):
        self.probe_ok("ok", ms(UI_DEADLINE))

    def expect_no_box(self):
        boxes = self.boxes()
        check(not boxes, f"unexpected message box {boxes}")

    # --- the listing file -------------------------------------------------------------

    @property
    def file(self):
        return self.machine.listing_file

    def remove_file(self):
        self.machine.remove_listing_file()

    def c_entries(self):
        """The names in the root folder of drive C:, c:\\dienste.txt left out."""
        return {p.name for p in self.machine.c_root.iterdir()} - {self.file.name}

    def expect_c_entries(self, before):
        """Nothing new in C:\\ and nothing gone since `before` (c_entries)."""
        now = self.c_entries()
        check(now == before, f"C:\\ changed: new {sorted(now - before)}, gone {sorted(before - now)}")

    def hold_file(self, path, life):
        """Another program holds the file open, sharing reading only, for at most `life` s;
        returns once it does. The case ends it."""
        holder = self.machine.start_probe("hold-file", path, ms(life))
        try:
            self.probe_ok("wait-held", path, ms(UI_DEADLINE))
        except BaseException:
            holder.end()
            raise
        return holder

    def set_attribute(self, path, which):
        """Sets ("readonly") or clears ("normal") the read-only attribute; returns the
        attributes the system reports afterwards."""
        return self.probe_ok("set-attribute", path, which).one("ATTRIBUTES").attributes

    def wait_file(self, expected, deadline=FILE_DEADLINE):
        """Polls until the file holds exactly `expected`; fails with what it held."""
        end = time.monotonic() + deadline
        seen = None
        while time.monotonic() < end:
            try:
                seen = self.file.read_bytes()
            except (FileNotFoundError, IsADirectoryError):
                seen = None
            if seen == expected:
                return
            time.sleep(0.05)
        if seen is None:
            raise CaseFailure(f"c:\\dienste.txt not written within {deadline:.0f} s")
        raise CaseFailure("c:\\dienste.txt differs: " + first_difference(seen, expected))

    def save_barrier(self):
        """Alt+S and wait for the file: proves no box or menu holds the input, and the
        list is as on screen. Returns after the file matches the rows shown."""
        expected = listing_bytes(self.cells())
        self.remove_file()
        self.keys("Alt+S")
        try:
            self.wait_file(expected)
        except CaseFailure as failure:
            boxes = self.boxes()
            raise CaseFailure(f"Alt+S: {failure}" + (f"; message box open: {boxes}" if boxes else ""))
        self.expect_no_box()


def first_difference(seen, expected):
    seen_lines, expected_lines = seen.split(b"\n"), expected.split(b"\n")
    for i, (a, b) in enumerate(zip(seen_lines, expected_lines)):
        if a != b:
            return f"line {i + 1} is {show(a)}, expected {show(b)}"
    return f"{len(seen_lines)} lines, expected {len(expected_lines)} ({len(seen)} bytes, expected {len(expected)})"

