"""Starting and stopping services through the popup menu: what the manager does, what the
program says, and that the list and the program stay as they were."""

import time

from cases import case
from fixtures import (
    BOX_CANNOT_START,
    BOX_CANNOT_STOP,
    BOX_STOPPED,
    BOX_TIMEOUT,
    RUNNING,
    STATE_DEADLINE,
    STATUS_TEXT,
    STOP_PENDING,
    STOPPED,
)
from probe_records import show
from session import MENU_CLOSE, MENU_START, MENU_STOP, check

NEVER_STOPS_DEADLINE = 35.0

# Stop through the popup menu, then start again: the box must come once the service has
# really stopped, and the list is not refreshed.
STOP_THEN_START = [
    ("e2e_fast", "stops at once"),
    ("e2e_slow", "stops after 1.5 s"),
]

for key, what in STOP_THEN_START:

    @case(f"stop and start a running service that {what}")
    def stop_then_start(s, key=key):
        s.launch()
        before = s.cells()
        s.menu_command(key, MENU_STOP)
        box = s.expect_box(BOX_STOPPED, deadline=STATE_DEADLINE, service=key)
        check(box["state"] == STOPPED, f"box shown while {key} was in state {box['state']}, not stopped")
        s.press_ok()
        check(s.cells() == before, "the list changed after the stop")
        _, row = s.row_of(key)
        check(row.status == STATUS_TEXT[RUNNING], f"row of {key} says {show(row.status)}, expected still läuft")
        s.menu_command(key, MENU_START)
        s.wait_state(key, RUNNING)
        s.save_barrier()


# Requests the manager refuses: a box, and the service's state unchanged.
REFUSED = [
    ("stop of a service that does not accept stop", "e2e_nostop", MENU_STOP, BOX_CANNOT_STOP, RUNNING),
    ("stop of an already stopped service", "e2e_stopped", MENU_STOP, BOX_CANNOT_STOP, STOPPED),
    ("start of a running service", "e2e_nostop", MENU_START, BOX_CANNOT_START, RUNNING),
]

for name, key, item, expected_box, state in REFUSED:

    @case(f"{name} is reported")
    def refused(s, key=key, item=item, expected_box=expected_box, state=state):
        s.launch()
        s.menu_command(key, item)
        box = s.expect_box(expected_box, service=key)
        check(not box["main_enabled"], "main window not disabled while the box is open")
        check(box["state"] == state, f"{key} in state {box['state']}, expected {state}")
        s.press_ok()
        check(s.state(key) == state, f"{key} changed state")
        s.save_barrier()


@case("start and stop of a service deleted after start-up report it")
def deleted_service(s):
    s.launch()
    s.delete_service("e2e_gone")
    for item, expected_box in ((MENU_START, BOX_CANNOT_START), (MENU_STOP, BOX_CANNOT_STOP)):
        s.menu_command("e2e_gone", item)
        s.expect_box(expected_box)
        s.press_ok()
    s.save_barrier()


@case("a right click opens no menu")
def right_click(s):
    s.launch()
    # The list selects on a right click; Down then moves the selection one row on. A menu
    # opened by the right click would take the Down key, so the selection would stay.
    row, _ = s.click_row("e2e_nostop", button="right")
    s.wait_selected(row.index)
    s.keys("Down")
    s.wait_selected(row.index + 1, "Down after the right click did not reach the list (a menu took it?)")
    check(not s.menu_open(), "a popup menu is open after the right click")
    s.save_barrier()


@case('"Schliessen" changes nothing')
def close_item(s):
    s.launch()
    before = s.cells()
    states = {k: s.state(k) for k in ("e2e_fast", "e2e_nostop")}
    s.menu_command("e2e_fast", MENU_CLOSE)
    s.save_barrier()
    check(s.cells() == before, "the list changed")
    check({k: s.state(k) for k in states} == states, "a service changed state")
    check(s.app.alive(), "the program ended")


@case("with no row selected, start and stop do nothing")
def no_selection(s):
    s.launch()
    for key, item, state in (("e2e_fast", MENU_STOP, RUNNING), ("e2e_stopped", MENU_START, STOPPED)):
        # Select the row first, so that a stale selection would show.
        s.open_menu_on(key)
        s.dismiss_menu()
        # A click into the list beside the first column selects no row: the row's intern cell.
        listing, row = s.row_of(key)
        s.wait_menu_at(s.click(listing.client[0] + listing.columns[0][1] + 20, (row.top + row.bottom) // 2))
        check(s.listing().selected == -1, "a click beside the first column left a row selected")
        s.choose(item)
        s.save_barrier()
        check(s.state(key) == state, f"{key} changed state with no row selected")


@case("a service that never stops: bounded wait, then the program still works")
def never_stops(s):
    key = "e2e_hang"
    s.launch()
    s.open_menu_on(key)
    started = time.monotonic()
    s.choose(MENU_STOP)
    # The window keeps answering while it waits (it repaints).
    s.wait_state(key, STOP_PENDING)
    s.probe_ok("responsive", "3000")
    box = s.expect_box(BOX_TIMEOUT, deadline=NEVER_STOPS_DEADLINE - (time.monotonic() - started), service=key)
    waited = time.monotonic() - started
    check(box["state"] == STOP_PENDING, f"{key} in state {box['state']} at the box, expected stop-pending")
    check(waited >= 25, f"the box came after {waited:.1f} s, before the 30 s were up")
    s.press_ok()
    s.save_barrier()
