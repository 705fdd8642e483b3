"""While the stop command waits for a service: the busy cursor, input dropped, and close
requests that are no input served once the command is done."""

import time

from cases import case
from fixtures import BOX_STOPPED, STATE_DEADLINE, STOP_PENDING, STOPPED
from session import EXIT_DEADLINE, MENU_STOP, UI_DEADLINE, check, ms

# A hung service keeps the command waiting until the probe lets it stop.
HUNG = "e2e_hang"
# Longer than it takes the window to serve what it is sent: enough for a dropped click or
# key to have shown, had it been served.
SETTLE = 1.0


def stop_hung_service(s):
    """Stops the hung service through the menu; returns once the command is waiting."""
    s.menu_command(HUNG, MENU_STOP)
    s.probe_ok("wait-state", HUNG, str(STOP_PENDING), ms(STATE_DEADLINE))


def let_it_stop(s):
    """Lets the hung service stop; the command ends with its box, which OK closes."""
    s.host.probe_ok("release", HUNG)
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
    s.host.move(*s.button("&Ende"))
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
    s.host.keys("Alt+S")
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
        code = s.wait_exit(EXIT_DEADLINE)
        check(code == 0, f"exit code {code}")
        s.probe_ok("window-gone", ms(UI_DEADLINE))
        check(s.state(HUNG) == STOPPED, f"{HUNG} not stopped")
