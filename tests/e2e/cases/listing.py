"""The window as it comes up, the list of services in it, and the listing file."""

import os

from cases import case
from fixtures import BOX_UNWRITABLE, CP, RUNNING, SERVICE, STOP_PENDING, STOPPED, TITLE_PREFIX, listing_bytes, rows_against_manager
from probe_records import show
from session import UI_DEADLINE, CaseFailure, check
from small_drive import fill, small_c_drive

LISTING_PATH = "c:\\dienste.txt"
EARLIER = "eine frühere Liste\r\n".encode(CP)
FILE_ATTRIBUTE_READONLY = 0x1


def launch_and_compare(s):
    """Launches the program; its rows, checked against the manager's services read before
    the start and after the reading. Returns the rows and the later reading."""
    before, _ = s.services()
    s.launch()
    rows = s.cells()
    after, drivers = s.services()
    difference = rows_against_manager(rows, before, after)
    check(difference is None, f"the list is not the manager's Win32 services: {difference}")
    return rows, after, drivers


@case("start-up lists exactly the manager's Win32 services")
def startup_listing(s):
    rows, services, drivers = launch_and_compare(s)
    title = s.window.title
    check(title.startswith(TITLE_PREFIX), f"title {show(title)} does not start with {show(TITLE_PREFIX)}")
    check(len(title) > len(TITLE_PREFIX), "title has no hint after the version")
    check(not set(drivers) & {r[1] for r in rows}, "drivers are listed")
    # The fixtures must really be there, or the comparison above proves little.
    for want_state in (RUNNING, STOPPED, STOP_PENDING):
        check(any(sv.state == want_state for sv in services), f"no service in state {want_state} to compare")
    fast = next(r for r in rows if r[1] == b"e2e_fast")
    check(b"\xe4" in fast[0] and fast[2] == b"l\xe4uft", f"0xE4 not intact: {tuple(map(show, fast))}")


@case("window layout: frame, controls and columns")
def window_layout(s):
    s.launch()
    w = s.window
    check(w.outer[:2] == (192, 114), f"outer top-left at {w.outer[:2]}, expected (192, 114)")
    check(w.client[2:] == (580, 326), f"client area {w.client[2:]}, expected (580, 326)")
    style = w.style
    WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x80000, 0x40000, 0x20000, 0x10000
    WS_DLGFRAME = 0x400000
    check(style & WS_SYSMENU and style & WS_DLGFRAME, f"style {style:#x}: no system menu or dialog frame")
    check(not style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), f"style {style:#x}: sizable or min/max box")
    controls = [(c.cls.decode(CP), c.text, (c.x, c.y, c.width, c.height)) for c in s.controls()]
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
    ("Alt+S", lambda s: s.keys("Alt+S")),
    ("a click on the button", lambda s: s.click(*s.button("&Speichern in c:\\dienste.txt"))),
]

for trigger_name, trigger in SAVE_TRIGGERS:

    @case(f"save by {trigger_name} writes the listing byte-exact")
    def save_listing(s, trigger=trigger):
        # A longer old file must be replaced, not overwritten in place: the bytes alone cannot
        # tell, a file written in place and cut back holds them too. The file id can (the inode
        # under Wine): a rename puts another file under the name, a write in place keeps it.
        s.file.write_bytes(b"old contents\r\n" * 2000)
        earlier = s.file.stat()
        rows, _, _ = launch_and_compare(s)
        trigger(s)
        s.wait_file(listing_bytes(rows))
        now = s.file.stat()
        check((now.st_dev, now.st_ino) != (earlier.st_dev, earlier.st_ino),
              f"c:\\dienste.txt is still the file it was before the save (file id {now.st_ino}): "
              "written in place, not replaced")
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
    before = s.c_entries()
    s.keys("Alt+S")
    box = s.expect_box(BOX_UNWRITABLE)
    check(not box["main_enabled"], "main window not disabled while the box is open")
    s.press_ok()
    check(s.file.is_dir(), "the directory c:\\dienste.txt was removed by the program")
    check(not any(s.file.iterdir()), "something was written into the directory c:\\dienste.txt")
    s.expect_c_entries(before)
    s.file.rmdir()
    s.save_barrier()


def expect_refused_save(s, earlier, before):
    """Alt+S: the box; once it is closed, the earlier file byte for byte and C:\\ as before."""
    s.keys("Alt+S")
    try:
        s.expect_box(BOX_UNWRITABLE)
    except CaseFailure as failure:
        seen = s.file.read_bytes() if s.file.is_file() else None
        held = "no file" if seen is None else "the earlier file" if seen == earlier else \
            f"{len(seen)} other bytes, {show(seen[:40])}..."
        raise CaseFailure(f"{failure}; c:\\dienste.txt then held {held}") from failure
    s.press_ok()
    seen = s.file.read_bytes()
    check(seen == earlier, f"c:\\dienste.txt holds {len(seen)} bytes {show(seen[:60])}..., "
                           f"expected the earlier {show(earlier)}")
    s.expect_c_entries(before)


@case("c:\\dienste.txt held open by another program: reported, nothing changed")
def held_file(s):
    s.file.write_bytes(EARLIER)
    s.launch()
    before = s.c_entries()
    holder = s.hold_file(LISTING_PATH, 4 * UI_DEADLINE)
    try:
        expect_refused_save(s, EARLIER, before)
    finally:
        holder.end()
    s.save_barrier()


@case("a read-only c:\\dienste.txt is reported and stays as it was")
def read_only_file(s):
    s.file.write_bytes(EARLIER)
    attributes = s.set_attribute(LISTING_PATH, "readonly")
    s.machine.log(f"read-only attribute set: {attributes:#x}, the file's mode as the host sees it "
                  f"{oct(s.file.stat().st_mode)}")
    try:
        check(attributes & FILE_ATTRIBUTE_READONLY, f"attributes {attributes:#x} after setting read-only")
        s.launch()
        expect_refused_save(s, EARLIER, s.c_entries())
    finally:
        s.set_attribute(LISTING_PATH, "normal")
    s.save_barrier()


@case("a full drive C: keeps the earlier c:\\dienste.txt; with room again, the save writes the listing",
      changes_for_good=True)
def full_drive(s):
    earlier = b"frueher: 20 Bytes.\r\n"
    # A listing longer than the block that the earlier file gives up when it is emptied: a
    # program that writes over it in place runs out of room too.
    s.register_services("e2e_full", 20, "E2E fuellt die Liste", "now", 60)
    with small_c_drive(s.machine) as root:
        s.file.write_bytes(earlier)
        filler = fill(root)
        rows, _, _ = launch_and_compare(s)
        expected = listing_bytes(rows)
        # Less room than the listing needs, even with the earlier file's own block given up.
        stat = os.statvfs(root)
        room = stat.f_bavail * stat.f_frsize + stat.f_frsize
        check(len(expected) > room, f"the listing ({len(expected)} bytes) fits into the {room} bytes left")
        expect_refused_save(s, earlier, s.c_entries())
        filler.unlink()
        s.keys("Alt+S")
        s.wait_file(expected)
        s.expect_no_box()
        s.close()
