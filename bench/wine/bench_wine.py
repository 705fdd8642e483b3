#!/usr/bin/env python3
"""Benchmarks of dienste.exe under Wine, each beside a baseline in the same run.

Usage: python3 bench/wine/bench_wine.py --build BUILD_DIR [--dienste PATH] [--runs N]
                                        [--stops N] [--json FILE] [--log FILE]

BUILD_DIR is the mingw build: it holds dienste.exe, bench_minimal.exe, bench_handwritten.exe
and bench_watch.exe (bench/wine) and e2e_probe.exe and e2e_testservice.exe (tests/e2e), in
any subfolder; --dienste measures another dienste.exe beside the same baselines.

1. Launch: time from starting `wine PROGRAM` to a visible window whose list holds every
   service and whose thread answers messages, for dienste.exe, for bench_handwritten.exe
   (its launch job written by hand: the baseline) and for bench_minimal.exe (an empty
   window), in turn, median of N runs each; with the prefix's own services, then with 700
   more registered (fewer than break Wine's enumeration). Each case runs twice: with the
   CPUs idling as the machine sets them up, and with their idle loop held polling
   (/dev/cpu_dma_latency, root only), which takes a virtual machine's wake-up cost out.
2. Stop wait: a test service that stops 5 s after the request is stopped through the popup
   menu. CPU time of the dienste.exe process (utime + stime of its Linux process) between the
   service being seen stop-pending and stopped, beside the same process's CPU time over as
   long a time while idle; and the delay from the service being seen stopped to the box
   "Dienst gestoppt!" being seen, both seen by one poll loop on one clock.

Everything runs in a throwaway prefix on an Xvfb display of its own, with one persistent
wineserver (warm launches), through the end-to-end tests' Wine prefix (tests/e2e/wine_prefix.py)
and their X11 input (tests/e2e/inputs.py). Prints the figures; exits non-zero only when a
measurement could not be made, never because of a figure.
"""

import argparse
import json
import os
import select
import statistics
import struct
import subprocess
import sys
import time
from contextlib import contextmanager
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from probe_records import WATCHER, RecordError  # noqa: E402
from machine import PROBE_EXE, find_programs  # noqa: E402
from inputs import XInput  # noqa: E402
from person import tools_for  # noqa: E402
from records import HostError  # noqa: E402
from wine_prefix import WineRun  # noqa: E402

CP = "cp1252"
TITLE = "Dienste - "
EMPTY_TITLE = "Leeres Fenster"
PROGRAM, HANDWRITTEN, EMPTY = "dienste.exe", "bench_handwritten.exe", "bench_minimal.exe"
WATCH_EXE = "bench_watch.exe"
PROGRAMS = (PROGRAM, HANDWRITTEN, EMPTY, WATCH_EXE, PROBE_EXE, "e2e_testservice.exe")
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
        try:
            record = WATCHER.parse_line(line.decode("ascii", errors="replace").strip())
        except RecordError as error:
            raise BenchError(f"watcher: {error}") from error
        if record.tag == "FAIL":
            raise BenchError("watcher: " + record.reason)
        return arrived, record

    def expect(self, tag, timeout=DEADLINE):
        arrived, record = self.next(timeout)
        if record.tag != tag:
            raise BenchError(f"watcher said {record}, expected {tag}")
        return arrived, record


def watcher(host, *args, stdin=subprocess.DEVNULL):
    """Starts the watcher and waits for its READY; its lines come with their arrival times."""
    for attempt in (1, 2):
        proc = host.start(["wine", host.install / WATCH_EXE, *args], stdin=stdin, stdout=subprocess.PIPE)
        lines = Lines(proc)
        try:
            lines.expect("READY")
            return proc, lines
        except WatcherDied as death:
            # Like the probe, a Wine process now and then dies at start without a word:
            # start it once more.
            host.finish(proc, DEADLINE)
            print(f"  the watcher died at start (exit code {proc.returncode}), attempt {attempt}: {death}",
                  flush=True)
    raise BenchError("the watcher died twice at start")


def win32_services(host):
    return len(host.probe_ok("enum").all("SVC"))


# --- 1. launch to a filled window ----------------------------------------------------------


def filled_launch(host, exe, title, rows, mode="window", while_shown=None):
    """Launches the program and has the watcher (in `mode`) wait for its window being shown,
    filled and served, then close it. `while_shown(program, watch, lines)`, when given, runs
    after the watcher's ROWS, while the window stands; it reads the watcher's lines up to
    those before CLOSED. Returns the seconds from the start to the window and what
    while_shown returned."""
    watch, lines = watcher(host, mode, title, str(rows), str(int(LAUNCH_DEADLINE * 1000)),
                           stdin=subprocess.PIPE if while_shown else subprocess.DEVNULL)
    started = time.monotonic()
    program = host.launch(exe)
    try:
        shown, _ = lines.expect("SHOWN", timeout=LAUNCH_DEADLINE + 5)
    except BenchError as error:
        state = "still running" if program.alive() else f"ended with exit code {program.proc.returncode}"
        program.end()
        if watch.poll() is None:
            watch.kill()
        host.finish(watch, DEADLINE)
        raise LaunchFailed(f"{exe} {state}: {error}")
    _, seen = lines.expect("ROWS")
    read = while_shown(program, watch, lines) if while_shown else None
    lines.expect("CLOSED")
    host.finish(watch, DEADLINE)
    code = program.wait_exit(DEADLINE)
    if code != 0:
        program.end()
        raise BenchError(f"{exe} ended with exit code {code}" if code is not None else f"{exe} did not end")
    if rows >= 0 and seen.count != rows:
        raise BenchError(f"{exe} showed {seen.count} rows, expected {rows}")
    return shown - started, read


def time_launch(host, exe, title, rows):
    """Seconds from starting the program to its window being shown, filled and served."""
    return filled_launch(host, exe, title, rows)[0]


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


def alternating_launches(host, programs, runs, allowed=FAILED_LAUNCHES_ALLOWED, measure=time_launch):
    """Each program (exe, window title, rows) launched once a round, `runs` rounds, after one
    launch each that is not counted (the executables' pages come into the cache). Returns
    what `measure(host, exe, title, rows)` gave for each program's launches (time_launch's
    seconds unless told) and the launches that did not come up, each of which was run again,
    up to `allowed` of them."""
    for exe, title, expected in programs:
        measure(host, exe, title, expected)
    times = {exe: [] for exe, _, _ in programs}
    failed = []
    for run in range(runs):
        # In turn, and which one goes first turns too, so drift hits all alike.
        shift = run % len(programs)
        for exe, title, expected in programs[shift:] + programs[:shift]:
            while True:
                try:
                    times[exe].append(measure(host, exe, title, expected))
                    break
                except LaunchFailed as failure:
                    failed.append(str(failure))
                    print(f"  a launch did not come up, run again: {failure}", flush=True)
                    if len(failed) > allowed:
                        raise BenchError(f"{len(failed)} launches did not come up") from failure
    return times, failed


def launch_figures(host, runs, label, polled):
    """The three programs under the same condition: the CPUs idle as the machine sets them
    up, or (polled) kept polling when idle. On a virtual machine whose idle CPUs halt, every
    wake-up of a waiting process costs tens of microseconds instead of a few, and a Wine
    launch is thousands of round trips to wineserver: that condition alone can change the
    times by two or three."""
    if polled:
        with idle_polling() as held:
            if not held:
                print(f"launch to filled window, {label}, idle CPUs polling: skipped "
                      "(/dev/cpu_dma_latency cannot be opened)", flush=True)
                return None
            return launch_figures(host, runs, label + ", idle CPUs polling", False)
    rows = win32_services(host)
    programs = [(PROGRAM, TITLE, rows), (HANDWRITTEN, TITLE, rows), (EMPTY, EMPTY_TITLE, -1)]
    times, failed = alternating_launches(host, programs, runs)
    medians = {exe: median(t) for exe, t in times.items()}
    fastest = {exe: min(t) for exe, t in times.items()}
    # Launches of one round follow each other closely: their ratio cancels a slow drift of
    # the machine, which the ratio of the medians does not.
    paired = median([d / h for d, h in zip(times[PROGRAM], times[HANDWRITTEN])])
    figure = {
        "services": rows,
        "runs": runs,
        "dienste_s": times[PROGRAM],
        "handwritten_s": times[HANDWRITTEN],
        "minimal_s": times[EMPTY],
        "dienste_median_s": medians[PROGRAM],
        "handwritten_median_s": medians[HANDWRITTEN],
        "minimal_median_s": medians[EMPTY],
        "ratio_to_handwritten": medians[PROGRAM] / medians[HANDWRITTEN],
        "ratio": medians[PROGRAM] / medians[EMPTY],
        "handwritten_ratio": medians[HANDWRITTEN] / medians[EMPTY],
        "ratio_to_handwritten_of_fastest": fastest[PROGRAM] / fastest[HANDWRITTEN],
        "ratio_to_handwritten_paired": paired,
        "failed_launches": failed,
    }
    print(
        f"launch to filled window, {label} ({rows} Win32 services, median of {runs}):\n"
        f"  dienste.exe {medians[PROGRAM] * 1000:.0f} ms, hand-written {medians[HANDWRITTEN] * 1000:.0f} ms, "
        f"empty window {medians[EMPTY] * 1000:.0f} ms\n"
        f"  dienste.exe ÷ hand-written {figure['ratio_to_handwritten']:.2f} "
        f"(median of the rounds' ratios {paired:.2f}, fastest runs {figure['ratio_to_handwritten_of_fastest']:.2f}); "
        f"hand-written ÷ empty window {figure['handwritten_ratio']:.2f}; "
        f"dienste.exe ÷ empty window {figure['ratio']:.2f}",
        flush=True,
    )
    return figure


def register_many(host):
    display = "Benchmark-Dienst mit einem Anzeigenamen".encode(CP).hex()
    command = f"{host.windows_path('e2e_testservice.exe')} now".encode(CP).hex()
    host.probe_ok("many", "bench_many", str(MANY), display, command, timeout=300)
    raw = host.probe_ok("enum-raw", str(0x24000)).one("RAW")
    # The whole set must come in one good call, or Wine's broken overflow would be measured
    # instead of the listing.
    if not raw.ok:
        raise BenchError(f"{MANY} more services overflow Wine's enumeration: {raw}")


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


def service_row(host):
    for row in host.probe_ok("rows").all("ROW"):
        if row.key == STOP_SERVICE.encode(CP):
            return row
    raise BenchError(f"no row for {STOP_SERVICE} in the list")


def open_menu_on_service(host):
    index = service_row(host).index
    # Keys move the selection and scroll the row into view; then a click on its text opens
    # the popup menu as a person's click does.
    XInput(host).keys("Home", *(["Down"] * index))
    host.probe_ok("wait-sel", str(index), "5000")
    row = service_row(host)
    XInput(host).click(row.left + 8, (row.top + row.bottom) // 2)
    host.probe_ok("menu", "open", "5000")


def stop_round(host, program, quit=False):
    """Stops the service through the menu; returns the CPU seconds (utime+stime, and from the
    scheduler) of the wait, its length and the delay from stopped to the box."""
    host.probe_ok("wait-state", STOP_SERVICE, str(RUNNING), "10000")
    open_menu_on_service(host)
    watch, lines = watcher(host, "stopwatch", STOP_SERVICE, str(int((STOP_DELAY_MS / 1000 + DEADLINE) * 1000)))
    XInput(host).keys("Down", "Down", "Enter")
    _, pending = lines.expect("PENDING")
    cpu_pending, ns_pending = cpu_seconds(program.pid), cpu_nanoseconds(program.pid)
    if quit:
        host.probe_ok("post-quit")
    _, stopped = lines.expect("STOPPED")
    cpu_stopped, ns_stopped = cpu_seconds(program.pid), cpu_nanoseconds(program.pid)
    _, box = lines.expect("BOX")
    host.finish(watch, DEADLINE)
    caption, text = box.caption.decode(CP), box.text.decode(CP)
    if (caption, text) != BOX_STOPPED:
        raise BenchError(f"box {caption!r} {text!r}, expected {BOX_STOPPED}")
    host.probe_ok("ok", "5000")
    return (cpu_stopped - cpu_pending, (ns_stopped - ns_pending) / 1e9,
            (stopped.ms - pending.ms) / 1000, (box.ms - stopped.ms) / 1000)


def stop_figures(host, rounds):
    command = f"{host.windows_path('e2e_testservice.exe')} delay {STOP_DELAY_MS}".encode(CP).hex()
    host.probe_ok("create", STOP_SERVICE, "Benchmark stoppt nach 5 s".encode(CP).hex(), command)
    host.probe_ok("start", STOP_SERVICE, "wait-state", STOP_SERVICE, str(RUNNING), "10000")
    program = host.launch(PROGRAM)
    host.probe_ok("window", "15000")
    if Path(f"/proc/{program.pid}/comm").read_text().strip() != PROGRAM:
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
        measured = stop_round(host, program)
        for values, value in zip((cpu, cpu_precise, waits, delays), measured):
            values.append(value)
        host.probe_ok("start", STOP_SERVICE)
    # A quit request during the wait must leave the wait as idle; the program ends after the
    # command and its box.
    quit_cpu, quit_cpu_precise, _, _ = stop_round(host, program, quit=True)
    if program.wait_exit(DEADLINE) != 0:
        program.end()
        raise BenchError("dienste.exe did not end cleanly after the quit request")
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
        "quit_cpu_s": quit_cpu,
        "quit_cpu_sched_s": quit_cpu_precise,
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
        f"at most {max(delays) * 1000:.0f} ms\n"
        f"  one more stop with WM_QUIT posted during the wait: CPU {quit_cpu:.2f} s, from the "
        f"scheduler {quit_cpu_precise * 1000:.1f} ms; the program then ended with exit code 0",
        flush=True,
    )
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_prefix_arguments(parser)
    parser.add_argument("--runs", type=int, default=40, help="launches of each program per case (at least 10)")
    parser.add_argument("--stops", type=int, default=5, help="stops of the test service")
    args = parser.parse_args()
    if args.runs < 10:
        parser.error("--runs must be at least 10")

    def measure(host, figures):
        for polled in (False, True):
            key = "launch_default" + ("_polled" if polled else "")
            figures[key] = launch_figures(host, args.runs, "the prefix's services", polled)
        figures["stop_wait"] = stop_figures(host, args.stops)
        register_many(host)
        for polled in (False, True):
            key = "launch_many" + ("_polled" if polled else "")
            figures[key] = launch_figures(host, args.runs, f"{MANY} services more", polled)

    return run_in_prefix(args, {}, measure)


def add_prefix_arguments(parser):
    """The options that run_in_prefix reads: the build, another dienste.exe, where the
    figures and the Wine processes' output go."""
    parser.add_argument("--build", required=True, type=Path, help="the mingw build folder")
    parser.add_argument("--dienste", type=Path, help="the dienste.exe to measure instead of the one under --build")
    parser.add_argument("--json", type=Path, help="write the figures here as well")
    parser.add_argument("--log", type=Path, help="write what the Wine processes print here")


def run_in_prefix(args, more_programs, measure):
    """Sets up a prefix with the programs (the dienste.exe that --dienste names, if any, and
    `more_programs`, name -> path), lets `measure(host, figures)` fill the figures, prints the
    load average before and after and writes the figures to --json. Returns the exit code."""
    run = WineRun(args.log, "dienste-bench", tools=tools_for("wine"))
    figures = {"load_average_before": os.getloadavg()}
    print("load average before: " + ", ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    try:
        programs = find_programs(args.build.resolve(), PROGRAMS, {PROGRAM: args.dienste})
        programs.update(more_programs)
        figures["dienste_exe"] = str(programs[PROGRAM])
        run.set_up()
        measure(run.new_machine("bench", programs), figures)
    except (BenchError, HostError, subprocess.SubprocessError, OSError) as error:
        print(f"BENCHMARK COULD NOT RUN: {error}", file=sys.stderr, flush=True)
        return 1
    finally:
        run.tear_down()
    figures["load_average_after"] = os.getloadavg()
    print("load average after: " + ", ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    if args.json:
        args.json.write_text(json.dumps(figures, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
