"""While a command's box is open the command still runs: a button invoked from outside (a
screen reader's invoke, a BM_CLICK sent to it) or a key runs nothing, then or afterwards."""

import time

from cases import case
from fixtures import BOX_STOPPED, STATE_DEADLINE
from session import MENU_STOP, check

SAVE = "&Speichern in c:\\dienste.txt"
END = "&Ende"
# A sent click returns once its handler has run; far longer than a save takes.
INVOKE_LIMIT_MS = "10000"
# Long enough for a click or key to have shown, had it been served.
SETTLE = 1.0


@case("buttons invoked and keys while a stop's box is open do nothing, then or after it")
def invoked_during_box(s):
    s.launch()
    s.menu_command("e2e_fast", MENU_STOP)
    s.expect_box(BOX_STOPPED, deadline=STATE_DEADLINE, service="e2e_fast")
    for caption in (SAVE, END):
        s.probe_ok("invoke", caption, INVOKE_LIMIT_MS)
    s.keys("Alt+S")
    time.sleep(SETTLE)
    check(not s.file.exists(), "the save ran inside the stop's box")
    check(s.app.alive(), "the program ended inside the stop's box")
    shown = s.boxes()
    check(len(shown) == 1, f"boxes during the stop's: {shown}")
    s.press_ok()
    time.sleep(SETTLE)
    check(not s.file.exists(), "the save invoked during the box ran after it")
    check(s.app.alive(), "the end invoked during the box ended the program after it")
    check(not s.boxes(), f"a box came after the stop's: {s.boxes()}")
    s.save_barrier()
