"""The Wine host of the end-to-end tests and the Wine benchmark.

One run (`WineRun`) owns a virtual X display (Xvfb), a prefix template prepared once by
scripts/wine-prefix.sh, a log, and a temporary folder. Each `Host` is one throwaway prefix
copied from that template, with one persistent wineserver (warm launches), the helper
programs installed in C:\\FOLDER, and every process started in it; `Program` is one Windows
program launched there. The probe (e2e_probe.exe) reads windows and administers services
from inside the prefix; its records come back parsed into named fields (probe_records.py).

Read docs/wine.md before changing anything here: most steps exist because of a
measured Wine behaviour.
"""

import os
import re
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from probe_records import Records, RecordError

ROOT = Path(__file__).resolve().parents[2]
PROBE_EXE = "e2e_probe.exe"
TOOLS = ("wine", "wineserver", "wineboot", "Xvfb", "xdotool", "import")
SCREEN = "1024x768x24"
PROBE_DEADLINE = 30.0  # seconds; bounds a hang of one probe run, not a speed goal
# Wine's default, with a margin: a second click sooner on the same spot is a double click.
DOUBLE_CLICK_TIME = 1.0
# Folders of a prefix that hold only Wine's own DLLs, which nothing writes after the prefix
# was made: a copy links them instead of copying 650 MB (1.5 s) per prefix.
SHARED_PREFIX_FOLDERS = ("drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs")


class HostError(Exception):
    """The host could not do what was asked: a tool missing, a set-up step or a helper failed."""


class Overdue(HostError):
    """A command did not end within its time and was killed."""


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


def check_tools():
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        raise HostError("missing tools: " + ", ".join(missing) + " (install wine wine64 xvfb xdotool imagemagick)")
    if not list(Path("/usr/share/wine/fonts").glob("*")):
        raise HostError("no fonts in /usr/share/wine/fonts (install fonts-wine)")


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


def copy_prefix(template, destination):
    def copy(source, target):
        if Path(source).relative_to(template).as_posix().startswith(SHARED_PREFIX_FOLDERS):
            os.link(source, target)
        else:
            shutil.copy2(source, target)

    shutil.copytree(template, destination, symlinks=True, copy_function=copy)


class WineRun:
    """One display, one prefix template, a log and a temporary folder, and the hosts made in
    them; `tear_down` ends every process started and removes the folder."""

    def __init__(self, log_path=None, name="dienste-wine"):
        self.log = Log(log_path)
        self.tmp = Path(tempfile.mkdtemp(prefix=name + "-"))
        self.template = self.tmp / "template"
        self.display = None
        self.xvfb = None
        self.hosts = []

    def environment(self, prefix):
        env = dict(os.environ)
        env.pop("WINESERVER", None)
        env.update(
            WINEPREFIX=str(prefix),
            DISPLAY=self.display,
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
            # Code page 1252 and a German locale (Wine derives both from LC_ALL).
            LC_ALL="de_DE.UTF-8",
        )
        return env

    def set_up(self):
        check_tools()
        self.start_xvfb()
        # The project's prefix set-up: wineboot, the fonts (Debian's Wine reads them only
        # from the prefix), and Managed=N (windows draw their frames, keys arrive without a
        # window manager). It waits for its wineserver to end: the template is at rest.
        started = time.monotonic()
        self.log(f"preparing the prefix template {self.template}")
        try:
            done = subprocess.run(
                [ROOT / "scripts" / "wine-prefix.sh"], env=self.environment(self.template), timeout=180,
                stdin=subprocess.DEVNULL, stdout=self.log.sink, stderr=self.log.sink,
            )
        except subprocess.TimeoutExpired as error:
            raise HostError("scripts/wine-prefix.sh did not finish within 180 s") from error
        if done.returncode != 0:
            raise HostError(f"scripts/wine-prefix.sh failed with {done.returncode}")
        self.log(f"template ready in {time.monotonic() - started:.1f} s")

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.log(f"start: Xvfb -screen 0 {SCREEN}")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log.sink, stderr=self.log.sink,
        )
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 10
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                if not ready:
                    raise HostError("Xvfb did not report its display within 10 s")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise HostError("Xvfb ended before reporting its display")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.log(f"Xvfb display {self.display}")

    def new_host(self, folder, programs):
        """A prefix of its own, copied from the template, with `programs` (name -> path) in
        C:\\FOLDER and its wineserver running."""
        prefix = self.tmp / f"prefix-{len(self.hosts) + 1}"
        host = Host(self, prefix, folder)
        self.hosts.append(host)
        try:
            host.set_up(programs)
        except BaseException:
            host.close()
            raise
        return host

    def tear_down(self):
        for host in self.hosts:
            host.close()
        if self.xvfb is not None:
            if self.xvfb.poll() is None:
                self.xvfb.terminate()
            wait_or_kill(self.xvfb)
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.log("clean-up done")
        self.log.close()


class Host:
    """One prefix, its persistent wineserver, and everything started in it."""

    def __init__(self, run, prefix, folder):
        self.run = run
        self.log = run.log
        self.prefix = prefix
        self.folder = folder
        self.install = prefix / "drive_c" / folder
        self.env = run.environment(prefix)
        self.children = []  # every process started, for the clean-up
        self.wineserver = None
        self.last_click = None
        self.closed = False

    # --- set-up and clean-up ----------------------------------------------------------

    def set_up(self, programs):
        started = time.monotonic()
        copy_prefix(self.run.template, self.prefix)
        # One server for the prefix's whole life: warm launches instead of cold ones.
        self.wineserver = self.start(["wineserver", "-f", "-p"])
        # The first wine process spawns the system processes, which inherit its stdout:
        # never a pipe here, or a reader of that pipe waits forever.
        rc, _ = self.run_to_end(["wine", "cmd", "/c", "exit"], timeout=120)
        if rc != 0:
            raise HostError(f"warm-up wine process failed with {rc}")
        self.install.mkdir()
        for name, path in programs.items():
            shutil.copy(path, self.install / name)
        self.log(f"prefix {self.prefix} ready in {time.monotonic() - started:.1f} s")

    def close(self):
        """Ends every process of the prefix and removes it."""
        if self.closed:
            return
        self.closed = True
        for proc in list(self.children):
            if proc is self.wineserver:
                continue
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            self.children.remove(proc)
        if self.prefix.exists():
            try:
                subprocess.run(["wineserver", "-k"], env=self.env, timeout=20,
                               stdout=self.log.sink, stderr=self.log.sink)
            except (subprocess.TimeoutExpired, OSError) as error:
                self.log(f"wineserver -k: {error}")
        if self.wineserver is not None:
            wait_or_kill(self.wineserver)
        shutil.rmtree(self.prefix, ignore_errors=True)

    # --- processes ----------------------------------------------------------------------

    def start(self, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", self.log.sink)
        kwargs.setdefault("stderr", self.log.sink)
        kwargs.setdefault("env", self.env)
        self.log("start: " + " ".join(map(str, argv)))
        proc = subprocess.Popen([str(a) for a in argv], **kwargs)
        self.children.append(proc)
        return proc

    def forget(self, proc):
        if proc in self.children:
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

    def windows_path(self, name):
        return f"C:\\{self.folder}\\{name}"

    # --- the probe ------------------------------------------------------------------------

    def probe(self, *args, timeout=PROBE_DEADLINE):
        """Runs the probe; returns its exit code and its records."""
        for attempt in (1, 2):
            try:
                rc, out = self.run_to_end(["wine", self.install / PROBE_EXE, *args], timeout=timeout, capture=True)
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
                    raise HostError(f"probe {args[0]} answered what this host cannot read: {error}") from error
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

    # --- input (xdotool) and pictures ------------------------------------------------------

    def xdotool(self, *args):
        rc, _ = self.run_to_end(["xdotool", *map(str, args)], timeout=10)
        if rc != 0:
            raise HostError(f"xdotool {' '.join(map(str, args))} failed with {rc}")

    def keys(self, *names):
        self.xdotool("key", *names)

    def click(self, x, y, button=1):
        """Clicks at a screen point; returns the point clicked."""
        # Two clicks on one spot within the double-click time are a double click, which
        # a person means otherwise: move the second a few pixels, as a hand would.
        last = self.last_click
        if last and last[2] == button and abs(last[0] - x) <= 4 and abs(last[1] - y) <= 4:
            if time.monotonic() - last[3] < DOUBLE_CLICK_TIME:
                x += 7
        self.xdotool("mousemove", x, y, "click", button)
        self.last_click = (x, y, button, time.monotonic())
        return x, y

    def screenshot(self, path):
        rc, _ = self.run_to_end(["import", "-window", "root", "-crop", "800x600+0+0", path], timeout=20)
        if rc != 0:
            raise HostError(f"screenshot failed with {rc}")


class RunningProbe:
    """The probe started without waiting; output into a file, never a pipe (see run_to_end)."""

    def __init__(self, host, args):
        self.host = host
        self.args = args
        self.out = tempfile.TemporaryFile()
        self.proc = host.start(["wine", host.install / PROBE_EXE, *args], stdout=self.out)

    def end(self):
        """Ends it whatever its state, and logs what it printed."""
        if self.proc.poll() is None:
            self.proc.kill()
        code = self.proc.wait()
        self.host.forget(self.proc)
        self.out.seek(0)
        self.host.logged_probe_output(self.args, code, self.out.read())
        self.out.close()


class Program:
    """One Windows program started in a host."""

    def __init__(self, host, exe):
        self.host = host
        self.exe = exe
        self.started = time.monotonic()
        self.proc = host.start(["wine", host.install / exe], cwd=host.install)

    @property
    def pid(self):
        # `wine` execs into the program's Linux process, keeping the pid.
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        """The exit code, or None when the program still runs after `timeout` seconds."""
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        self.host.forget(self.proc)
        return code

    def end(self):
        """Ends the process whatever its state."""
        if self.alive():
            self.proc.kill()
        self.proc.wait()
        self.host.forget(self.proc)
