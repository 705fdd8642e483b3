"""The machine on Windows itself: the programs in a folder of their own, started directly,
against the system's own service manager and c:\\dienste.txt.

The run needs an administrator (the test services are registered in the system's manager,
and dienste.exe asks for one). Every service whose program is the suite's test service is
removed when a machine is closed and before the first is set up, so that no case sees
another's, and none is left behind; a c:\\dienste.txt that was there is kept aside and put
back at the end. No other service is touched.
"""

import os
import shutil
import tempfile
import time
from pathlib import Path

from machine import PROBE_EXE, Log, Machine, remove_file
from records import HostError

LISTING_FILE = Path("C:/dienste.txt")
KEPT_LISTING_FILE = Path("C:/dienste.txt.kept-by-e2e")
# Seconds; bounds removing thousands of services, not a speed goal. The one limit of every
# removal, the runner's --remove-test-services too (within its workflow step's 10 minutes).
REMOVE_DEADLINE = 300


class NativeRun:
    """A temporary folder for the machines' programs, a log, and the listing file kept aside."""

    platform = "windows"

    def __init__(self, log_path=None, name="dienste-e2e"):
        self.log = Log(log_path)
        self.tmp = Path(tempfile.mkdtemp(prefix=name + "-"))
        self.machines = []
        self.cleaned = False

    def describe(self):
        return f"programs in {self.tmp}"

    def set_up(self):
        if KEPT_LISTING_FILE.exists():
            raise HostError(f"{KEPT_LISTING_FILE} is there: an earlier run kept c:\\dienste.txt "
                            "aside and did not put it back; put it back by hand")
        if LISTING_FILE.exists() or LISTING_FILE.is_symlink():
            os.replace(LISTING_FILE, KEPT_LISTING_FILE)
            self.log(f"kept {LISTING_FILE} aside as {KEPT_LISTING_FILE}")

    def new_machine(self, folder, programs):
        machine = NativeMachine(self, self.tmp / f"{folder}-{len(self.machines) + 1}")
        self.machines.append(machine)
        try:
            machine.set_up(programs)
        except BaseException:
            machine.close()
            raise
        return machine

    def tear_down(self):
        for machine in self.machines:
            machine.close()
        remove_file(LISTING_FILE)
        if KEPT_LISTING_FILE.exists():
            os.replace(KEPT_LISTING_FILE, LISTING_FILE)
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.log("clean-up done")
        self.log.close()


class NativeMachine(Machine):
    """This Windows system, with the programs in a folder of their own."""

    platform = "windows"

    def __init__(self, run, install):
        super().__init__(run.log, install)
        self.run = run

    def command(self, exe, *args):
        return [self.install / exe, *args]

    @property
    def c_root(self):
        return LISTING_FILE.parent

    def windows_path(self, name):
        return str(self.install / name)

    def set_up(self, programs):
        started = time.monotonic()
        self.install.mkdir(parents=True)
        for name, path in programs.items():
            shutil.copy(path, self.install / name)
        if not self.run.cleaned:
            # What an interrupted run left behind.
            self.remove_test_services()
            self.run.cleaned = True
        self.log(f"{self.install} ready in {time.monotonic() - started:.1f} s")

    def remove_test_services(self):
        self.probe_ok("remove-test-services", timeout=REMOVE_DEADLINE)

    def close(self):
        """Ends every process started, removes the test services and the folder."""
        if self.closed:
            return
        self.closed = True
        self.end_children()
        if (self.install / PROBE_EXE).exists():
            try:
                self.remove_test_services()
            except HostError as error:
                self.log(f"removing the test services failed: {error}")
        shutil.rmtree(self.install, ignore_errors=True)
