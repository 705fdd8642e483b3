"""While a command waits for a service or for the manager: the busy cursor, input dropped,
and close requests that are no input served once the command is done."""

import time

from cases import case
from fixtures import BOX_CANNOT_STOP, BOX_STOPPED, BOX_TIMEOUT, CP, RUNNING, STATE_DEADLINE, STOP_PENDING, STOPPED
from session import EXIT_DEADLINE, MENU_START, MENU_STOP, check

# A hung service keeps the command waiting until the probe lets it stop.
HUNG = "e2e_hang"
# Longer than it takes the window to serve what it is sent: enough for a dropped click or
# key to have shown, had it been served.
SETTLE = 1.0


def stop_hung_service(s):
    """Stops the hung service through the menu; returns once the command is waiting."""
    s.menu_command(HUNG, MENU_STOP)
    s.wait_state(HUNG, STOP_PENDING)


def let_it_stop(s):
    """Lets the hung service stop; the command ends with its box, which OK closes."""
    s.release(HUNG)
    s.expect_box(BOX_STOPPED, deadline=STATE_DEADLINE, service=HUNG)
    s.press_ok()


@case("the busy cursor shows while a stop is awaited, the normal one after it")
def busy_cursor(s):
    s.launch()
    s.point_at_list()
    s.wait_cursor("arrow")
    stop_hung_service(s)
    s.wait_cursor("wait")
    # Over the buttons and the caption too: the whole window is busy.
    s.move(*s.button("&Ende"))
    s.wait_cursor("wait")
    let_it_stop(s)
    s.point_at_list()
    s.wait_cursor("arrow")
    s.save_barrier()


@case("clicks and keys during the stop wait change nothing")
def input_dropped(s):
    s.launch()
    stop_hung_service(s)
    waiting_row = s.listing().selected
    s.click_row("e2e_fast")
    s.keys("Alt+S")
    time.sleep(SETTLE)
    check(not s.menu_open(), "a click during the wait opened the menu")
    check(s.listing().selected == waiting_row, "a click during the wait changed the selection")
    check(not s.file.exists(), "Alt+S during the wait wrote c:\\dienste.txt")
    let_it_stop(s)
    # Nothing of the dropped input is served afterwards either.
    time.sleep(SETTLE)
    check(s.listing().selected == waiting_row, "the selection changed after the wait")
    check(not s.file.exists(), "c:\\dienste.txt written after the wait")
    s.save_barrier()


# Requests to close that are no input: served once the command and its box are done.
CLOSE_REQUESTS = [
    ("End task (WM_CLOSE sent)", ("send-close", "5000")),
    ("a posted WM_CLOSE", ("post-close",)),
    ("a posted SC_CLOSE", ("post-sysclose",)),
]

for name, request in CLOSE_REQUESTS:

    @case(f"{name} during the stop wait ends the program after the command")
    def close_while_waiting(s, request=request):
        s.launch()
        stop_hung_service(s)
        s.probe_ok(*request)
        time.sleep(SETTLE)
        check(s.app.alive(), "the program ended before the command")
        let_it_stop(s)
        s.expect_clean_exit(EXIT_DEADLINE)
        check(s.state(HUNG) == STOPPED, f"{HUNG} not stopped")


# The manager's own calls that keep a command waiting: a start until the service's process
# connects, a stop until its handler takes the request. Meanwhile a person clicks on another
# row, and a moment later where that row's menu would show its first item, "Dienst starten".
# A stopped service: a start chosen there by those clicks would show in its state.
OTHER_ROW = "e2e_stopped"
SECOND_CLICK_AFTER = 1.2
FIRST_ITEM_BELOW = 12
# A logoff asks with a limit of 5 s; the window must answer at once.
LOGOFF_LIMIT_MS = 5000
LOGOFF_ANSWER_MS = 1000
SLOW_CALLS = [
    ("a start of a service whose process connects late", "e2e_late", MENU_START, RUNNING, None),
    ("a stop of a service whose handler takes its time", "e2e_slowhandler", MENU_STOP, STOPPED, BOX_STOPPED),
]


def other_visible_row(listing, key):
    """A row on screen other than the key's, the stopped service's where it shows: clicks
    during the wait cannot scroll the list."""
    visible = [r for r in listing.rows
               if r.key != key.encode(CP) and r.top >= listing.rows_top and r.bottom <= listing.client[3]]
    check(visible, "no other row on screen")
    return next((r for r in visible if r.key == OTHER_ROW.encode(CP)), visible[0])


def busy_meanwhile(s, key):
    """While the command waits for the manager: the busy cursor, a logoff query answered at
    once, and a person's clicks on another row. Returns the row selected before them, and
    the key and state of the row clicked."""
    s.wait_cursor("wait")
    answer = s.probe_ok("query-end-session", str(LOGOFF_LIMIT_MS)).one("QUERYENDSESSION")
    check(answer.answered and answer.ms <= LOGOFF_ANSWER_MS,
          f"the logoff query was answered after {answer.ms} ms (answered: {answer.answered})")
    check(answer.result != 0, "the logoff query was refused")
    listing = s.listing()
    _, row = s.row_of(key)
    check(listing.selected == row.index, f"row {listing.selected} selected during the command, not {key}'s")
    other = other_visible_row(listing, key)
    other_key = other.key.decode(CP)
    other_state = s.state(other_key)
    x, y = s.click(other.left + 8, (other.top + other.bottom) // 2)
    time.sleep(SECOND_CLICK_AFTER)
    s.click(x, y + FIRST_ITEM_BELOW)
    return listing.selected, other_key, other_state


def nothing_acted_on(s, selected, other_key, other_state):
    """Nothing of the clicks made during the command was acted on, then or later."""
    time.sleep(SETTLE)
    check(not s.menu_open(), "a menu opened from a click made during the command")
    check(not s.boxes(), f"a box came from a click made during the command: {s.boxes()}")
    check(s.listing().selected == selected, "a click made during the command changed the selection")
    check(s.state(other_key) == other_state, f"{other_key} changed state after clicks made during the command")


for name, key, item, state, box in SLOW_CALLS:

    @case(f"during {name}: busy cursor, logoff answered, clicks meanwhile do nothing")
    def slow_call(s, key=key, item=item, state=state, box=box):
        s.launch()
        s.menu_command(key, item)
        selected, other_key, other_state = busy_meanwhile(s, key)
        if box:
            s.expect_box(box, deadline=STATE_DEADLINE, service=key)
            s.press_ok()
        else:
            s.wait_state(key, state)
        s.point_at_list()
        s.wait_cursor("arrow")
        nothing_acted_on(s, selected, other_key, other_state)
        check(s.state(key) == state, f"{key} in state {s.state(key)}, expected {state}")
        s.save_barrier()


# The stop's bound counts from the choice; a small margin for the box to show. A handler that
# never returns: the box of whichever gives up first, the manager (Wine's after 10 s, Windows'
# after 30 s: "cannot be stopped") or the program (after 30 s: "not stopped within 30 s"). A
# handler that takes 7 s of the 30 before the service hangs in stop-pending: the program's box.
STOP_BOUND = 30.0
STOP_MARGIN = 1.5
BOUNDED_STOPS = [
    ("whose handler never returns", "e2e_stuck", [[BOX_TIMEOUT], [BOX_CANNOT_STOP]], 0.0),
    ("whose handler takes 7 s and whose service then never stops", "e2e_slowhang", [[BOX_TIMEOUT]],
     STOP_BOUND - STOP_MARGIN),
]
# Longer than the program's bound: the manager still waits for the handler when the program
# has to give up on its own.
PATIENT_MANAGER_MS = 60_000


def stop_within_bound(s, key, boxes, earliest):
    """Stops the service through the menu; its box must be one of `boxes` and come between
    `earliest` and the bound. Returns the boxes shown and when they came, in s after the choice."""
    s.launch()
    try:
        s.open_menu_on(key)
        s.keys(*["Down"] * MENU_STOP)
        s.expect_highlighted("Dienst stoppen")
        chosen = time.monotonic()
        s.keys("Enter")
        s.wait_menu_closed()
        s.wait_cursor("wait")
        s.probe_ok("responsive", "1000")
        records = s.wait_box(STOP_BOUND + STOP_MARGIN + 10 - (time.monotonic() - chosen))
        waited = time.monotonic() - chosen
        check(records is not None, f"no box {waited:.1f} s after the choice")
        shown = [(b.caption.decode(CP), b.text.decode(CP)) for b in records.all("BOX")]
        s.machine.log(f"the box came {waited:.1f} s after the choice: {shown}")
        check(shown in boxes, f"boxes {shown}, expected one of {boxes}")
        check(earliest <= waited <= STOP_BOUND + STOP_MARGIN,
              f"the box came {waited:.1f} s after the choice, expected within {earliest:.1f}..{STOP_BOUND + STOP_MARGIN:.1f} s")
        s.press_ok()
    finally:
        # The handler returns now, with the request the program may have left behind.
        s.release(key)
    s.wait_state(key, STOPPED)
    time.sleep(SETTLE)
    check(not s.boxes(), f"a box came after the service was let go: {s.boxes()}")
    s.save_barrier()
    return shown, waited


for what, key, boxes, earliest in BOUNDED_STOPS:

    @case(f"a stop {what} is reported within 30 s of the choice")
    def bounded_stop(s, key=key, boxes=boxes, earliest=earliest):
        shown, waited = stop_within_bound(s, key, boxes, earliest)
        if shown == [BOX_CANNOT_STOP]:
            s.note(f"the manager gave up after {waited:.1f} s, before the program's own bound, "
                   "which the case with a manager that waits a minute shows")


@case("a stop whose handler never returns, with a manager that waits a minute, is reported by the "
      "program 30 s after the choice", changes_for_good=True)
def program_bounds_stop(s):
    s.set_manager_patience(PATIENT_MANAGER_MS)
    stop_within_bound(s, "e2e_stuck", [[BOX_TIMEOUT]], STOP_BOUND - STOP_MARGIN)
