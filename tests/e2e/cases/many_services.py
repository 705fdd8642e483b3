"""More services than Wine's manager enumerates correctly: the program reports the error
and keeps working."""

import re
import time

from cases import case
from fixtures import CP, TEST_SERVICE_EXE
from probe_records import show
from session import check, ms
from wine_host import HostError

MANY_SERVICES_COUNT = 2000
MANY_SERVICES_DEADLINE = 15.0

# Wine's manager breaks the enumeration contract with many services; how depends on the
# names' length (measured with one buffer of 0x24000 bytes): short names give 122 with a
# count but nothing in the buffer, long ones 234 with the resume handle never advanced,
# the trap for a loop that trusts the manager. Each case registers its services in a
# prefix of its own, which is thrown away with them.
MANY_SERVICES = [
    ("short names", "e2e_many", 122),
    ("long names", "e2e_many Anzeigename eines von zweitausend Testdiensten, Nummer", 234),
]

for names, display, wine_error in MANY_SERVICES:

    @case(f"{MANY_SERVICES_COUNT} services with {names}: the error box, then a working window", own_prefix=True)
    def many_services(s, display=display, wine_error=wine_error):
        command = f"{s.host.windows_path(TEST_SERVICE_EXE)} now".encode(CP).hex()
        s.host.probe_ok("many", "e2e_many", str(MANY_SERVICES_COUNT), display.encode(CP).hex(), command, timeout=120)
        # Without the misbehaviour this case would prove nothing.
        raw = s.host.probe_ok("enum-raw", str(0x24000)).one("RAW")
        if raw.ok or raw.error != wine_error:
            raise HostError(f"the manager did not fail with {wine_error} as measured: {raw}")
        app = s.start()
        remaining = MANY_SERVICES_DEADLINE - (time.monotonic() - app.started)
        records = s.wait_box(remaining)
        check(records is not None, f"no message box within {MANY_SERVICES_DEADLINE:.0f} s of the launch (running: {app.alive()})")
        box = records.one("BOX")
        check(box.caption == b"Fehler!", f"caption {show(box.caption)}")
        check(re.fullmatch(rb"[1-9][0-9]*", box.text) is not None, f"text {show(box.text)} is not an error number")
        check(not records.one("MAIN").visible, "main window visible before the error box")
        s.press_ok()
        s.wait_window()
        s.save_barrier()
        s.host.keys("alt+e")
        code = s.wait_exit()
        check(code == 0, f"exit code {code}")
