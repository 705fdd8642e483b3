"""What the end-to-end cases compare with: the test services registered on every machine, the
texts dienste.exe shows, and the bytes of its listing file. Every case starts with the
services in the states listed here: `restore` brings back whatever an earlier case changed.
"""

import itertools
from dataclasses import dataclass

from records import HostError

CP = "cp1252"

TITLE_PREFIX = "Dienste - Auflisten der Dienste V.1.0 ".encode(CP)

# Service states as the manager reports them; 0 is the probe's "cannot be queried".
MISSING, STOPPED, START_PENDING, STOP_PENDING, RUNNING = 0, 1, 2, 3, 4
STATUS_TEXT = {RUNNING: "läuft".encode(CP), STOPPED: "gestoppt".encode(CP)}
UNKNOWN_TEXT = "unbekannt".encode(CP)

BOX_STOPPED = ("Fehler", "Dienst gestoppt!")
BOX_CANNOT_STOP = ("Fehler", "Dienst kann nicht beendet werden!")
BOX_CANNOT_START = ("Fehler!", "Dienst kann nicht gestartet werden!")
BOX_TIMEOUT = ("Fehler", "Dienst wurde nicht innerhalb von 30 Sekunden beendet!")
BOX_UNWRITABLE = ("Fehler!", "Datei c:\\dienste.txt kann nicht geschrieben werden!")

# Deadline of a service's state change (seconds); bounds a hang, not a speed goal.
STATE_DEADLINE = 10.0
# How long the late service's process takes to connect, and the slow handler to take a stop.
LATE_CONNECT_MS = 7000
SLOW_HANDLER_MS = 7000
TEST_SERVICE_EXE = "e2e_testservice.exe"


def eighty_chars(text):
    assert len(text) <= 80
    return text + "." * (80 - len(text))


@dataclass(frozen=True)
class ServiceFixture:
    key: str
    display: str
    mode: str  # the registered command line's arguments (tests/e2e/testservice.cpp)
    state: int  # the state every case starts from


# Display names differ from key names; one has 0xE4, one is 80 characters, one has '%'
# (with conversions, so a name used as a format string shows). "e2e_pending" stays
# stop-pending: the listing shows a state that is neither running nor stopped.
SERVICES = [
    ServiceFixture("e2e_fast", "E2E Zähler stoppt sofort", "now", RUNNING),
    ServiceFixture(
        "e2e_slow",
        eighty_chars("E2E langsam: stoppt nach anderthalb Sekunden, ein Anzeigename mit 80 Zeichen"),
        "delay 1500",
        RUNNING,
    ),
    ServiceFixture("e2e_hang", "E2E stoppt nie: 100% %s %d %n", "hang", RUNNING),
    ServiceFixture("e2e_nostop", "E2E nimmt keinen Stopp an", "nostop", RUNNING),
    ServiceFixture("e2e_stopped", "E2E nie gestartet", "now", STOPPED),
    ServiceFixture("e2e_gone", "E2E wird nach dem Start gelöscht", "now", STOPPED),
    ServiceFixture("e2e_pending", "E2E haengt im Stoppen", "hang", STOP_PENDING),
    # The manager's own calls take their time: a start waits for the process to connect, a
    # stop for the handler to take the request.
    ServiceFixture("e2e_late", "E2E meldet sich spät beim Start", f"late {LATE_CONNECT_MS}", STOPPED),
    ServiceFixture("e2e_slowhandler", "E2E nimmt den Stopp langsam an", f"slowhandler {SLOW_HANDLER_MS}", RUNNING),
    ServiceFixture("e2e_stuck", "E2E nimmt den Stopp nie an", "stuckhandler", RUNNING),
    ServiceFixture("e2e_slowhang", "E2E nimmt den Stopp langsam an und stoppt nie",
                   f"slowhang {SLOW_HANDLER_MS}", RUNNING),
]
# Services whose stop is held until the harness releases them (release_event.h).
RELEASED_BY_HARNESS = ("hang", "stuckhandler", "slowhang")
SERVICE = {s.key: s for s in SERVICES}


def wait_for(key, state):
    return ["wait-state", key, str(state), str(int(STATE_DEADLINE * 1000))]


def service_command(machine, mode):
    """The registered command line of a test service: its program quoted, as a folder with
    spaces (a user's temporary folder on Windows) needs."""
    return f'"{machine.windows_path(TEST_SERVICE_EXE)}" {mode}'.encode(CP)


def steps_to_restore(machine, fixture, now):
    """Probe commands, in order, that bring the fixture from state `now` to its own state."""
    steps = []
    if now == MISSING:
        command = service_command(machine, fixture.mode)
        steps.append(["create", fixture.key, fixture.display.encode(CP).hex(), command.hex()])
        now = STOPPED
    if now == START_PENDING:
        steps.append(wait_for(fixture.key, RUNNING))
        now = RUNNING
    if now == STOP_PENDING and fixture.state != STOP_PENDING:
        if fixture.mode.split()[0] in RELEASED_BY_HARNESS:
            steps.append(["release", fixture.key])
        steps.append(wait_for(fixture.key, STOPPED))
        now = STOPPED
    if now == fixture.state:
        return steps
    if now == STOPPED:
        steps += [["start", fixture.key], wait_for(fixture.key, RUNNING)]
        now = RUNNING
    if now == RUNNING and fixture.state in (STOPPED, STOP_PENDING) and fixture.mode != "nostop":
        steps += [["stop", fixture.key], wait_for(fixture.key, fixture.state)]
    elif now != fixture.state:
        raise HostError(f"fixture {fixture.key} is in state {now} and cannot be brought to {fixture.state}")
    return steps


def restore(machine):
    """Registers the test services that are missing and brings every one into its state: a
    fresh machine gets them all, a used one gets back what a case changed."""
    states = machine.probe_ok(*(arg for s in SERVICES for arg in ("state", s.key)))
    now = {r.service: r.state for r in states.all("STATE")}
    # The services' steps interleaved, each service's in its order: they start and stop
    # side by side instead of one after another.
    per_service = [steps_to_restore(machine, s, now[s.key]) for s in SERVICES]
    args = [arg for round_ in itertools.zip_longest(*per_service) for step in round_ if step for arg in step]
    if args:
        machine.log("restoring the fixtures: " + " ".join(args))
        machine.probe_ok(*args, timeout=60)


def status_text(state):
    return STATUS_TEXT.get(state, UNKNOWN_TEXT)


def expected_rows(services):
    return [(s.display, s.key, status_text(s.state)) for s in services]


def rows_against_manager(rows, before, after):
    """The first difference between the list's rows (display, key, status) and the manager's
    Win32 services (SVC records) read before the program started and after its list was read;
    None when they agree. The list holds the services of one reading, in the manager's order.
    A service whose state was the same in both shows that state's word; one whose state
    changed in between (other programs start and stop services) may show either word, or
    that of a state in between."""
    keys = [r[1] for r in rows]
    readings = [[s.key for s in before], [s.key for s in after]]
    if keys not in readings:
        missing = [k for k in readings[1] if k not in keys]
        extra = [k for k in keys if k not in readings[1]]
        return f"{len(rows)} rows, the manager has {len(after)} services; missing {missing[:5]}, extra {extra[:5]}" \
            if missing or extra else "the rows are not in the manager's order"
    states_before = {s.key: s.state for s in before}
    states_after = {s.key: s.state for s in after}
    display_names = {s.key: s.display for s in (*before, *after)}
    for i, (display, key, status) in enumerate(rows):
        if display != display_names[key]:
            return f"row {i} ({key!r}): display name {display!r}, the manager says {display_names[key]!r}"
        was, now = states_before.get(key), states_after.get(key)
        words = {status_text(state) for state in (was, now) if state is not None}
        if was != now:
            words.add(UNKNOWN_TEXT)
        if status not in words:
            return f"row {i} ({key!r}): status {status!r}, expected one of {sorted(words)}"
    return None


def listing_bytes(rows):
    """The file dienste.exe writes: printf "%-75s%-40s%-10s" per row, CR LF, cp1252."""
    return b"".join(
        display.ljust(75) + key.ljust(40) + status.ljust(10) + b"\r\n" for display, key, status in rows
    )
