"""The popup menu as people use it: by habit with a double click, beside the first column,
and from the keyboard."""

import time

from cases import case
from fixtures import BOX_STOPPED, RUNNING, STATE_DEADLINE, STOPPED
from session import MENU_STOP, CaseFailure, check

ENABLED = ["enabled", "enabled", "separator", "enabled"]
GREYED = ["greyed", "greyed", "separator", "enabled"]
# Longer than the systems' default double-click time (500 ms): a second click later is a click of its own.
AFTER_DOUBLE_CLICK = 1.0
# Pixels right and down between the two clicks, as a hand slips: inside the systems' default
# double-click rectangle, 4 by 4 pixels centred on the first click.
SLIP = 2
# Outside that rectangle: a second click of its own, however soon it comes.
DELIBERATE = 4


def expect_nothing_chosen(s, key, state):
    time.sleep(AFTER_DOUBLE_CLICK)
    s.expect_no_box()
    check(s.state(key) == state, f"{key} changed state")
    check(s.menu_open(), "the menu closed: the second click chose an item")


@case("a click 4 pixels from the one that opened the menu, soon after it, chooses the item there")
def near_click_chooses(s):
    key = "e2e_stopped"
    s.launch()
    row = s.scroll_to(key)
    x, y = row.left + 8, (row.top + row.bottom) // 2
    # The menu's first item, "Dienst starten", lies under both clicks.
    s.double_click(x, y, DELIBERATE)
    s.wait_menu_closed()
    s.wait_state(key, RUNNING)
    s.expect_no_box()
    s.save_barrier()


# The menu opens with "Dienst starten" under the pointer: a double click must not choose
# it. A deliberate click on an item afterwards works as before. A slip of 2 pixels lands on
# the menu's margin, which chooses nothing by itself under Wine 8 (its items begin 3 pixels
# in): these cases show what a person sees, not that the program's filter acts.
DOUBLE_CLICKS = [
    ("a stopped service", "e2e_stopped", STOPPED, 0, RUNNING, None),
    ("a running service", "e2e_fast", RUNNING, 1, STOPPED, BOX_STOPPED),
]


def double_click_then_choose(s, key, state, item, afterwards, box, slip, menu_would_choose=False):
    """A double click on the row's text that slips `slip` pixels chooses nothing; a deliberate
    click on the menu's `item` afterwards does what it says."""
    s.launch()
    row = s.scroll_to(key)
    x, y = row.left + 8, (row.top + row.bottom) // 2
    s.double_click(x, y, slip)
    try:
        s.wait_menu_at((x, y))
    except CaseFailure:
        # Gone before it could be seen: say so when the second click chose an item.
        now = s.state(key)
        check(now == state, f"the second click chose an item: no menu is open and {key} went from state "
                            f"{state} to {now}")
        raise
    expect_nothing_chosen(s, key, state)
    bands = s.menu_bands()
    if menu_would_choose:
        # Below the first item's text, above the second's: on the first item itself, which
        # the menu alone would have chosen.
        check(bands[0].top <= y + slip < bands[1].top,
              f"the second click at row {y + slip} is not on the first item (its text rows "
              f"{bands[0].top}..{bands[0].bottom}, the next item's from {bands[1].top})")
    s.click(x + 30, bands[item].middle())
    s.wait_menu_closed()
    if box:
        s.expect_box(box, deadline=STATE_DEADLINE, service=key)
        s.press_ok()
    s.wait_state(key, afterwards)


for what, key, state, item, afterwards, box in DOUBLE_CLICKS:

    @case(f"a double click on {what} chooses nothing, a deliberate click does")
    def double_click(s, key=key, state=state, item=item, afterwards=afterwards, box=box):
        double_click_then_choose(s, key, state, item, afterwards, box, SLIP)


# A person who set a wider double-click rectangle, as for a shaky hand: the program must take
# the system's, not the default one. Its second click then lands well inside the first item,
# which the menu would choose unless the program drops the click: this shows the filter
# acting on either system.
WIDE_RECTANGLE = 24
WIDE_SLIP = 8


@case(f"with a {WIDE_RECTANGLE}-pixel double-click rectangle, a double click that slips {WIDE_SLIP} pixels "
      "chooses nothing, a deliberate click does")
def wide_double_click(s):
    size = s.probe_ok("double-click-size", str(WIDE_RECTANGLE), str(WIDE_RECTANGLE)).one("DOUBLECLICKSIZE")
    # Put back on every path: later cases and the person's desktop keep their own.
    try:
        check((size.width, size.height) == (WIDE_RECTANGLE, WIDE_RECTANGLE),
              f"the system keeps a double-click rectangle of {size.width} x {size.height}, "
              f"set {WIDE_RECTANGLE} x {WIDE_RECTANGLE}")
        double_click_then_choose(s, "e2e_stopped", STOPPED, 0, RUNNING, None, WIDE_SLIP, menu_would_choose=True)
    finally:
        s.probe_ok("double-click-size", str(size.width_before), str(size.height_before))


@case("start and stop are greyed after a click beside the first column, enabled on it")
def greyed_items(s):
    key = "e2e_fast"
    s.launch()
    listing, row = s.row_of(key)
    first_column = listing.columns[0][1]
    y = (row.top + row.bottom) // 2
    # The "intern" cell: rows are selected by their first column, so this clears the selection.
    s.wait_menu_at(s.click(listing.client[0] + first_column + 20, y))
    check(s.listing().selected == -1, "a click on the intern cell selected a row")
    items = s.menu_items()
    check(items == GREYED, f"menu items {items}, expected {GREYED}")
    # A greyed item chosen by keys does nothing either.
    s.choose(MENU_STOP)
    s.expect_no_box()
    check(s.state(key) == RUNNING, f"{key} changed state")
    s.open_menu_on(key)
    items = s.menu_items()
    check(items == ENABLED, f"menu items {items}, expected {ENABLED}")
    s.keys("Escape")
    s.save_barrier()


@case("Shift+F10 with no row selected opens the menu greyed at the list's corner")
def key_without_selection(s):
    s.launch()
    check(s.listing().selected == -1, "a row is selected at start")
    s.keys("Shift+F10")
    corner = next(c for c in s.controls() if c.cls.lower() == b"syslistview32")
    x, y = s.window.client[:2]
    m = s.menu_window()
    check((m.left, m.top) == (x + corner.x, y + corner.y),
          f"menu at {(m.left, m.top)}, expected the list's corner {(x + corner.x, y + corner.y)}")
    items = s.menu_items()
    check(items == GREYED, f"menu items {items}, expected {GREYED}")
    s.keys("Escape")
    s.save_barrier()


# The same menu from the keyboard, just below the selected row's first cell.
MENU_KEYS = [("Shift+F10", "Shift+F10", "e2e_fast"), ("the context-menu key", "Apps", "e2e_slow")]

for name, keys, key in MENU_KEYS:

    @case(f"{name} opens the menu below the selected row, Enter on Dienst stoppen stops it")
    def menu_key(s, keys=keys, key=key):
        s.launch()
        s.open_menu_on(key)
        s.keys("Escape")
        s.wait_menu_closed()
        _, row = s.row_of(key)
        s.keys(keys)
        m = s.menu_window()
        check((m.left, m.top) == (row.left, row.bottom),
              f"menu at {(m.left, m.top)}, expected below the row's first cell {(row.left, row.bottom)}")
        check(s.menu_items() == ENABLED, "start and stop not enabled with a row selected")
        s.choose(MENU_STOP)
        s.expect_box(BOX_STOPPED, deadline=STATE_DEADLINE, service=key)
        s.press_ok()
        check(s.state(key) == STOPPED, f"{key} not stopped")
