#!/usr/bin/env python3
"""Proves the screen readers x_cursor.py and menu_pixels.py against real Wine windows.

Usage: python3 tests/e2e/check_screen_readers.py [--fixture EXE] [--dienste EXE] [--keep]

--fixture: a built cursor_menu_fixture.exe (default: built here from
cursor_menu_fixture.cpp with x86_64-w64-mingw32-g++ into the run's temp folder).
--dienste: also read the popup menu of this dienste.exe (scripts/build.sh builds it).
--keep: leave the temp folder (prefix, fixture, grabbed menus as PPM) for a look.

Makes a throwaway prefix with scripts/wine-prefix.sh, an Xvfb display of its own and a
persistent wineserver for that prefix; ends all three at the end. Each case prints one
line (ok / FAIL, what was expected and seen); timings follow. Exits non-zero when a
case failed. The popup's rectangle is found on the X side here (the program's mapped
window with an empty name that is not its main window), as a probe would give it.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from menu_pixels import ENABLED, GREYED, HIGHLIGHT_CHROMA, SEPARATOR, MenuReader, save_ppm
from x_cursor import CursorReader

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]

FIXTURE_TITLE = "Cursor-Menue-Fixture"
DIENSTE_TITLE = "Dienste - "
DEADLINE = 10.0  # bounds a hang; never a speed goal
# The fixture opens its menu with M at this client point, and its busy key B holds the
# wait cursor this long.
MENU_CLIENT_POINT = (40, 40)
BUSY_SECONDS = 2.0

ALL_ENABLED = [ENABLED, ENABLED, SEPARATOR, ENABLED]
FIRST_TWO_GREYED = [GREYED, GREYED, SEPARATOR, ENABLED]


class Failure(Exception):
    pass


class Session:
    """One Xvfb, one prefix, one wineserver: all of them ours, and ended by close()."""

    def __init__(self, keep):
        self.keep = keep
        self.tmp = Path(tempfile.mkdtemp(prefix="screen-readers-"))
        self.log = open(self.tmp / "session.log", "w")
        self.processes = []
        self.env = None
        self.display = None
        self.xvfb = None

    def start(self, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", self.log)
        kwargs.setdefault("env", self.env)
        process = subprocess.Popen([str(a) for a in argv], **kwargs)
        self.processes.append(process)
        return process

    def run(self, argv, timeout=60, capture=False):
        result = subprocess.run([str(a) for a in argv], env=self.env, timeout=timeout,
                                stdin=subprocess.DEVNULL, text=True,
                                stdout=subprocess.PIPE if capture else self.log,
                                stderr=self.log)
        return result.stdout if capture else result.returncode

    def set_up(self):
        read_end, write_end = os.pipe()
        self.xvfb = self.start(["Xvfb", "-displayfd", write_end, "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp"], pass_fds=(write_end,))
        os.close(write_end)
        # Xvfb writes the number and the newline separately, and dies when the second write
        # finds the pipe closed: its number then goes to the next Xvfb started, another
        # run's. So read up to the newline, and check it still runs.
        number, deadline = b"", time.monotonic() + DEADLINE
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.endswith(b"\n") or self.xvfb.poll() is not None:
            raise Failure("Xvfb did not report its display")
        number = number.decode().strip()
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display, WINEPREFIX=str(self.tmp / "prefix"),
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LC_ALL="de_DE.UTF-8")
        self.env.pop("WINESERVER", None)
        if self.run(["bash", ROOT / "scripts" / "wine-prefix.sh"], timeout=300) != 0:
            raise Failure("scripts/wine-prefix.sh failed")
        self.start(["wineserver", "-f", "-p"])
        self.run(["wine", "cmd", "/c", "exit"])
        if self.xvfb.poll() is not None:
            raise Failure("our Xvfb ended during the set-up")

    def launch(self, exe, title):
        """Starts exe under Wine; its main window's X id once it is visible."""
        self.start(["wine", exe])
        # Polled, not --sync: xdotool's search quits on an X error from a window that
        # vanishes while it looks (Wine maps and unmaps helper windows at start).
        deadline = time.monotonic() + DEADLINE * 3
        while time.monotonic() < deadline:
            out = self.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title],
                           capture=True)
            if out.split():
                return out.split()[0]
            time.sleep(0.05)
        raise Failure(f"no window {title!r} appeared")

    def xdotool(self, *args):
        self.run(["xdotool", *args], timeout=DEADLINE)

    def geometry(self, window):
        """(x, y, width, height) of an X window on the root window."""
        values = {}
        out = self.run(["xdotool", "getwindowgeometry", "--shell", window], capture=True)
        for line in out.splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def window_name(self, window):
        return self.run(["xdotool", "getwindowname", window], capture=True).rstrip("\n")

    def wait_for_name(self, window, fragment):
        deadline = time.monotonic() + DEADLINE
        while fragment not in self.window_name(window):
            if time.monotonic() > deadline:
                raise Failure(f"window name never showed {fragment!r}")
            time.sleep(0.02)

    def popup_rect(self, main_window, point=None):
        """The program's open popup: a mapped X window without a name, other than the main
        window and the root window (at point, when given)."""
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            out = self.run(["xdotool", "search", "--onlyvisible", "--name", "^$"],
                           capture=True)
            for window in out.split():
                if window == main_window:
                    continue
                rect = self.geometry(window)
                if rect[:2] != (0, 0) and (point is None or rect[:2] == point):
                    return rect
            time.sleep(0.02)
        raise Failure("no popup menu window appeared")

    def popup_gone(self, rect):
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            out = self.run(["xdotool", "search", "--onlyvisible", "--name", "^$"],
                           capture=True)
            if all(self.geometry(w) != rect for w in out.split()):
                return
            time.sleep(0.02)
        raise Failure("the popup menu stayed open")

    def close(self):
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=DEADLINE * 3)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=DEADLINE)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()
        if self.keep:
            print(f"kept: {self.tmp}")
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)


class Report:
    def __init__(self):
        self.failed = 0
        self.timings = []

    def case(self, name, expected, seen):
        ok = expected == seen
        self.failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: expected {expected}, seen {seen}")

    def timing(self, name, seconds):
        self.timings.append((name, seconds))


def build_fixture(folder):
    exe = folder / "cursor_menu_fixture.exe"
    subprocess.run(["x86_64-w64-mingw32-g++", "-std=c++20", "-Wall", "-Wextra", "-Werror",
                    "-O2", "-static", "-mwindows", "-o", exe,
                    HERE / "cursor_menu_fixture.cpp"], check=True)
    return exe


def time_until(predicate, timeout=DEADLINE):
    """Seconds until predicate() held, polled every millisecond; None at the timeout."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if predicate():
            return time.monotonic() - start
        time.sleep(0.001)
    return None


def check_cursor(session, report, main_window):
    x, y, width, height = session.geometry(main_window)
    client_middle = (x + width // 2, y + height // 2)
    with CursorReader(session.display) as cursors:
        print(f"theme frames known: {cursors.frames}")
        session.xdotool("mousemove", *client_middle)

        # Key -> the cursor the fixture sets at once, the pointer standing still.
        for key, role in (("a", "arrow"), ("w", "wait"), ("a", "arrow"), ("w", "wait")):
            start = time.monotonic()
            session.xdotool("key", key)
            reached = time_until(lambda: cursors.current() == role)
            report.case(f"key {key}, pointer still: cursor", role,
                        cursors.current() if reached is None else role)
            if reached is not None:
                report.timing(f"key {key} to X cursor {role} (xdotool included)",
                              time.monotonic() - start)

        # The animated wait cursor: every frame shown over a second must be recognised.
        roles, serials, end = set(), set(), time.monotonic() + 1.0
        while time.monotonic() < end:
            image = cursors.snapshot()
            roles.add(cursors.role_of(image))
            serials.add(image.serial)
            time.sleep(0.005)
        report.case("wait cursor held for 1 s: roles of all frames seen", {"wait"}, roles)
        report.case("wait cursor is animated (more than 10 frames seen in 1 s)", True,
                    len(serials) > 10)

        # Where the pointer is decides which window's cursor X shows.
        for place, point, role in (
            ("bare root window", (5, 5), "other"),
            ("caption (DefWindowProc's arrow)", (x + width // 2, y + 8), "arrow"),
            ("client again, flag still wait", client_middle, "wait"),
        ):
            session.xdotool("mousemove", *point)
            time_until(lambda: cursors.current() == role, timeout=2)
            report.case(f"pointer over {place}: cursor", role, cursors.current())

        # A program busy in its own thread: SetCursor, no messages pumped, SetCursor back.
        session.xdotool("key", "a")
        time_until(lambda: cursors.current() == "arrow")
        start = time.monotonic()
        session.xdotool("key", "b")
        to_wait = time_until(lambda: cursors.current() == "wait")
        waited = time.monotonic()
        to_arrow = time_until(lambda: cursors.current() == "arrow")
        report.case("busy without messages: wait shown, then arrow again", (True, True),
                    (to_wait is not None, to_arrow is not None))
        if to_wait is not None and to_arrow is not None:
            report.timing("busy key to X wait cursor (xdotool included)", waited - start)
            report.timing(f"wait cursor shown while busy (program holds {BUSY_SECONDS} s)",
                          time.monotonic() - waited)

        start, reads = time.perf_counter(), 500
        for _ in range(reads):
            cursors.current()
        report.timing("one cursor read", (time.perf_counter() - start) / reads)


def read_popup(session, report, menus, name, rect, expected, evidence):
    """Reads the popup with the pointer off the menu and then over each item."""
    start = time.monotonic()
    seen = menus.wait_for_items(rect, timeout=DEADLINE)
    report.timing(f"{name}: popup found to items read", time.monotonic() - start)
    report.case(f"{name}, pointer off the menu", expected, seen)
    stem = name.replace(" ", "_").replace(",", "")
    save_ppm(evidence / f"{stem}.ppm", menus.grab(rect))
    bands = menus.bands(rect)
    for number, band in enumerate(bands, 1):
        if band.state == SEPARATOR:
            continue
        point = (rect[0] + rect[2] // 2, band.middle())
        session.xdotool("mousemove", *point)
        # The highlight follows the pointer: the case proves nothing unless it is up.
        lit = time_until(lambda: _lit_row(menus.grab(rect), point[1] - rect[1]), timeout=2)
        save_ppm(evidence / f"{stem}_item{number}.ppm", menus.grab(rect))
        report.case(f"{name}, pointer over item {number}: highlighted, items",
                    (True, expected), (lit is not None, menus.items(rect)))
    start, reads = time.perf_counter(), 20
    for _ in range(reads):
        menus.items(rect)
    report.timing("one menu read (grab + classify)", (time.perf_counter() - start) / reads)
    return bands


def _lit_row(pixels, row):
    return any(max(pixel) - min(pixel) >= HIGHLIGHT_CHROMA
               for pixel in (pixels.at(x, row) for x in range(pixels.width)))


def set_fixture_flag(session, main_window, key, on_text, off_text, on):
    if (on_text if on else off_text) not in session.window_name(main_window):
        session.xdotool("key", key)
        session.wait_for_name(main_window, on_text if on else off_text)


def check_fixture_menu(session, report, main_window, evidence):
    x, y, width, height = session.geometry(main_window)
    with MenuReader(session.display) as menus:
        for greyed, accelerators, expected in (
            (False, False, ALL_ENABLED),
            (True, False, FIRST_TWO_GREYED),
            (False, True, ALL_ENABLED),
            (True, True, FIRST_TWO_GREYED),
        ):
            set_fixture_flag(session, main_window, "g", ", grau,", ", aktiv,", greyed)
            set_fixture_flag(session, main_window, "u", "mit Kuerzeln", "ohne Kuerzel",
                             accelerators)
            session.xdotool("mousemove", 5, 5)
            session.xdotool("key", "m")
            rect = session.popup_rect(main_window)
            name = "fixture menu " + ("grau" if greyed else "aktiv") + (
                ", mit Kuerzeln" if accelerators else "")
            bands = read_popup(session, report, menus, name, rect, expected, evidence)
            # The bands lie where the items are: a click on the last one chooses it.
            session.xdotool("mousemove", rect[0] + rect[2] // 2, bands[-1].middle(),
                            "click", "1")
            time_until(lambda: "gewaehlt 3]" in session.window_name(main_window))
            chosen = session.window_name(main_window).rpartition("gewaehlt ")[2].rstrip("]")
            report.case(f"{name}: command chosen by a click on the last band", "3", chosen)
            session.popup_gone(rect)
            session.xdotool("mousemove", x + width // 2, y + height // 2)


def check_dienste_menu(session, report, exe, evidence):
    main_window = session.launch(exe, DIENSTE_TITLE)
    x, y, _, _ = session.geometry(main_window)
    # Into the list, below its header, clear of the popup's way to the screen's edge.
    point = (x + 120, y + 80)
    session.xdotool("mousemove", *point, "click", "1")
    rect = session.popup_rect(main_window, point)
    with MenuReader(session.display) as menus:
        read_popup(session, report, menus, "dienste menu", rect, ALL_ENABLED, evidence)
        session.xdotool("key", "Escape")
        session.popup_gone(rect)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fixture", type=Path)
    parser.add_argument("--dienste", type=Path)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    report = Report()
    session = Session(args.keep)
    try:
        fixture = args.fixture.resolve() if args.fixture else build_fixture(session.tmp)
        session.set_up()
        main_window = session.launch(fixture, FIXTURE_TITLE)
        check_cursor(session, report, main_window)
        check_fixture_menu(session, report, main_window, session.tmp)
        session.xdotool("key", "alt+F4")
        if args.dienste:
            check_dienste_menu(session, report, args.dienste.resolve(), session.tmp)
    except (Failure, subprocess.SubprocessError) as error:
        print(f"FAIL harness: {error}")
        report.failed += 1
    finally:
        session.close()
    for name, seconds in report.timings:
        print(f"time {name}: {seconds * 1000:.1f} ms")
    print("all ok" if not report.failed else f"{report.failed} failed")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
