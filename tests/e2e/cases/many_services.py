"""More services than one buffer of the program's enumeration holds: the program shows what
the manager delivers. Windows hands them out batch by batch, and the list holds them all;
Wine 8's manager breaks the enumeration past one buffer, and the program reports the error
and keeps working."""

import re
import time

from cases import case
from fixtures import rows_against_manager
from probe_records import show
from session import check

MANY_SERVICES_COUNT = 2000
MANY_SERVICES_DEADLINE = 15.0
REGISTER_DEADLINE = 300  # seconds; registering thousands of services on Windows, not a goal
# The program's enumeration buffer.
BUFFER_BYTES = 0x24000
ERROR_MORE_DATA = 234

# How Wine breaks the contract depends on the names' length (measured with one buffer of
# 0x24000 bytes): short names give 122 with a count but nothing in the buffer, long ones 234
# with the resume handle never advanced, the trap for a loop that trusts the manager. Each
# case registers its services on a machine of its own, which takes them away afterwards.
MANY_SERVICES = [
    ("short names", "e2e_many"),
    ("long names", "e2e_many Anzeigename eines von zweitausend Testdiensten, Nummer"),
]


def delivers_batches(raw):
    """Whether one call with the program's buffer kept the contract: all in one batch, or a
    batch and a resume handle that moved on."""
    return raw.ok or (raw.error == ERROR_MORE_DATA and raw.count > 0 and raw.resume > 0)


def listed_all(s, before):
    s.wait_window(MANY_SERVICES_DEADLINE)
    s.expect_no_box()
    rows = s.cells()
    after, _ = s.services()
    difference = rows_against_manager(rows, before, after)
    check(difference is None, f"the list is not the manager's Win32 services: {difference}")
    check(sum(r[1].startswith(b"e2e_many") for r in rows) == MANY_SERVICES_COUNT,
          f"not all {MANY_SERVICES_COUNT} registered services are listed")


def error_box_then_window(s, app):
    remaining = MANY_SERVICES_DEADLINE - (time.monotonic() - app.started)
    records = s.wait_box(remaining)
    check(records is not None, f"no message box within {MANY_SERVICES_DEADLINE:.0f} s of the launch (running: {app.alive()})")
    box = records.one("BOX")
    check(box.caption == b"Fehler!", f"caption {show(box.caption)}")
    check(re.fullmatch(rb"[1-9][0-9]*", box.text) is not None, f"text {show(box.text)} is not an error number")
    check(not records.one("MAIN").visible, "main window visible before the error box")
    s.press_ok()
    s.wait_window()


for names, display in MANY_SERVICES:

    @case(f"{MANY_SERVICES_COUNT} services with {names}: all listed, or the manager's error and a working window",
          changes_for_good=True)
    def many_services(s, display=display):
        s.register_services("e2e_many", MANY_SERVICES_COUNT, display, "now", REGISTER_DEADLINE)
        raw = s.manager_answer(BUFFER_BYTES)
        if delivers_batches(raw):
            before, _ = s.services()
            s.start()
            listed_all(s, before)
        else:
            app = s.start()
            error_box_then_window(s, app)
        s.save_barrier()
        s.keys("Alt+E")
        code = s.wait_exit()
        check(code == 0, f"exit code {code}")
