#!/usr/bin/env python3
"""Benchmarks of dienste.exe under Wine, each beside a baseline in the same run.

Usage: python3 bench/wine/bench_wine.py --build BUILD_DIR [--runs N] [--stops N] [--json FILE]

BUILD_DIR is the mingw build: it holds dienste.exe, bench_minimal.exe and bench_watch.exe
(bench/wine) and e2e_probe.exe and e2e_testservice.exe (tests/e2e), in any subfolder.

1. Launch: time from starting `wine PROGRAM` to a visible window whose list holds every
   service and whose thread answers messages, for dienste.exe and for bench_minimal.exe (an
   empty window), alternating, median of N runs each; with the prefix's own services, then
   with 700 more registered (fewer than break Wine's enumeration). Each case runs twice: with
   the CPUs idling as the machine sets them up, and with their idle loop held polling
   (/dev/cpu_dma_latency, root only), which takes a virtual machine's wake-up cost out.
2. Stop wait: a test service that stops 5 s after the request is stopped through the popup
   menu. CPU time of the dienste.exe process (utime + stime of its Linux process) between the
   service being seen stop-pending and stopped, beside the same process's CPU time over as
   long a time while idle; and the delay from the service being seen stopped to the box
   "Dienst gestoppt!" being seen, both seen by one poll loop on one clock.

Everything runs in a throwaway prefix on an Xvfb display of its own, with one persistent
wineserver (warm launches). Prints the figures; exits non-zero only when a measurement could
not be made, never because of a figure.
"""

import argparse
import json
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CP = "cp1252"
TITLE = "Dienste - "
BASELINE_TITLE = "Leeres Fenster"
MANY = 700
STOP_DELAY_MS = 5000
STOP_SERVICE = "bench_stop"
RUNNING, STOP_PENDING, STOPPED = 4, 3, 1
BOX_STOPPED = ("Fehler", "Dienst gestoppt!")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
DEADLINE = 30.0  # seconds; bounds a hang, not a speed goal
LAUNCH_DEADLINE = 15.0  # a warm launch takes well under a second
# Launches per case that may fail to come up (a Wine process now and then dies or hangs at
# start, for either program) before the case counts as not measurable. Each one is
# reported and run again; the figure is over the launches that came up.
FAILED_LAUNCHES_ALLOWED = 3


class BenchError(Exception):
    """A measurement could not be made."""


class WatcherDied(BenchError):
    """The watcher ended before it said anything more."""


class LaunchFailed(Exception):
    """One launch did not come up in time; it may be run again."""


def median(values):
    return statistics.median(values) if values else float("nan")


class Lines:
    """Lines of a child's stdout, each with the monotonic time it arrived."""

    def __init__(self, proc):
        self.proc = proc
        self.buffer = b""

    def next(self, timeout=DEADLINE):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0:
                raise BenchError("no answer from the watcher in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    raise WatcherDied("no more output after " + repr(self.buffer.decode(errors="replace")))
                self.buffer += chunk
        arrived = time.monotonic()
        line, self.buffer = self.buffer.split(b"\n", 1)
        fields = line.decode("ascii", errors="replace").strip().split(" ")
        if fields[0] == "FAIL":
            raise BenchError("watcher: " + " ".join(fields[1:]))
        return arrived, fields

    def expect(self, tag, timeout=DEADLINE):
        arrived, fields = self.next(timeout)
        if fields[0] != tag:
            raise BenchError(f"watcher said {' '.join(fields)}, expected {tag}")
        return arrived, fields


class Session:
    """One prefix, one display, one wineserver, and every process started in them."""

    def __init__(self, build, log):
        self.build = build
        # What the Wine processes say on stderr, for a run that went wrong.
        self.log = open(log, "w") if log else subprocess.DEVNULL
        self.tmp = Path(tempfile.mkdtemp(prefix="dienste-bench-"))
        self.prefix = self.tmp / "prefix"
        self.children = []
        self.exes = {}
        self.env = None
        self.xvfb = None
        self.wineserver = None

    def start(self, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", self.log)
        kwargs.setdefault("env", self.env)
        proc = subprocess.Popen([str(a) for a in argv], **kwargs)
        self.children.append(proc)
        return proc

    def finish(self, proc, timeout=DEADLINE):
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise BenchError(f"{proc.args[:2]} did not end in time")
        finally:
            if proc in self.children:
                self.children.remove(proc)
        return proc.returncode

    def find_programs(self):
        for name in ("dienste.exe", "bench_minimal.exe", "bench_watch.exe", "e2e_probe.exe", "e2e_testservice.exe"):
            found = sorted(self.build.rglob(name), key=lambda p: len(p.parts))
            if not found:
                raise BenchError(f"{name} not found under {self.build}")
            self.exes[name] = found[0]

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = self.start(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
            env=dict(os.environ),
        )
        os.close(write_end)
        number = b""
        end = time.monotonic() + 10
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                raise BenchError("Xvfb did not report its display")
            number += chunk
        os.close(read_end)
        return ":" + number.decode().strip()

    def set_up(self):
        self.find_programs()
        display = self.start_xvfb()
        self.env = dict(os.environ)
        self.env.pop("WINESERVER", None)
        self.env.update(
            WINEPREFIX=str(self.prefix),
            DISPLAY=display,
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
            # Code page 1252 and a German locale, as the end-to-end tests run.
            LC_ALL="de_DE.UTF-8",
        )
        # The project's prefix set-up: fonts, windows that draw their own frames.
        subprocess.run([ROOT / "scripts" / "wine-prefix.sh"], env=self.env, check=True, timeout=180,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # One persistent server: every launch below is a warm one.
        self.wineserver = self.start(["wineserver", "-f", "-p"])
        # The first wine process spawns the system processes, which inherit its stdout:
        # never a pipe here, or whoever reads that pipe waits for ever.
        if self.finish(self.start(["wine", "cmd", "/c", "exit"]), timeout=120) != 0:
            raise BenchError("the warm-up wine process failed")
        self.install = self.prefix / "drive_c" / "bench"
        self.install.mkdir()
        for name, path in self.exes.items():
            shutil.copy(path, self.install / name)

    def tear_down(self):
        for proc in list(self.children):
            if proc in (self.xvfb, self.wineserver):
                continue
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        if self.env is not None and self.prefix.exists():
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for proc in (self.wineserver, self.xvfb):
            if proc is None:
                continue
            if proc is self.xvfb and proc.poll() is None:
                proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
        if self.log is not subprocess.DEVNULL:
            self.log.close()

    # --- helpers in the prefix --------------------------------------------------------

    def probe(self, *args, timeout=DEADLINE):
        """Runs the end-to-end probe; returns its records, or raises when it failed."""
        for _ in (1, 2):
            proc = self.start(["wine", self.install / "e2e_probe.exe", *args], stdout=subprocess.PIPE)
            try:
                out, _ = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                raise BenchError(f"probe {args[0]} did not end in time")
            finally:
                self.children.remove(proc)
            records = [line.split(" ") for line in out.decode("ascii", errors="replace").splitlines() if line]
            if proc.returncode == 0:
                return records
            failure = next((r for r in records if r and r[0] == "FAIL"), None)
            # A silent non-zero exit is the probe's process dying under Wine: ask once more.
            if failure:
                raise BenchError("probe: " + " ".join(failure[1:]))
        raise BenchError(f"probe {args[0]} died twice")

    def watcher(self, *args):
        for attempt in (1, 2):
            proc = self.start(["wine", self.install / "bench_watch.exe", *args], stdout=subprocess.PIPE)
            lines = Lines(proc)
            try:
                lines.expect("READY")
                return proc, lines
            except WatcherDied as death:
                # Like the end-to-end probe, a Wine process now and then dies at start
                # without a word: start it once more.
                self.finish(proc)
                print(f"  the watcher died at start (exit code {proc.returncode}), attempt {attempt}: {death}",
                      flush=True)
        raise BenchError("the watcher died twice at start")

    def win32_services(self):
        return sum(1 for r in self.probe("enum") if r[0] == "SVC")

    def xdotool(self, *args):
        if self.finish(self.start(["xdotool", *map(str, args)]), timeout=10) != 0:
            raise BenchError(f"xdotool {args} failed")

    def launch(self, exe):
        return self.start(["wine", self.install / exe], cwd=self.install)


# --- 1. launch to a filled window ----------------------------------------------------------


def time_launch(s, exe, title, rows):
    """Seconds from starting the program to its window being shown, filled and served."""
    watcher, lines = s.watcher("window", title, str(rows), str(int(LAUNCH_DEADLINE * 1000)))
    started = time.monotonic()
    program = s.launch(exe)
    try:
        shown, _ = lines.expect("SHOWN", timeout=LAUNCH_DEADLINE + 5)
    except BenchError as error:
        state = "still running" if program.poll() is None else f"ended with exit code {program.returncode}"
        for proc in (program, watcher):
            if proc.poll() is None:
                proc.kill()
            s.finish(proc)
        raise LaunchFailed(f"{exe} {state}: {error}")
    _, seen = lines.expect("ROWS")
    lines.expect("CLOSED")
    s.finish(watcher)
    if s.finish(program) != 0:
        raise BenchError(f"{exe} ended with exit code {program.returncode}")
    if rows >= 0 and int(seen[1]) != rows:
        raise BenchError(f"{exe} showed {seen[1]} rows, expected {rows}")
    return shown - started


@contextmanager
def idle_polling():
    """Keeps the CPUs' idle loop polling (power-management latency request 0) while held;
    yields False when the request cannot be made (it needs root)."""
    try:
        fd = os.open("/dev/cpu_dma_latency", os.O_WRONLY)
    except OSError:
        yield False
        return
    try:
        os.write(fd, struct.pack("i", 0))
        yield True
    finally:
        os.close(fd)


def launch_figures(s, runs, label, polled):
    """Both programs under the same condition: the CPUs idle as the machine sets them up, or
    (polled) kept polling when idle. On a virtual machine whose idle CPUs halt, every wake-up
    of a waiting process costs tens of microseconds instead of a few, and a Wine launch is
    thousands of round trips to wineserver: that condition alone can change the times by
    two or three."""
    if polled:
        with idle_polling() as held:
            if not held:
                print(f"launch to filled window, {label}, idle CPUs polling: skipped "
                      "(/dev/cpu_dma_latency cannot be opened)", flush=True)
                return None
            return launch_figures(s, runs, label + ", idle CPUs polling", False)
    rows = s.win32_services()
    programs = [("dienste.exe", TITLE, rows), ("bench_minimal.exe", BASELINE_TITLE, -1)]
    # One launch each first, not counted: the executables' pages come into the cache.
    for exe, title, expected in programs:
        time_launch(s, exe, title, expected)
    times = {exe: [] for exe, _, _ in programs}
    failed = []
    for run in range(runs):
        # Alternating, and which one goes first alternates too, so drift hits both alike.
        order = programs if run % 2 == 0 else programs[::-1]
        for exe, title, expected in order:
            while True:
                try:
                    times[exe].append(time_launch(s, exe, title, expected))
                    break
                except LaunchFailed as failure:
                    failed.append(str(failure))
                    print(f"  a launch did not come up, run again: {failure}", flush=True)
                    if len(failed) > FAILED_LAUNCHES_ALLOWED:
                        raise BenchError(f"{len(failed)} launches did not come up") from failure
    program, baseline = median(times["dienste.exe"]), median(times["bench_minimal.exe"])
    figure = {
        "services": rows,
        "runs": runs,
        "dienste_s": times["dienste.exe"],
        "minimal_s": times["bench_minimal.exe"],
        "dienste_median_s": program,
        "minimal_median_s": baseline,
        "ratio": program / baseline,
        "failed_launches": failed,
    }
    fastest = min(times["dienste.exe"]) / min(times["bench_minimal.exe"])
    figure["ratio_of_fastest"] = fastest
    print(
        f"launch to filled window, {label} ({rows} Win32 services, median of {runs}): "
        f"dienste.exe {program * 1000:.0f} ms, empty window {baseline * 1000:.0f} ms, "
        f"ratio {program / baseline:.2f} (fastest runs: {min(times['dienste.exe']) * 1000:.0f} ms and "
        f"{min(times['bench_minimal.exe']) * 1000:.0f} ms, ratio {fastest:.2f})",
        flush=True,
    )
    return figure


def register_many(s):
    display = "Benchmark-Dienst mit einem Anzeigenamen".encode(CP).hex()
    command = "C:\\bench\\e2e_testservice.exe now".encode(CP).hex()
    s.probe("many", "bench_many", str(MANY), display, command, timeout=300)
    raw = s.probe("enum-raw", str(0x24000))[0]
    # RAW ok error needed count resume: the whole set must come in one good call, or Wine's
    # broken overflow would be measured instead of the listing.
    if raw[1] != "1":
        raise BenchError(f"{MANY} more services overflow Wine's enumeration: {' '.join(raw)}")


# --- 2. the stop wait ----------------------------------------------------------------------


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of stat (utime, stime), counted after the name's closing parenthesis.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def cpu_nanoseconds(pid):
    """Time on a CPU of all the process's threads, from the scheduler, in nanoseconds: the
    same quantity as utime + stime without their clock-tick granularity."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def service_row(s):
    for r in s.probe("rows"):
        if r[0] == "ROW" and bytes.fromhex(r[3]) == STOP_SERVICE.encode(CP):
            return int(r[1]), tuple(map(int, r[5:9]))
    raise BenchError(f"no row for {STOP_SERVICE} in the list")


def open_menu_on_service(s):
    index, _ = service_row(s)
    # Keys move the selection and scroll the row into view; then a click on its text opens
    # the popup menu as a person's click does.
    s.xdotool("key", "Home", *(["Down"] * index))
    s.probe("wait-sel", str(index), "5000")
    _, (left, top, _, bottom) = service_row(s)
    s.xdotool("mousemove", left + 8, (top + bottom) // 2, "click", 1)
    s.probe("menu", "open", "5000")


def stop_figures(s, rounds):
    command = f"C:\\bench\\e2e_testservice.exe delay {STOP_DELAY_MS}".encode(CP).hex()
    s.probe("create", STOP_SERVICE, "Benchmark stoppt nach 5 s".encode(CP).hex(), command)
    s.probe("start", STOP_SERVICE, "wait-state", STOP_SERVICE, str(RUNNING), "10000")
    program = s.launch("dienste.exe")
    s.probe("window", "15000")
    # The Linux process that runs dienste.exe (`wine` execs into it, keeping the pid).
    if Path(f"/proc/{program.pid}/comm").read_text().strip() != "dienste.exe":
        raise BenchError("the launched process is not dienste.exe")
    # Baseline: the same process, idle in its message loop for as long as the wait lasts
    # (after a second in which the start-up settles).
    time.sleep(1)
    idle_before, idle_before_ns = cpu_seconds(program.pid), cpu_nanoseconds(program.pid)
    time.sleep(STOP_DELAY_MS / 1000)
    idle = cpu_seconds(program.pid) - idle_before
    idle_ns = cpu_nanoseconds(program.pid) - idle_before_ns

    cpu, cpu_precise, delays, waits = [], [], [], []
    for _ in range(rounds):
        s.probe("wait-state", STOP_SERVICE, str(RUNNING), "10000")
        open_menu_on_service(s)
        watcher, lines = s.watcher("stopwatch", STOP_SERVICE, str(int((STOP_DELAY_MS / 1000 + DEADLINE) * 1000)))
        s.xdotool("key", "Down", "Down", "Return")
        _, pending = lines.expect("PENDING")
        cpu_pending, ns_pending = cpu_seconds(program.pid), cpu_nanoseconds(program.pid)
        _, stopped = lines.expect("STOPPED")
        cpu_stopped, ns_stopped = cpu_seconds(program.pid), cpu_nanoseconds(program.pid)
        _, box = lines.expect("BOX")
        s.finish(watcher)
        caption, text = bytes.fromhex(box[2]).decode(CP), bytes.fromhex(box[3]).decode(CP)
        if (caption, text) != BOX_STOPPED:
            raise BenchError(f"box {caption!r} {text!r}, expected {BOX_STOPPED}")
        cpu.append(cpu_stopped - cpu_pending)
        cpu_precise.append((ns_stopped - ns_pending) / 1e9)
        waits.append((float(stopped[1]) - float(pending[1])) / 1000)
        delays.append((float(box[1]) - float(stopped[1])) / 1000)
        s.probe("ok", "5000")
        s.probe("start", STOP_SERVICE)
    s.xdotool("key", "alt+e")
    if s.finish(program) != 0:
        raise BenchError("dienste.exe did not end cleanly")
    figure = {
        "rounds": rounds,
        "wait_s": waits,
        "cpu_s": cpu,
        "delay_s": delays,
        "cpu_median_s": median(cpu),
        "cpu_idle_s": idle,
        "cpu_sched_s": cpu_precise,
        "cpu_sched_median_s": median(cpu_precise),
        "cpu_sched_idle_s": idle_ns / 1e9,
        "delay_median_s": median(delays),
        "delay_max_s": max(delays),
        "clock_tick_s": 1 / CLOCK_TICKS,
    }
    seconds = STOP_DELAY_MS / 1000
    print(
        f"stop wait, {rounds} stops of a service that stops {seconds:.0f} s after the request "
        f"(waits of {median(waits):.2f} s):\n"
        f"  CPU of dienste.exe during the wait, utime+stime: median {median(cpu):.2f} s, at most "
        f"{max(cpu):.2f} s (clock tick {1 / CLOCK_TICKS:.2f} s); idle for {seconds:.0f} s: {idle:.2f} s\n"
        f"  the same from the scheduler (ns): median {median(cpu_precise) * 1000:.1f} ms, at most "
        f"{max(cpu_precise) * 1000:.1f} ms; idle for {seconds:.0f} s: {idle_ns / 1e6:.1f} ms\n"
        f"  service seen stopped to box \"Dienst gestoppt!\" seen: median {median(delays) * 1000:.0f} ms, "
        f"at most {max(delays) * 1000:.0f} ms",
        flush=True,
    )
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path, help="the mingw build folder")
    parser.add_argument("--runs", type=int, default=20, help="launches of each program per case (at least 10)")
    parser.add_argument("--stops", type=int, default=5, help="stops of the test service")
    parser.add_argument("--json", type=Path, help="write the figures here as well")
    parser.add_argument("--log", type=Path, help="write what the Wine processes print on stderr here")
    args = parser.parse_args()
    if args.runs < 10:
        parser.error("--runs must be at least 10")

    session = Session(args.build.resolve(), args.log)
    figures = {"load_average_before": os.getloadavg()}
    print("load average before: " + ", ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    try:
        session.set_up()
        for polled in (False, True):
            key = "launch_default" + ("_polled" if polled else "")
            figures[key] = launch_figures(session, args.runs, "the prefix's services", polled)
        figures["stop_wait"] = stop_figures(session, args.stops)
        register_many(session)
        for polled in (False, True):
            key = "launch_many" + ("_polled" if polled else "")
            figures[key] = launch_figures(session, args.runs, f"{MANY} services more", polled)
    except (BenchError, subprocess.SubprocessError, OSError) as error:
        print(f"BENCHMARK COULD NOT RUN: {error}", file=sys.stderr, flush=True)
        return 1
    finally:
        session.tear_down()
    figures["load_average_after"] = os.getloadavg()
    print("load average after: " + ", ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    if args.json:
        args.json.write_text(json.dumps(figures, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
