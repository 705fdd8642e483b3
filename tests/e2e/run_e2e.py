#!/usr/bin/env python3
"""End-to-end tests: the real dienste.exe under Wine, driven as a person would.

Usage: python3 tests/e2e/run_e2e.py --build BUILD_DIR

BUILD_DIR holds dienste.exe, e2e_probe.exe and e2e_testservice.exe (in any subfolder).
The run makes a throwaway Wine prefix and an Xvfb display of its own, keeps one
persistent wineserver for the whole run, registers test services, and drives the window
with xdotool only. The probe (a program of ours in the same prefix) reads the window,
the list rows, message boxes and the service manager from outside.

Prints one line per case and then "N passed, M failed". Exits non-zero when a case
failed or could not run. A failing case leaves a screenshot and the probe's view in
BUILD_DIR/e2e-results/, beside the log e2e.log.
"""

import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

TITLE_PREFIX = "Dienste - Auflisten der Dienste V.1.0 ".encode("cp1252")
CP = "cp1252"

# Service states as the manager reports them.
STOPPED, START_PENDING, STOP_PENDING, RUNNING = 1, 2, 3, 4
STATUS_TEXT = {RUNNING: "läuft".encode(CP), STOPPED: "gestoppt".encode(CP)}
UNKNOWN_TEXT = "unbekannt".encode(CP)

# Menu items as reached with the Down key from a freshly opened popup.
MENU_START, MENU_STOP, MENU_CLOSE = 1, 2, 3

BOX_STOPPED = ("Fehler", "Dienst gestoppt!")
BOX_CANNOT_STOP = ("Fehler", "Dienst kann nicht beendet werden!")
BOX_CANNOT_START = ("Fehler!", "Dienst kann nicht gestartet werden!")
BOX_TIMEOUT = ("Fehler", "Dienst wurde nicht innerhalb von 30 Sekunden beendet!")
BOX_UNWRITABLE = ("Fehler!", "Datei c:\\dienste.txt kann nicht geschrieben werden!")

# Deadlines of polling (seconds). Generous: they bound a hang, they are not speed goals.
WINDOW_DEADLINE = 15.0
UI_DEADLINE = 5.0
FILE_DEADLINE = 10.0
STATE_DEADLINE = 10.0
EXIT_DEADLINE = 10.0
NEVER_STOPS_DEADLINE = 35.0
MANY_SERVICES_DEADLINE = 15.0
MANY_SERVICES_COUNT = 2000
# Wine's default, with a margin: a second click sooner on the same spot is a double click.
DOUBLE_CLICK_TIME = 1.0


def eighty_chars(text):
    assert len(text) <= 80
    return text + "." * (80 - len(text))


@dataclass(frozen=True)
class ServiceFixture:
    key: str
    display: str
    mode: str  # the registered command line's arguments
    running: bool  # started before the first case
    stop_request: bool = False  # stop requested at set-up (a "hang" service: stop-pending)


# Display names differ from key names; one has 0xE4, one is 80 characters, one has '%'
# (with conversions, so a name used as a format string shows).
SERVICES = [
    ServiceFixture("e2e_fast", "E2E Zähler stoppt sofort", "now", True),
    ServiceFixture(
        "e2e_slow",
        eighty_chars("E2E langsam: stoppt nach anderthalb Sekunden, ein Anzeigename mit 80 Zeichen"),
        "delay 1500",
        True,
    ),
    ServiceFixture("e2e_hang", "E2E stoppt nie: 100% %s %d %n", "hang", True),
    ServiceFixture("e2e_nostop", "E2E nimmt keinen Stopp an", "nostop", True),
    ServiceFixture("e2e_stopped", "E2E nie gestartet", "now", False),
    ServiceFixture("e2e_gone", "E2E wird nach dem Start gelöscht", "now", False),
    ServiceFixture("e2e_pending", "E2E haengt im Stoppen", "hang", True, stop_request=True),
]
SERVICE = {s.key: s for s in SERVICES}


class CaseFailure(Exception):
    """The program under test did not behave as expected."""


class HarnessError(Exception):
    """The run itself could not do what a case needs (tool missing, set-up failed)."""


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def show(data):
    """Bytes as readable text for messages: Windows-1252 with escapes for the rest."""
    return repr(data.decode(CP, errors="backslashreplace")) if isinstance(data, bytes) else repr(data)


def unhex(field):
    return b"" if field == "-" else bytes.fromhex(field)


@dataclass
class Row:
    index: int
    display: bytes
    key: bytes
    status: bytes
    left: int
    top: int
    right: int
    bottom: int


@dataclass
class Listing:
    rows: list
    selected: int
    client: tuple  # left, top, right, bottom of the list's client area (screen)
    rows_top: int  # bottom of the header: first pixel line of the rows
    vscroll: tuple  # (x, y of up arrow, y of down arrow) or None
    columns: list  # (text, width)
    style: int
    exstyle: int


@dataclass(frozen=True)
class Service:
    key: bytes
    display: bytes
    state: int
    type: int


def status_text(state):
    return STATUS_TEXT.get(state, UNKNOWN_TEXT)


def listing_bytes(rows):
    """The file dienste.exe writes: printf "%-75s%-40s%-10s" per row, CR LF, cp1252."""
    return b"".join(
        display.ljust(75) + key.ljust(40) + status.ljust(10) + b"\r\n" for display, key, status in rows
    )


# Fields that carry hex-encoded texts, per record tag, for the readable view.
HEX_FIELDS = {
    "TOPLEVEL": (3, 4),
    "WINDOW": (3,),
    "CONTROL": (1, 2),
    "COLUMN": (2,),
    "ROW": (2, 3, 4),
    "BOX": (3, 4),
    "SVC": (1, 2),
    "DRV": (1, 2),
}


def readable(records):
    lines = []
    for rec in records:
        fields = list(rec)
        for i in HEX_FIELDS.get(fields[0], ()):
            if i < len(fields):
                try:
                    fields[i] = show(unhex(fields[i]))
                except ValueError:
                    pass
        lines.append(" ".join(fields))
    return "\n".join(lines) + "\n"


class Run:
    """One prefix, one display, one persistent wineserver, and everything started in them."""

    def __init__(self, build_dir, results_dir):
        self.build_dir = build_dir
        self.dienste = None  # --dienste: the program to test instead of the build folder's
        self.results = results_dir
        self.log_file = open(results_dir / "e2e.log", "w", encoding="utf-8", errors="replace")
        self.tmp = Path(tempfile.mkdtemp(prefix="dienste-e2e-"))
        self.prefix = self.tmp / "prefix"
        self.children = []  # every process started, for the final clean-up
        self.xvfb = None
        self.wineserver = None
        self.display = None
        self.env = None
        self.exes = {}
        self.last_click = None

    # --- logging and processes ----------------------------------------------------

    def log(self, text):
        self.log_file.write(f"[{time.strftime('%H:%M:%S')}] {text}\n")
        self.log_file.flush()

    def start(self, argv, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", self.log_file)
        kwargs.setdefault("stderr", self.log_file)
        self.log("start: " + " ".join(map(str, argv)))
        proc = subprocess.Popen([str(a) for a in argv], **kwargs)
        self.children.append(proc)
        return proc

    def run(self, argv, timeout, env=None, capture=False):
        """Runs a command to its end; output to the log, or returned when capture is set."""
        proc = self.start(
            argv,
            env=env,
            stdout=subprocess.PIPE if capture else self.log_file,
            stderr=subprocess.PIPE if capture else self.log_file,
        )
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise HarnessError(f"{argv[0]} did not finish within {timeout} s: {argv}")
        finally:
            self.children.remove(proc)
        if err:
            self.log("stderr: " + err.decode("utf-8", errors="replace").rstrip())
        return proc.returncode, (out or b"")

    # --- set-up ---------------------------------------------------------------------

    def find_programs(self):
        for name in ("dienste.exe", "e2e_probe.exe", "e2e_testservice.exe"):
            found = sorted(
                (p for p in self.build_dir.rglob(name) if "e2e-results" not in p.parts),
                key=lambda p: len(p.parts),
            )
            if name == "dienste.exe" and self.dienste:
                found = [self.dienste] if self.dienste.is_file() else []
            if not found:
                raise HarnessError(f"{name} not found under {self.build_dir} or as --dienste")
            self.exes[name] = found[0]
            self.log(f"{name}: {found[0]}")

    @staticmethod
    def check_tools():
        missing = [t for t in ("wine", "wineserver", "wineboot", "Xvfb", "xdotool", "import") if not shutil.which(t)]
        if missing:
            raise HarnessError("missing tools: " + ", ".join(missing) + " (install wine wine64 xvfb xdotool imagemagick)")
        if not list(Path("/usr/share/wine/fonts").glob("*")):
            raise HarnessError("no fonts in /usr/share/wine/fonts (install fonts-wine)")

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = self.start(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
        )
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 10
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise HarnessError("Xvfb did not report its display within 10 s")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise HarnessError("Xvfb ended before reporting its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.log(f"Xvfb display {self.display}")

    def set_up(self):
        self.check_tools()
        self.find_programs()
        self.start_xvfb()
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=str(self.prefix),
            DISPLAY=self.display,
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
            # Code page 1252 and a German locale (Wine derives both from LC_ALL).
            LC_ALL="de_DE.UTF-8",
        )
        self.env.pop("WINESERVER", None)
        # The project's prefix set-up: wineboot, the fonts (Debian's Wine reads them only
        # from the prefix), and Managed=N (windows draw their frames, keys arrive without a
        # window manager).
        rc, _ = self.run([ROOT / "scripts" / "wine-prefix.sh"], timeout=180, env=self.env)
        if rc != 0:
            raise HarnessError(f"scripts/wine-prefix.sh failed with {rc}")
        # One server for the whole run: warm launches instead of cold ones.
        self.wineserver = self.start(["wineserver", "-f", "-p"], env=self.env)
        # The first wine process spawns the system processes, which inherit its stdout:
        # never a pipe here, or a reader of that pipe waits forever.
        rc, _ = self.run(["wine", "cmd", "/c", "exit"], timeout=60, env=self.env)
        if rc != 0:
            raise HarnessError(f"warm-up wine process failed with {rc}")
        self.install = self.prefix / "drive_c" / "e2e"
        self.install.mkdir()
        for name, path in self.exes.items():
            shutil.copy(path, self.install / name)
        self.register_services()

    def register_services(self):
        args = []
        for s in SERVICES:
            command = f"C:\\e2e\\e2e_testservice.exe {s.mode}".encode(CP)
            args += ["create", s.key, s.display.encode(CP).hex(), command.hex()]
        for s in SERVICES:
            if s.running:
                args += ["start", s.key]
        for s in SERVICES:
            if s.running:
                args += ["wait-state", s.key, str(RUNNING), str(int(STATE_DEADLINE * 1000))]
        for s in SERVICES:
            if s.stop_request:
                args += ["stop", s.key, "wait-state", s.key, str(STOP_PENDING), str(int(STATE_DEADLINE * 1000))]
        self.probe_ok(*args, timeout=60)

    # --- the probe ----------------------------------------------------------------------

    def probe(self, *args, timeout=30):
        """Runs the probe; returns its exit code and its records (lists of fields)."""
        for attempt in (1, 2):
            rc, out = self.run(
                ["wine", self.install / "e2e_probe.exe", *args], timeout=timeout, env=self.env, capture=True
            )
            text = out.decode("ascii", errors="replace").replace("\r\n", "\n")
            self.log(f"probe {' '.join(args)[:200]} -> {rc}\n" + text.rstrip())
            records = [line.split(" ") for line in text.split("\n") if line]
            # The probe explains every failure in a FAIL record; a silent non-zero exit is
            # the probe's process dying under Wine, not an answer: ask once more.
            if rc == 0 or any(r[0] == "FAIL" for r in records) or rc == 2:
                return rc, records
            self.log(f"PROBE DIED SILENTLY (exit {rc}), attempt {attempt}")
        raise HarnessError(f"probe {args[0]} died twice without an answer (exit {rc})")

    def probe_ok(self, *args, timeout=30, failure=CaseFailure):
        rc, records = self.probe(*args, timeout=timeout)
        if rc != 0:
            reason = " ".join(next((r for r in records if r[0] == "FAIL"), ["exit", str(rc)]))
            raise failure(f"probe {args[0]}: {reason}")
        return records

    def services(self):
        records = self.probe_ok("enum", failure=HarnessError)
        svc = [Service(unhex(r[1]), unhex(r[2]), int(r[3]), int(r[4])) for r in records if r[0] == "SVC"]
        drivers = [unhex(r[1]) for r in records if r[0] == "DRV"]
        return svc, drivers

    def state(self, key):
        records = self.probe_ok("state", key, failure=HarnessError)
        return int(records[0][2])

    # --- input (xdotool only) ------------------------------------------------------------

    def xdotool(self, *args):
        rc, _ = self.run(["xdotool", *map(str, args)], timeout=10, env=self.env)
        if rc != 0:
            raise HarnessError(f"xdotool {' '.join(map(str, args))} failed with {rc}")

    def click(self, x, y, button=1):
        # Two clicks on one spot within the double-click time are a double click, which
        # a person means otherwise: move the second a few pixels, as a hand would.
        last = self.last_click
        if last and last[2] == button and abs(last[0] - x) <= 4 and abs(last[1] - y) <= 4:
            if time.monotonic() - last[3] < DOUBLE_CLICK_TIME:
                x += 7
        self.xdotool("mousemove", x, y, "click", button)
        self.last_click = (x, y, button, time.monotonic())
        return x, y

    def keys(self, *names):
        self.xdotool("key", *names)

    # --- evidence --------------------------------------------------------------------

    def save_evidence(self, name):
        stem = re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-")
        shot = self.results / f"{stem}.png"
        self.run(["import", "-window", "root", "-crop", "800x600+0+0", shot], timeout=20, env=self.env)
        try:
            _, records = self.probe("view")
            (self.results / f"{stem}.probe.txt").write_text(readable(records), encoding="utf-8")
        except HarnessError as error:
            (self.results / f"{stem}.probe.txt").write_text(f"probe failed: {error}\n", encoding="utf-8")
        return shot

    # --- clean-up ---------------------------------------------------------------------

    def tear_down(self):
        # A second Ctrl-C must not leave processes behind.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        for proc in list(self.children):
            if proc in (self.xvfb, self.wineserver):
                continue
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            self.children.remove(proc)
        if self.env is not None and self.prefix.exists():
            try:
                subprocess.run(
                    ["wineserver", "-k"], env=self.env, timeout=20, stdout=self.log_file, stderr=self.log_file
                )
            except (subprocess.TimeoutExpired, OSError) as error:
                self.log(f"wineserver -k: {error}")
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
        for proc in (self.wineserver, self.xvfb):
            if proc is None:
                continue
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.log("clean-up done")
        self.log_file.close()


class App:
    """One dienste.exe process, started as a child so that its exit code is ours."""

    def __init__(self, run):
        self.run = run
        self.started = time.monotonic()
        self.proc = run.start(["wine", run.install / "dienste.exe"], env=run.env, cwd=run.install)
        self.window = None

    def wait_window(self, deadline=WINDOW_DEADLINE):
        records = self.run.probe_ok("window", str(int(deadline * 1000)), timeout=deadline + 20)
        rec = {r[0]: r[1:] for r in records}
        self.window = {
            "title": unhex(rec["WINDOW"][2]),
            "pid": int(rec["WINDOW"][1]),
            "outer": tuple(map(int, rec["OUTER"])),
            "client": tuple(map(int, rec["CLIENT"])),
            "style": int(rec["STYLE"][0], 16),
            "exstyle": int(rec["STYLE"][1], 16),
        }
        return self.window

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, deadline=EXIT_DEADLINE):
        try:
            return self.proc.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"dienste.exe still running {deadline:.0f} s after it was told to end")

    def close(self):
        """Ends the process whatever its state: the next case starts from nothing."""
        if self.alive():
            self.proc.kill()
        self.proc.wait()
        if self.proc in self.run.children:
            self.run.children.remove(self.proc)
        # The server removes a killed process's windows a moment later; the next case must
        # not find this window instead of its own.
        self.run.probe_ok("window-gone", str(int(UI_DEADLINE * 1000)), failure=HarnessError)


class Session:
    """What a case does to one running dienste.exe: person's input, probe's reading."""

    def __init__(self, run):
        self.run = run
        self.app = None

    def launch(self):
        self.app = App(self.run)
        self.app.wait_window()
        return self.app

    # --- reading ----------------------------------------------------------------------

    def listing(self):
        records = self.run.probe_ok("rows")
        rows, columns = [], []
        selected, client, rows_top, vscroll, style, exstyle = -1, None, None, None, 0, 0
        for r in records:
            if r[0] == "ROW":
                rows.append(Row(int(r[1]), unhex(r[2]), unhex(r[3]), unhex(r[4]), *map(int, r[5:9])))
            elif r[0] == "SEL":
                selected = int(r[1])
            elif r[0] == "LIST":
                client = tuple(map(int, r[1:5]))
            elif r[0] == "HEADER":
                rows_top = int(r[1])
            elif r[0] == "VSCROLL":
                vscroll = tuple(map(int, r[1:4]))
            elif r[0] == "COLUMN":
                columns.append((unhex(r[2]), int(r[3])))
            elif r[0] == "LISTSTYLE":
                style, exstyle = int(r[1], 16), int(r[2], 16)
        return Listing(rows, selected, client, rows_top, vscroll, columns, style, exstyle)

    def cells(self):
        return [(r.display, r.key, r.status) for r in self.listing().rows]

    def controls(self):
        records = self.run.probe_ok("controls")
        return [
            (unhex(r[1]).decode(CP), unhex(r[2]), tuple(map(int, r[3:7])), r[7] == "1")
            for r in records
            if r[0] == "CONTROL"
        ]

    def button(self, caption):
        """Screen centre of the button with this caption."""
        for cls, text, (x, y, w, h), _ in self.controls():
            if cls.lower() == "button" and text == caption.encode(CP):
                cx, cy = self.app.window["client"][:2]
                return cx + x + w // 2, cy + y + h // 2
        raise CaseFailure(f"no button {caption!r} in the window")

    def boxes(self):
        records = self.run.probe_ok("boxes")
        return [(unhex(r[3]).decode(CP), unhex(r[4]).decode(CP)) for r in records if r[0] == "BOX"]

    def menu_open(self):
        records = self.run.probe_ok("menus")
        return any(r == ["MENU", "1"] for r in records)

    # --- person's actions ------------------------------------------------------------

    def row_of(self, key):
        listing = self.listing()
        for row in listing.rows:
            if row.key == key.encode(CP):
                return listing, row
        raise CaseFailure(f"no row for service {key} in the list")

    def scroll_to(self, key):
        """Clicks the scroll bar's arrows until the row is wholly visible; returns it."""
        for _ in range(200):
            listing, row = self.row_of(key)
            if row.top >= listing.rows_top and row.bottom <= listing.client[3]:
                return row
            if listing.vscroll is None:
                raise CaseFailure(f"row {key} is outside the list and there is no scroll bar")
            x, up_y, down_y = listing.vscroll
            self.run.click(x, down_y if row.bottom > listing.client[3] else up_y)
        raise CaseFailure(f"row {key} did not scroll into view")

    def click_row(self, key, button=1):
        """Clicks the text of the row's first column (full-row select is off)."""
        row = self.scroll_to(key)
        point = self.run.click(row.left + 8, (row.top + row.bottom) // 2, button)
        return row, point

    def wait_menu_at(self, point):
        """Waits for the popup menu and checks that it opened at the mouse pointer."""
        records = self.run.probe_ok("menu", "open", str(int(UI_DEADLINE * 1000)), "menus")
        corners = [tuple(map(int, r[1:3])) for r in records if r[0] == "MENUWINDOW"]
        check(corners == [point], f"popup menu at {corners}, expected one at the pointer {point}")

    def open_menu_on(self, key):
        row, point = self.click_row(key)
        self.wait_menu_at(point)
        selected = self.listing().selected
        check(selected == row.index, f"a click on the text of row {row.index} ({key}) selected row {selected}")

    def choose(self, item):
        self.run.keys(*(["Down"] * item), "Return")
        self.run.probe_ok("menu", "closed", str(int(UI_DEADLINE * 1000)))

    def menu_command(self, key, item):
        self.open_menu_on(key)
        self.choose(item)

    # --- message boxes -------------------------------------------------------------

    def expect_box(self, expected, deadline=UI_DEADLINE, service=None):
        """Waits for a message box, checks caption and text; returns the record fields."""
        args = ["box-state", str(int(deadline * 1000)), service] if service else ["box", str(int(deadline * 1000))]
        rc, records = self.run.probe(*args, timeout=deadline + 20)
        if rc != 0:
            raise CaseFailure(f"no message box {expected!r} within {deadline:.0f} s")
        boxes = [r for r in records if r[0] == "BOX"]
        check(len(boxes) == 1, f"{len(boxes)} message boxes open, expected one")
        caption, text, buttons = unhex(boxes[0][3]), unhex(boxes[0][4]), int(boxes[0][5])
        check(
            (caption, text) == (expected[0].encode(CP), expected[1].encode(CP)),
            f"message box caption {show(caption)} text {show(text)}, expected {expected!r}",
        )
        check(buttons == 1, f"message box has {buttons} buttons, expected only OK")
        info = {r[0]: r[1:] for r in records}
        check(int(boxes[0][2]) == self.app.window["pid"], "the message box is not the program's")
        if info["MAIN"][0] == "1":
            check(boxes[0][6] == info["MAIN"][2], "the message box is not owned by the main window")
        return {
            "main_visible": info["MAIN"][0] == "1",
            "main_enabled": info["MAIN"][1] == "1",
            "state": int(info["STATE"][1]) if "STATE" in info else None,
        }

    def press_ok(self):
        self.run.probe_ok("ok", str(int(UI_DEADLINE * 1000)))

    def expect_no_box(self):
        boxes = self.boxes()
        check(not boxes, f"unexpected message box {boxes}")

    # --- the listing file -------------------------------------------------------------

    @property
    def file(self):
        return self.run.prefix / "drive_c" / "dienste.txt"

    def remove_file(self):
        if self.file.is_dir():
            self.file.rmdir()
        elif self.file.exists() or self.file.is_symlink():
            self.file.unlink()

    def wait_file(self, expected, deadline=FILE_DEADLINE):
        """Polls until the file holds exactly `expected`; fails with what it held."""
        end = time.monotonic() + deadline
        seen = None
        while time.monotonic() < end:
            try:
                seen = self.file.read_bytes()
            except (FileNotFoundError, IsADirectoryError):
                seen = None
            if seen == expected:
                return
            time.sleep(0.05)
        if seen is None:
            raise CaseFailure(f"c:\\dienste.txt not written within {deadline:.0f} s")
        raise CaseFailure("c:\\dienste.txt differs: " + first_difference(seen, expected))

    def save_barrier(self):
        """Alt+S and wait for the file: proves no box or menu holds the input, and the
        list is as on screen. Returns after the file matches the rows shown."""
        expected = listing_bytes(self.cells())
        self.remove_file()
        self.run.keys("alt+s")
        try:
            self.wait_file(expected)
        except CaseFailure as failure:
            boxes = self.boxes()
            raise CaseFailure(f"Alt+S: {failure}" + (f"; message box open: {boxes}" if boxes else ""))
        self.expect_no_box()

    def close(self):
        if self.app is not None:
            self.app.close()
            self.app = None


def first_difference(seen, expected):
    seen_lines, expected_lines = seen.split(b"\n"), expected.split(b"\n")
    for i, (a, b) in enumerate(zip(seen_lines, expected_lines)):
        if a != b:
            return f"line {i + 1} is {show(a)}, expected {show(b)}"
    return f"{len(seen_lines)} lines, expected {len(expected_lines)} ({len(seen)} bytes, expected {len(expected)})"


# ======================================================================================
# Cases
# ======================================================================================

CASES = []


def case(name):
    def register(func):
        CASES.append((name, func))
        return func

    return register


def ensure_state(s, key, state):
    """Puts a fixture service into `state` when an earlier case left it otherwise."""
    now = s.run.state(key)
    if now == state:
        return
    s.run.log(f"fixture {key} is in state {now}, setting {state}")
    if state == RUNNING and now == STOPPED:
        s.run.probe_ok("start", key, failure=HarnessError)
    elif state == STOPPED and now == RUNNING and SERVICE[key].mode != "hang":
        s.run.probe_ok("stop", key, failure=HarnessError)
    else:
        raise HarnessError(f"fixture {key} is in state {now} and cannot be brought to {state}")
    s.run.probe_ok("wait-state", key, str(state), str(int(STATE_DEADLINE * 1000)), failure=HarnessError)


def expected_rows(services):
    return [(s.display, s.key, status_text(s.state)) for s in services]


@case("start-up lists exactly the manager's Win32 services")
def startup_listing(s):
    s.launch()
    title = s.app.window["title"]
    check(title.startswith(TITLE_PREFIX), f"title {show(title)} does not start with {show(TITLE_PREFIX)}")
    check(len(title) > len(TITLE_PREFIX), "title has no hint after the version")
    services, drivers = s.run.services()
    rows = s.cells()
    expected = expected_rows(services)
    if rows != expected:
        keys = [r[1] for r in rows]
        missing = [show(e[1]) for e in expected if e[1] not in keys]
        for i, (got, want) in enumerate(zip(rows, expected)):
            check(got == want, f"row {i}: {tuple(map(show, got))}, expected {tuple(map(show, want))}; missing {missing}")
        check(False, f"{len(rows)} rows, expected {len(expected)}; missing {missing}")
    check(not set(drivers) & {r[1] for r in rows}, "drivers are listed")
    # The fixtures must really be there, or the comparison above proves little.
    for want_state in (RUNNING, STOPPED, STOP_PENDING):
        check(any(sv.state == want_state for sv in services), f"no service in state {want_state} to compare")
    fast = next(r for r in rows if r[1] == b"e2e_fast")
    check(b"\xe4" in fast[0] and fast[2] == b"l\xe4uft", f"0xE4 not intact: {tuple(map(show, fast))}")


@case("window layout: frame, controls and columns")
def window_layout(s):
    s.launch()
    w = s.app.window
    check(w["outer"][:2] == (192, 114), f"outer top-left at {w['outer'][:2]}, expected (192, 114)")
    check(w["client"][2:] == (580, 326), f"client area {w['client'][2:]}, expected (580, 326)")
    style = w["style"]
    WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x80000, 0x40000, 0x20000, 0x10000
    WS_DLGFRAME = 0x400000
    check(style & WS_SYSMENU and style & WS_DLGFRAME, f"style {style:#x}: no system menu or dialog frame")
    check(not style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), f"style {style:#x}: sizable or min/max box")
    controls = s.controls()
    expected = [
        ("SysListView32", None, (16, 16, 545, 265)),
        ("Button", "&Speichern in c:\\dienste.txt", (16, 288, 201, 25)),
        ("Button", "&Ende", (440, 288, 121, 25)),
    ]
    for cls, text, rect in expected:
        found = [c for c in controls if c[0].lower() == cls.lower() and (text is None or c[1] == text.encode(CP))]
        check(found, f"no {cls} {text or ''} in the window: {controls}")
        check(found[0][2] == rect, f"{cls} {text or ''} at {found[0][2]}, expected {rect}")
    listing = s.listing()
    LVS_TYPEMASK, LVS_REPORT, LVS_EX_FULLROWSELECT = 0x3, 0x1, 0x20
    check(listing.style & LVS_TYPEMASK == LVS_REPORT, f"list style {listing.style:#x}: not a report view")
    check(not listing.exstyle & LVS_EX_FULLROWSELECT, "the list selects full rows")
    columns = [(t.decode(CP), w) for t, w in listing.columns]
    check(columns == [("Dienst", 300), ("intern", 163), ("Status", 60)], f"columns {columns}")


SAVE_TRIGGERS = [
    ("Alt+S", lambda s: s.run.keys("alt+s")),
    ("a click on the button", lambda s: s.run.click(*s.button("&Speichern in c:\\dienste.txt"))),
]

for trigger_name, trigger in SAVE_TRIGGERS:

    @case(f"save by {trigger_name} writes the listing byte-exact")
    def save_listing(s, trigger=trigger):
        # A longer old file must be replaced, not overwritten in place.
        s.file.write_bytes(b"old contents\r\n" * 2000)
        s.launch()
        services, _ = s.run.services()
        expected = listing_bytes(expected_rows(services))
        trigger(s)
        s.wait_file(expected)
        # What the byte comparison implies, spelled out: fixed columns, CR LF, 0xE4.
        lines = {line[75:].split(b" ")[0]: line for line in s.file.read_bytes().split(b"\n")}
        fast = lines.get(b"e2e_fast", b"")
        check(len(fast) + 1 == 127 and fast.endswith(b"\r") and b"\xe4" in fast, f"line {show(fast)}")
        slow = next((l for l in lines.values() if l.startswith(SERVICE["e2e_slow"].display.encode(CP))), b"")
        check(len(slow) + 1 == 132 and slow[80:88] == b"e2e_slow", f"80-character line {show(slow)}")
        s.expect_no_box()


@case("unwritable c:\\dienste.txt is reported, the next save writes it")
def unwritable_file(s):
    s.remove_file()
    s.file.mkdir()
    s.launch()
    s.run.keys("alt+s")
    box = s.expect_box(BOX_UNWRITABLE)
    check(not box["main_enabled"], "main window not disabled while the box is open")
    s.press_ok()
    check(s.file.is_dir(), "the directory c:\\dienste.txt was removed by the program")
    s.file.rmdir()
    s.save_barrier()


# Stop through the popup menu, then start again: the box must come once the service has
# really stopped, and the list is not refreshed.
STOP_THEN_START = [
    ("e2e_fast", "stops at once"),
    ("e2e_slow", "stops after 1.5 s"),
]

for key, what in STOP_THEN_START:

    @case(f"stop and start a running service that {what}")
    def stop_then_start(s, key=key):
        ensure_state(s, key, RUNNING)
        s.launch()
        before = s.cells()
        s.menu_command(key, MENU_STOP)
        box = s.expect_box(BOX_STOPPED, deadline=STATE_DEADLINE, service=key)
        check(box["state"] == STOPPED, f"box shown while {key} was in state {box['state']}, not stopped")
        s.press_ok()
        check(s.cells() == before, "the list changed after the stop")
        _, row = s.row_of(key)
        check(row.status == STATUS_TEXT[RUNNING], f"row of {key} says {show(row.status)}, expected still läuft")
        s.menu_command(key, MENU_START)
        s.run.probe_ok("wait-state", key, str(RUNNING), str(int(STATE_DEADLINE * 1000)))
        s.save_barrier()


# Requests the manager refuses: a box, and the service's state unchanged.
REFUSED = [
    ("stop of a service that does not accept stop", "e2e_nostop", MENU_STOP, BOX_CANNOT_STOP, RUNNING),
    ("stop of an already stopped service", "e2e_stopped", MENU_STOP, BOX_CANNOT_STOP, STOPPED),
    ("start of a running service", "e2e_nostop", MENU_START, BOX_CANNOT_START, RUNNING),
]

for name, key, item, expected_box, state in REFUSED:

    @case(f"{name} is reported")
    def refused(s, key=key, item=item, expected_box=expected_box, state=state):
        ensure_state(s, key, state)
        s.launch()
        s.menu_command(key, item)
        box = s.expect_box(expected_box, service=key)
        check(not box["main_enabled"], "main window not disabled while the box is open")
        check(box["state"] == state, f"{key} in state {box['state']}, expected {state}")
        s.press_ok()
        check(s.run.state(key) == state, f"{key} changed state")
        s.save_barrier()


@case("start and stop of a service deleted after start-up report it")
def deleted_service(s):
    s.launch()
    s.run.probe_ok("delete", "e2e_gone", failure=HarnessError)
    for item, expected_box in ((MENU_START, BOX_CANNOT_START), (MENU_STOP, BOX_CANNOT_STOP)):
        s.menu_command("e2e_gone", item)
        s.expect_box(expected_box)
        s.press_ok()
    s.save_barrier()


@case("a right click opens no menu")
def right_click(s):
    s.launch()
    # The list selects on a right click; Down then moves the selection one row on. A menu
    # opened by the right click would take the Down key, so the selection would stay.
    row, _ = s.click_row("e2e_nostop", button=3)
    s.run.probe_ok("wait-sel", str(row.index), str(int(UI_DEADLINE * 1000)))
    s.run.keys("Down")
    rc, records = s.run.probe("wait-sel", str(row.index + 1), str(int(UI_DEADLINE * 1000)))
    check(rc == 0, "Down after the right click did not reach the list (a menu took it?)")
    check(not s.menu_open(), "a popup menu is open after the right click")
    s.save_barrier()


@case('"Schliessen" changes nothing')
def close_item(s):
    s.launch()
    before = s.cells()
    ensure_state(s, "e2e_fast", RUNNING)
    states = {k: s.run.state(k) for k in ("e2e_fast", "e2e_nostop")}
    s.menu_command("e2e_fast", MENU_CLOSE)
    s.save_barrier()
    check(s.cells() == before, "the list changed")
    check({k: s.run.state(k) for k in states} == states, "a service changed state")
    check(s.app.alive(), "the program ended")


EXITS = [
    ("Alt+E", lambda s: s.run.keys("alt+e")),
    ("Alt+F4", lambda s: s.run.keys("alt+F4")),
    ("the close box", lambda s: s.run.click(*close_box(s))),
]


def close_box(s):
    records = s.run.probe_ok("closebox")
    return int(records[0][1]), int(records[0][2])


for exit_name, action in EXITS:

    @case(f"{exit_name} ends the program with exit code 0")
    def ends(s, action=action):
        s.launch()
        action(s)
        code = s.app.wait_exit()
        check(code == 0, f"exit code {code}")
        s.run.probe_ok("window-gone", str(int(UI_DEADLINE * 1000)))


@case("with no row selected, start and stop do nothing")
def no_selection(s):
    s.launch()
    listing = s.listing()
    last = listing.rows[-1]
    row_height = last.bottom - last.top
    if last.bottom + row_height > listing.client[3] or listing.vscroll is not None:
        # Make room below the last row: delete stopped services of Wine's own set
        # (the listing cases ran before), then start afresh.
        s.close()
        services, _ = s.run.services()
        capacity = (listing.client[3] - listing.rows_top) // row_height - 1
        surplus = len(services) - capacity
        spare = [sv.key.decode(CP) for sv in services if sv.state == STOPPED and not sv.key.startswith(b"e2e_")]
        if surplus > len(spare):
            raise HarnessError(f"cannot make room below the last row: {surplus} rows too many")
        for key in spare[: max(surplus, 0)]:
            s.run.probe_ok("delete", key, failure=HarnessError)
        s.launch()
        listing = s.listing()
        last = listing.rows[-1]
    check(last.bottom + row_height <= listing.client[3], "no room below the last row")
    for key, item, state in (("e2e_fast", MENU_STOP, RUNNING), ("e2e_stopped", MENU_START, STOPPED)):
        ensure_state(s, key, state)
        # Select the row first, so that a stale selection would show.
        s.open_menu_on(key)
        s.run.keys("Escape")
        s.run.probe_ok("menu", "closed", str(int(UI_DEADLINE * 1000)))
        s.wait_menu_at(s.run.click(last.left + 8, (last.bottom + listing.client[3]) // 2))
        check(s.listing().selected == -1, "a click below the last row left a row selected")
        s.choose(item)
        s.save_barrier()
        check(s.run.state(key) == state, f"{key} changed state with no row selected")


@case("a service that never stops: bounded wait, then the program still works")
def never_stops(s):
    key = "e2e_hang"
    ensure_state(s, key, RUNNING)
    s.launch()
    s.open_menu_on(key)
    started = time.monotonic()
    s.choose(MENU_STOP)
    # The window keeps answering while it waits (it repaints).
    s.run.probe_ok("wait-state", key, str(STOP_PENDING), str(int(STATE_DEADLINE * 1000)))
    s.run.probe_ok("responsive", "3000")
    box = s.expect_box(BOX_TIMEOUT, deadline=NEVER_STOPS_DEADLINE - (time.monotonic() - started), service=key)
    waited = time.monotonic() - started
    check(box["state"] == STOP_PENDING, f"{key} in state {box['state']} at the box, expected stop-pending")
    check(waited >= 25, f"the box came after {waited:.1f} s, before the 30 s were up")
    s.press_ok()
    s.save_barrier()


# Wine's manager breaks the enumeration contract with many services; how depends on the
# names' length (measured with one buffer of 0x24000 bytes): short names give 122 with a
# count but nothing in the buffer, long ones 234 with the resume handle never advanced,
# the trap for a loop that trusts the manager. The same 2,000 services serve both.
MANY_SERVICES = [
    ("short names", "e2e_many", 122),
    ("long names", "e2e_many Anzeigename eines von zweitausend Testdiensten, Nummer", 234),
]

for names, display, wine_error in MANY_SERVICES:

    @case(f"{MANY_SERVICES_COUNT} services with {names}: the error box, then a working window")
    def many_services(s, display=display, wine_error=wine_error):
        command = "C:\\e2e\\e2e_testservice.exe now".encode(CP).hex()
        s.run.probe_ok(
            "many", "e2e_many", str(MANY_SERVICES_COUNT), display.encode(CP).hex(), command,
            timeout=120, failure=HarnessError,
        )
        # Without the misbehaviour this case would prove nothing.
        raw = s.run.probe_ok("enum-raw", str(0x24000), failure=HarnessError)[0]
        if raw[1] != "0" or int(raw[2]) != wine_error:
            raise HarnessError(f"the manager did not fail with {wine_error} as measured: {' '.join(raw)}")
        app = App(s.run)
        s.app = app
        remaining = MANY_SERVICES_DEADLINE - (time.monotonic() - app.started)
        rc, records = s.run.probe("box", str(int(remaining * 1000)), timeout=remaining + 20)
        check(rc == 0, f"no message box within {MANY_SERVICES_DEADLINE:.0f} s of the launch (running: {app.alive()})")
        box = next(r for r in records if r[0] == "BOX")
        caption, text = unhex(box[3]), unhex(box[4])
        check(caption == b"Fehler!", f"caption {show(caption)}")
        check(re.fullmatch(rb"[1-9][0-9]*", text) is not None, f"text {show(text)} is not an error number")
        check(next(r for r in records if r[0] == "MAIN")[1] == "0", "main window visible before the error box")
        s.press_ok()
        app.wait_window()
        s.save_barrier()
        s.run.keys("alt+e")
        code = app.wait_exit()
        check(code == 0, f"exit code {code}")


# ======================================================================================


def run_cases(run, selected, tally):
    for name, func in selected:
        session = Session(run)
        started = time.monotonic()
        run.log(f"=== case: {name}")
        error = None
        try:
            func(session)
        except CaseFailure as failure:
            error = f"FAIL {name}: {failure}"
        except (HarnessError, subprocess.SubprocessError, OSError) as failure:
            error = f"FAIL {name}: could not run: {failure}"
        if error:
            try:
                shot = run.save_evidence(name)
                error += f" [evidence: {shot} and .probe.txt]"
            except (HarnessError, subprocess.SubprocessError, OSError) as failure:
                error += f" [no evidence: {failure}]"
        try:
            session.close()
        except (HarnessError, subprocess.SubprocessError, OSError) as failure:
            error = (error or f"FAIL {name}:") + f" [could not end the program: {failure}]"
        tally["failed" if error else "passed"] += 1
        line = error or f"PASS {name}"
        line += f" ({time.monotonic() - started:.1f} s)"
        run.log(line)
        print(line, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path, help="build folder with dienste.exe and the e2e helpers")
    parser.add_argument("--case", action="append", default=[], help="run only cases whose name contains this (repeatable)")
    parser.add_argument("--dienste", type=Path, help="the dienste.exe to test instead of the one found under --build")
    args = parser.parse_args()

    build = args.build.resolve()
    if not build.is_dir():
        print(f"build folder {build} does not exist: no case can run")
        print(f"0 passed, {len(CASES)} failed")
        return 2
    results = build / "e2e-results"
    shutil.rmtree(results, ignore_errors=True)
    results.mkdir(parents=True)

    selected = [(n, f) for n, f in CASES if not args.case or any(c in n for c in args.case)]
    if args.case:
        print(f"--case given: running {len(selected)} of {len(CASES)} cases; the others are NOT run")

    # Ctrl-C and termination go through the same clean-up as a normal end.
    def interrupted(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    # Also SIGINT: a shell starts background jobs with it ignored.
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)

    run = Run(build, results)
    run.dienste = args.dienste.resolve() if args.dienste else None
    print(f"e2e log and evidence of failing cases: {results}", flush=True)
    started = time.monotonic()
    tally = {"passed": 0, "failed": 0}
    try:
        try:
            run.set_up()
        except (HarnessError, subprocess.SubprocessError, OSError) as error:
            print(f"SET-UP FAILED: {error}", flush=True)
            run.log(f"set-up failed: {error}")
            for name, _ in selected:
                print(f"FAIL {name}: could not run (set-up failed)")
            tally["failed"] = len(selected)
        else:
            print(f"set-up done in {time.monotonic() - started:.1f} s (prefix {run.prefix}, display {run.display})")
            run_cases(run, selected, tally)
    except KeyboardInterrupt:
        not_run = len(selected) - tally["passed"] - tally["failed"]
        print(f"interrupted: {not_run} cases not run, counted as failed", flush=True)
        tally["failed"] += max(not_run, 1)
    finally:
        run.tear_down()
    print(f"total {time.monotonic() - started:.1f} s")
    print(f"{tally['passed']} passed, {tally['failed']} failed", flush=True)
    return 1 if tally["failed"] or tally["passed"] != len(selected) else 0


if __name__ == "__main__":
    sys.exit(main())
