"""The program on today's desktop: the keyboard focus comes back to where it was after a
message box and after another program had the activation, and the window lays itself out
again when it comes onto a monitor of another scale (WM_DPICHANGED, which Wine never sends by
itself: the probe sends it as the system would). That the system would send it at all is read
from the window: its DPI awareness, as the system keeps it, is per-monitor version 2. A system
colour changed while the program runs shows in its list, as a high-contrast scheme would."""

import time
from dataclasses import dataclass

from cases import case
from fixtures import BOX_STOPPED, CP, STATE_DEADLINE, STOPPED
from session import MENU_STOP, UI_DEADLINE, check

LIST = "SysListView32"
HELPER_TITLE = "e2e Hilfsfenster".encode(CP)
# How long the probe's window stays at most; the case ends it when done.
HELPER_LIFE = 30.0

# The window description at its design resolution (res/dienste.form) and the columns the
# program adds: what every layout is computed from.
DESIGN_DPI = 96
DESIGN_CLIENT = (580, 326)
DESIGN_CONTROLS = [
    ("syslistview32", b"", (16, 16, 545, 265)),
    ("button", "&Speichern in c:\\dienste.txt".encode(CP), (16, 288, 201, 25)),
    ("button", b"&Ende", (440, 288, 121, 25)),
]
DESIGN_COLUMNS = (300, 163, 60)
# A chain of monitors, each with the frame's top-left corner the system suggests there; the
# last brings the window back to where it opened (res/dienste.form: Left, Top).
DPI_CHAIN = [(144, (150, 100)), (120, (170, 90)), (192, (20, 30)), (96, (192, 114))]


def select_row_by_keys(s, index):
    """Selects the row with the arrow keys alone, from the top: the first Down selects the
    first row."""
    s.keys("Down")
    s.wait_selected(0)
    if index:
        s.keys(*["Down"] * index)
        s.wait_selected(index)


def arrow_keys_move_selection(s, index, count):
    """One arrow key and back: the list takes keys again."""
    there, key = (index + 1, "Down") if index + 1 < count else (index - 1, "Up")
    s.keys(key)
    s.wait_selected(there)
    s.keys("Up" if key == "Down" else "Down")
    s.wait_selected(index)


@case("after the stop box is closed with Enter the list has the focus and arrow keys move the selection")
def focus_after_box(s):
    key = "e2e_fast"
    s.launch()
    listing, row = s.row_of(key)
    select_row_by_keys(s, row.index)
    s.keys("Shift+F10")
    s.wait_menu_open()
    s.choose(MENU_STOP)
    s.expect_box(BOX_STOPPED, deadline=STATE_DEADLINE, service=key)
    s.keys("Enter")
    s.wait_focus(LIST)
    check(not s.boxes(), "the box is still open after Enter")
    check(s.state(key) == STOPPED, f"{key} not stopped")
    arrow_keys_move_selection(s, row.index, len(listing.rows))


def click_into_helper(s):
    """A person's click into the probe's window, which gives it the activation."""
    other = s.wait_helper()
    s.click((other.left + other.right) // 2, (other.top + other.bottom) // 2)


# Where the focus was when another program took the activation: it comes back there.
FOCUS_BEFORE = [
    ("a row of the list", [], LIST, None),
    ("the save button, reached with Tab", ["Tab"], "Button", "&Speichern in c:\\dienste.txt".encode(CP)),
]

for where, keys, cls, text in FOCUS_BEFORE:

    @case(f"after another program was active, a click on the caption gives the focus back to {where}")
    def focus_after_activation(s, keys=keys, cls=cls, text=text):
        s.launch()
        listing, row = s.row_of("e2e_fast")
        select_row_by_keys(s, row.index)
        if keys:
            s.keys(*keys)
        before = s.wait_focus(cls)
        # The other program stays open meanwhile, as it would for a person.
        helper = s.open_other_window(HELPER_LIFE)
        try:
            # A person clicks into the other program's window: that, not the program itself,
            # gives it the activation on Windows.
            click_into_helper(s)
            active = s.wait_inactive()
            check(active.text == HELPER_TITLE, f"the active window is {active.text!r}, not the probe's")
            s.click(*s.window.caption_point())
            after = s.wait_focus(cls)
        finally:
            helper.end()
        check(after.active, "the main window is not the active one")
        check(after.text == before.text, f"the focus is on {after.text!r}, it was on {before.text!r}")
        if text is not None:
            check(after.text == text, f"the focus is on {after.text!r}, expected {text!r}")
        if cls == LIST:
            arrow_keys_move_selection(s, row.index, len(listing.rows))


@case("a window that opens behind another program's is activated by a click on its caption, then takes keys")
def opens_behind(s):
    helper = s.open_other_window(HELPER_LIFE)
    try:
        click_into_helper(s)
        s.wait_helper_active()
        s.start()
        # Windows leaves a window that a background process starts behind the foreground
        # window. Wine gives it the foreground: there a click into the probe's window, once the
        # program's is in front, puts it behind as Windows would have left it.
        shown = s.wait_shown()
        if shown.main:
            click_into_helper(s)
            active = s.wait_inactive()
            check(active.text == HELPER_TITLE, f"the active window is {active.text!r}, not the probe's")
        s.wait_window()
        check(s.opened_behind is not None, "the window came up in front: no click on its caption was needed")
        check(s.opened_behind.text == HELPER_TITLE,
              f"the window opened behind {s.opened_behind.text!r}, not behind the probe's window")
        select_row_by_keys(s, 0)
    finally:
        helper.end()


@dataclass
class Layout:
    outer: tuple  # left, top, right, bottom (screen)
    client: tuple  # width, height
    controls: list  # (class, text, (x, y, width, height)) in the client area, header included
    columns: tuple
    row_height: int


# GetAwarenessFromDpiAwarenessContext's answers.
AWARENESS = {-1: "unknown", 0: "unaware", 1: "system aware", 2: "per-monitor aware"}


def check_per_monitor_v2(s):
    """The window is per-monitor v2 aware: only then does Windows send it WM_DPICHANGED and
    scale its frame with it, instead of stretching its pixels. Read from the window where the
    system knows that awareness (Windows 10 1703 on); Wine 8 knows no per-monitor v2 and calls
    every window per-monitor aware, whatever its manifest says. On every system the program's
    manifest, as the system reads it for the program, asks for it."""
    records = s.probe_ok("dpi-awareness")
    window = records.one("AWARENESS")
    if window.knows_v2:
        check(window.per_monitor_v2,
              f"the window's DPI awareness is {AWARENESS.get(window.awareness, window.awareness)}, not per-monitor "
              "v2: Windows would send it no WM_DPICHANGED and stretch it as a picture")
    else:
        s.note("window's DPI awareness not readable here (no per-monitor v2 on this system): its manifest's read")
    manifest = records.one("MANIFESTDPI")
    awareness, aware = manifest.awareness.decode(CP), manifest.aware.decode(CP)
    check(awareness.split(",")[0].strip().lower() == "permonitorv2" and aware.strip().lower() == "true/pm",
          f"the system reads the program's manifest as dpiAwareness {awareness!r}, dpiAware {aware!r}: "
          "not per-monitor v2 (with true/pm before Windows 10)")


def layout(s):
    records = s.probe_ok("frame", "controls", "rows")
    rows = records.all("ROW")
    check(rows, "the list has no rows")
    client = records.one("CLIENT")
    return Layout(
        outer=tuple(records.one("OUTER")),
        client=(client.width, client.height),
        controls=[(c.cls.decode(CP).lower(), c.text, (c.x, c.y, c.width, c.height)) for c in records.all("CONTROL")],
        columns=tuple(c.width for c in records.all("COLUMN")),
        row_height=rows[0].bottom - rows[0].top,
    )


def scaled(value, dpi):
    return value * dpi / DESIGN_DPI


def near(seen, lengths, dpi):
    """Each length of the description at `dpi`, within a pixel of what was seen."""
    return len(seen) == len(lengths) and all(abs(a - scaled(b, dpi)) <= 1 for a, b in zip(seen, lengths))


def expected(lengths, dpi):
    return tuple(round(scaled(v, dpi), 1) for v in lengths)


def check_laid_out_for(now, dpi):
    check(near(now.client, DESIGN_CLIENT, dpi),
          f"{dpi} dpi: client area {now.client}, expected {expected(DESIGN_CLIENT, dpi)}")
    for cls, text, rect in DESIGN_CONTROLS:
        found = [c for c in now.controls if c[0] == cls and (cls == "syslistview32" or c[1] == text)]
        check(found, f"{dpi} dpi: no {cls} {text!r} among {now.controls}")
        check(near(found[0][2], rect, dpi),
              f"{dpi} dpi: {cls} {text!r} at {found[0][2]}, expected {expected(rect, dpi)}")
    check(near(now.columns, DESIGN_COLUMNS, dpi),
          f"{dpi} dpi: columns {now.columns}, expected {expected(DESIGN_COLUMNS, dpi)}")


@case("WM_DPICHANGED for 144, 120, 192 and back to 96 lays the window out for each, and back exactly")
def dpi_changes(s):
    s.launch()
    check_per_monitor_v2(s)
    start = layout(s)
    check_laid_out_for(start, DESIGN_DPI)
    width, height = start.outer[2] - start.outer[0], start.outer[3] - start.outer[1]
    for dpi, (left, top) in DPI_CHAIN:
        # The system suggests the frame scaled as a picture would be; only its corner counts.
        suggested = (left, top, left + round(scaled(width, dpi)), top + round(scaled(height, dpi)))
        s.probe_ok("dpi-changed", str(dpi), *map(str, suggested))
        now = layout(s)
        check(now.outer[:2] == (left, top), f"{dpi} dpi: frame at {now.outer[:2]}, suggested {(left, top)}")
        check_laid_out_for(now, dpi)
        if dpi > DESIGN_DPI:
            check(now.row_height > start.row_height,
                  f"{dpi} dpi: rows {now.row_height} pixels high, no higher than {start.row_height} at {DESIGN_DPI}")
    end = layout(s)
    for name in ("outer", "client", "controls", "columns", "row_height"):
        check(getattr(end, name) == getattr(start, name),
              f"after the chain {name} is {getattr(end, name)}, at start it was {getattr(start, name)}")
    s.open_menu_on("e2e_fast")
    s.dismiss_menu()


@case("on a monitor at 144 dpi the window opens laid out for 144", changes_for_good=True)
def opens_at_monitor_dpi(s):
    s.set_system_dpi(144)
    s.launch()
    check_per_monitor_v2(s)
    check_laid_out_for(layout(s), 144)


# GetSysColor's index of the window colour, and a window colour that no scheme has, so that
# it cannot be there before the change.
COLOR_WINDOW = 5
SCHEME_WINDOW = "d2f0c8"


def list_colours(s):
    """What the list answers for its colours (LISTCOLORS) and the colour that covers most of
    its client area on the screen (LISTPAINT)."""
    records = s.probe_ok("list-colors")
    return records.one("LISTCOLORS"), records.one("LISTPAINT")


@case("a system colour changed while the program runs shows in the list")
def system_colour_reaches_list(s):
    """The list is painted in the window colour that the system has now, as every window a
    person sees is. Read from the screen: the colour that covers most of the list. What the
    list answers for its background (LVM_GETBKCOLOR) is only logged: how a list keeps a
    colour it was never given is its own affair."""
    s.launch()
    answered, painted = list_colours(s)
    s.machine.log(f"the list before: answers {answered}, painted {painted}")
    check(painted.colour != SCHEME_WINDOW, f"the list is painted {painted.colour} before the change")
    changed = s.probe_ok("sys-color", str(COLOR_WINDOW), SCHEME_WINDOW).one("SYSCOLOR")
    # The session's colour is put back on every path: later cases and the person's desktop
    # keep theirs.
    try:
        check(changed.now == SCHEME_WINDOW, f"the system keeps window colour {changed.now}, set {SCHEME_WINDOW}")
        end = time.monotonic() + UI_DEADLINE
        while True:
            answered, painted = list_colours(s)
            if painted.colour == SCHEME_WINDOW:
                break
            check(time.monotonic() < end,
                  f"{UI_DEADLINE:.0f} s after the window colour became {SCHEME_WINDOW} (from {changed.before}) "
                  f"the list is painted {painted.colour} ({painted.permille / 10:.1f} % of it) and answers "
                  f"background {answered.background}")
            time.sleep(0.1)
        s.machine.log(f"the list after: answers {answered}, painted {painted}")
    finally:
        s.probe_ok("sys-color", str(COLOR_WINDOW), changed.before)
