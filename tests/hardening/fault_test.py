#!/usr/bin/env python3
"""Fault test: an exception where the system calls into the program, or in the wait for a
worker, is shown in the application's error box, the window is served meanwhile, and the
program goes on.

Usage: python3 tests/hardening/fault_test.py --build BUILD_DIR [--faults PATH]

Nothing that a person or the system can do makes the program's own code throw there, so the
fault test's build (dienste_faults.exe under BUILD_DIR: dienste.exe's own objects, with fault
points that throw the first time they are passed where the environment's DIENSTE_FAULT names
them, fault_points.cpp) runs under Wine, installed as dienste.exe:

1. "dpi": the window procedure throws on a WM_DPICHANGED sent as Windows sends it. On 64-bit
   Windows an exception that crossed the system's frames would end the process; under Wine it
   would unwind into the message loop. The standard error box must show, and after its OK a
   stop with its box, a save and "Ende" must work.
2. "worker-wait": the wait for a stop's worker throws while the service's handler still holds
   the request (7 s). The window must answer a sent message meanwhile, and the error box come
   once the request returned; the program goes on as above.

Prints each point's verdict and exits non-zero on a failure.
"""

import argparse
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

import fixtures  # noqa: E402
from cases.desktop import layout  # noqa: E402
from machine import PROBE_EXE, find_programs  # noqa: E402
from person import choose_person, tools_for  # noqa: E402
from plant_test import verdict  # noqa: E402
from records import HostError  # noqa: E402
from session import MENU_STOP, CaseFailure, Session, check  # noqa: E402
from wine_prefix import WinePrefix, WineRun  # noqa: E402

PROGRAM = "dienste.exe"
FAULTS = "dienste_faults.exe"
# The standard error box: captioned with the program's title, its name without extension.
TITLE = "dienste"
# The window answers a message sent during the worker's wait well within this.
ANSWER_MS = "2000"


def error_box(point):
    return (TITLE, f"Testfehler an der Stelle {point}")


def goes_on(s):
    """After the error box: a stop with its box, a save, Ende with exit code 0."""
    s.menu_command("e2e_fast", MENU_STOP)
    s.expect_box(fixtures.BOX_STOPPED, deadline=fixtures.STATE_DEADLINE, service="e2e_fast")
    s.press_ok()
    s.save_barrier()
    s.click(*s.button("&Ende"))
    code = s.wait_exit()
    check(code == 0, f"exit code {code} after Ende")


def dpi(s):
    s.launch()
    left, top, right, bottom = layout(s).outer
    # The message does not return while the box is open: the probe gives up on it, which is
    # no verdict.
    s.machine.probe("dpi-changed", "144", str(left), str(top), str(left + (right - left) * 3 // 2),
                    str(top + (bottom - top) * 3 // 2))
    s.expect_box(error_box("dpi"))
    s.press_ok()
    check(s.app.alive(), "the program ended after the error box")
    goes_on(s)


def worker_wait(s):
    s.launch()
    s.menu_command("e2e_slowhandler", MENU_STOP)
    s.wait_cursor("wait")
    # Wakes the wait, which throws there; it must go on serving while the handler holds on.
    started = time.monotonic()
    s.probe_ok("responsive", ANSWER_MS)
    s.machine.log(f"answered {time.monotonic() - started:.1f} s after the fault")
    s.wait_cursor("wait")
    s.expect_box(error_box("worker-wait"), deadline=fixtures.STATE_DEADLINE)
    s.press_ok()
    s.wait_state("e2e_slowhandler", fixtures.STOPPED)
    goes_on(s)


POINTS = [("dpi", dpi), ("worker-wait", worker_wait)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path, help="the Windows build folder")
    parser.add_argument("--faults", type=Path, help=f"another {FAULTS} to test")
    args = parser.parse_args()

    run = WineRun(args.build / "fault-test.log", "dienste-faults", tools=tools_for("wine"))
    failures = []
    try:
        programs = find_programs(args.build.resolve(), (FAULTS, PROBE_EXE, fixtures.TEST_SERVICE_EXE),
                                 {FAULTS: args.faults})
        run.set_up()
        machine = WinePrefix(run, run.tmp / "prefix-faults", "e2e")
        run.machines.append(machine)
        machine.set_up({PROBE_EXE: programs[PROBE_EXE], fixtures.TEST_SERVICE_EXE: programs[fixtures.TEST_SERVICE_EXE]})
        shutil.copy(programs[FAULTS], machine.install / PROGRAM)
        person = choose_person("wine", machine)
        for point, steps in POINTS:
            machine.env["DIENSTE_FAULT"] = point
            fixtures.restore(machine)
            s = Session(machine, person)
            try:
                steps(s)
                print(f"{point}: the error box, the window served, the program went on", flush=True)
            except (CaseFailure, HostError) as error:
                failures.append(f"{point}: {error}")
            finally:
                if s.app is not None and s.app.alive():
                    s.app.end()
    except (HostError, OSError) as error:
        failures.append(str(error))
    finally:
        run.tear_down()
    return verdict("fault test", failures)


if __name__ == "__main__":
    sys.exit(main())
