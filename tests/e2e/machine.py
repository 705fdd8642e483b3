"""The machine that the end-to-end tests and the Wine benchmark run programs on.

A `Machine` holds the programs a run installed, every process it started, and the probe
(e2e_probe.exe), which reads windows and administers services from inside the machine; its
records come back parsed into named fields (probe_records.py). `Program` is one Windows
program launched there. The machine is a Wine prefix here (wine_prefix.py) or Windows itself
(windows_machine.py); the person at it (person.py) acts through it and reads its screen.
"""

import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from probe_records import RecordError, Records
from records import HostError, Overdue

ROOT = Path(__file__).resolve().parents[2]
PROBE_EXE = "e2e_probe.exe"
PROBE_DEADLINE = 30.0  # seconds; bounds a hang of one probe run, not a speed goal


def remove_file(path):
    """Removes whatever is at the path, a folder with its contents too; nothing when nothing
    is there."""
    if path.is_dir() and not path.is_symlink():
        shutil.rmtree(path)
    elif path.exists() or path.is_symlink():
        path.unlink()


def find_programs(build, names, chosen=None):
    """Path of each program name under the build folder (the shallowest), unless `chosen`
    names a file for it."""
    found = {}
    for name in names:
        if chosen and chosen.get(name):
            path = Path(chosen[name]).resolve()
            if not path.is_file():
                raise HostError(f"{path} (given for {name}) is not a file")
            found[name] = path
            continue
        paths = sorted(
            (p for p in build.rglob(name) if "e2e-results" not in p.parts), key=lambda p: len(p.parts)
        )
        if not paths:
            raise HostError(f"{name} not found under {build}")
        found[name] = paths[0]
    return found


class Log:
    """A timestamped log file that also takes the output of the processes started; or none."""

    def __init__(self, path):
        self.file = open(path, "w", encoding="utf-8", errors="replace") if path else None

    def __call__(self, text):
        if self.file:
            now = time.time()
            self.file.write(f"[{time.strftime('%H:%M:%S', time.localtime(now))}.{int(now % 1 * 1000):03d}] {text}\n")
            self.file.flush()

    @property
    def sink(self):
        return self.file or subprocess.DEVNULL

    def close(self):
        if self.file:
            self.file.close()
            self.file = None


def wait_or_kill(proc, timeout=10):
    """Gives a process that was asked to end `timeout` seconds to do so, then kills it."""
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Machine:
    """Programs installed in one folder, every process started there, and the probe.
    Subclasses say how a Windows program is started (`command`), where the listing file is
    and how the machine is set up and cleaned up."""

    platform = None  # "wine" or "windows"

    def __init__(self, log, install):
        self.log = log
        self.install = install  # the folder of the programs, as this process reaches it
        self.children = []  # every process started, for the clean-up
        self.closed = False

    # --- what subclasses give ------------------------------------------------------------

    def command(self, exe, *args):
        """The argv that runs an installed Windows program."""
        raise NotImplementedError

    @property
    def c_root(self):
        """The root folder of drive C:, as this process reaches it."""
        raise NotImplementedError

    @property
    def listing_file(self):
        """c:\\dienste.txt, as this process reaches it."""
        return self.c_root / "dienste.txt"

    def windows_path(self, name):
        """An installed program's path as Windows programs on the machine see it."""
        raise NotImplementedError

    def remove_listing_file(self):
        """c:\\dienste.txt gone, whatever it was: the next write starts from nothing."""
        remove_file(self.listing_file)

    def set_system_dpi(self, dpi):
        raise HostError(f"the {self.platform} machine cannot change the system's scale")

    def set_manager_patience(self, ms):
        raise HostError(f"the {self.platform} machine cannot change how long its manager waits for a service")

    def environment(self):
        return None

    # --- processes -------------------------------------------------------------------------

    def start(self, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", self.log.sink)
        kwargs.setdefault("stderr", self.log.sink)
        kwargs.setdefault("env", self.environment())
        self.log("start: " + " ".join(map(str, argv)))
        proc = subprocess.Popen([str(a) for a in argv], **kwargs)
        self.children.append(proc)
        return proc

    def forget(self, proc):
        if proc in self.children:
            self.children.remove(proc)

    def end_children(self, keep=()):
        for proc in list(self.children):
            if proc in keep:
                continue
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            self.children.remove(proc)

    def finish(self, proc, timeout):
        """Waits for a started process to end; kills it and fails after `timeout`."""
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise Overdue(f"{' '.join(map(str, proc.args))[:200]} did not end within {timeout} s")
        finally:
            self.forget(proc)

    def run_to_end(self, argv, timeout, capture=False):
        """Runs a command to its end; output to the log, or returned when capture is set."""
        # Captured into files, never a pipe: a Wine process that finds the prefix without its
        # desktop process (explorer.exe ends a moment after the last window program) starts
        # one, which inherits stdout and stderr and lives on; a reader waiting for the end
        # of a pipe would wait as long.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            sink = (out, err) if capture else (self.log.sink, self.log.sink)
            code = self.finish(self.start(argv, stdout=sink[0], stderr=sink[1]), timeout)
            out.seek(0)
            err.seek(0)
            output, errors = out.read(), err.read()
        if errors:
            self.log("stderr: " + errors.decode("utf-8", errors="replace").rstrip())
        return code, output

    def launch(self, exe):
        """Starts an installed program as a child, so that its exit code is ours."""
        return Program(self, exe)

    # --- the probe ------------------------------------------------------------------------

    def probe(self, *args, timeout=PROBE_DEADLINE):
        """Runs the probe; returns its exit code and its records."""
        for attempt in (1, 2):
            try:
                rc, out = self.run_to_end(self.command(PROBE_EXE, *args), timeout=timeout, capture=True)
            except Overdue as overdue:
                # Every command of the probe bounds its own waiting well within `timeout`:
                # a probe still running then hangs in Wine, like one that dies silently.
                self.log(f"PROBE HUNG ({overdue}), attempt {attempt}")
                rc = "hung"
                continue
            text = self.logged_probe_output(args, rc, out)
            # The probe explains every failure in a FAIL record (and a wrong command line
            # with exit code 2); a silent non-zero exit is the probe's process dying under
            # Wine, not an answer: ask once more.
            if rc == 0 or rc == 2 or re.search(r"^FAIL ", text, re.MULTILINE):
                try:
                    return rc, Records.parse(text)
                except RecordError as error:
                    raise HostError(f"probe {args[0]} answered what the harness cannot read: {error}") from error
            self.log(f"PROBE DIED SILENTLY (exit {rc}), attempt {attempt}")
        raise HostError(f"probe {args[0]} died or hung twice without an answer (last: {rc})")

    def logged_probe_output(self, args, rc, out):
        text = out.decode("ascii", errors="replace")
        self.log(f"probe {' '.join(map(str, args))[:200]} -> {rc}\n" + text.rstrip())
        return text

    def start_probe(self, *args):
        """Starts the probe beside the case, for a command that lasts while the case acts (a
        window of its own); the case ends it."""
        return RunningProbe(self, args)

    def probe_ok(self, *args, timeout=PROBE_DEADLINE, failure=HostError):
        """Runs the probe and returns its records; raises `failure` when a command failed."""
        rc, records = self.probe(*args, timeout=timeout)
        if rc != 0:
            raise failure(f"probe {args[0]}: {records.failure() or f'exit {rc}'}")
        return records


class RunningProbe:
    """The probe started without waiting; output into a file, never a pipe (see run_to_end)."""

    def __init__(self, machine, args):
        self.machine = machine
        self.args = args
        self.out = tempfile.TemporaryFile()
        self.proc = machine.start(machine.command(PROBE_EXE, *args), stdout=self.out)

    def end(self):
        """Ends it whatever its state, and logs what it printed."""
        if self.proc.poll() is None:
            self.proc.kill()
        code = self.proc.wait()
        self.machine.forget(self.proc)
        self.out.seek(0)
        self.machine.logged_probe_output(self.args, code, self.out.read())
        self.out.close()


class Program:
    """One Windows program started on a machine."""

    def __init__(self, machine, exe):
        self.machine = machine
        self.exe = exe
        self.started = time.monotonic()
        self.proc = machine.start(machine.command(exe), cwd=machine.install)

    @property
    def pid(self):
        # Under Wine, `wine` execs into the program's Linux process, keeping the pid.
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        """The exit code, or None when the program still runs after `timeout` seconds."""
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self.machine.forget(self.proc)
        return code

    def end(self):
        """Ends the process whatever its state."""
        if self.alive():
            self.proc.kill()
        self.proc.wait()
        self.machine.forget(self.proc)
