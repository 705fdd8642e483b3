"""What the harness decides without a screen: what the Win32 reader makes of a cursor's
handle and of a menu's item information, which person the runner picks for a host on a
machine and which case it skips where (by name, or while it runs: where a small drive C:
cannot be made), the key names every input takes, whether a list agrees with the service
manager, and the one line of removing the test services.
Run: python3 -m unittest discover -s tests/e2e -p 'test_*.py'"""

import re
import unittest
from pathlib import Path
from unittest import mock

from fixtures import RUNNING, START_PENDING, STOPPED, rows_against_manager
from inputs import XDOTOOL_KEYS, SendInput, XInput
from person import HOSTS, choose_person, tools_for
from probe_records import Records
from cases import Case
from records import KEYS, CaseSkipped, HostError, MenuBand, check_keys
from run_e2e import Cases, removal_report
from screen_readers import (CursorAndMenusFrom, Win32Reader, XServerReader, cursor_role, cursor_seen, x_cursor_seen,
                            highlighted_item, menu_bands_of, menu_item_state)
from skips import Skip, skip_reason, unknown_skips
from small_drive import why_not
from x_cursor import CursorImage

INPUT_COMMANDS = Path(__file__).with_name("input_commands.cpp")

SHARED = "SYSCURSOR arrow 0000000000010003\nSYSCURSOR wait 0000000000010009\nSYSCURSOR progress 000000000001000b\n"


class CursorRole(unittest.TestCase):
    def role(self, cursor):
        return cursor_role(Records.parse(f"CURSOR {cursor}\n" + SHARED))

    def test_a_shared_cursor_is_known_by_its_handle(self):
        cases = [
            ("0000000000010009 10 20 1", "wait"),
            ("0000000000010003 10 20 1", "arrow"),
            ("000000000001000B 10 20 1", "progress"),  # case of the hex digits does not matter
            ("10009 10 20 1", "wait"),  # nor leading zeros
        ]
        for cursor, role in cases:
            with self.subTest(cursor=cursor):
                self.assertEqual(self.role(cursor), role)

    def test_anything_else_is_other(self):
        cases = [
            ("0000000000020011 10 20 1", "a program's own cursor"),
            ("0000000000000000 10 20 0", "no cursor"),
            ("0000000000010009 10 20 0", "the wait cursor, hidden"),
            ("0000000000010009 10 20 2", "the wait cursor, suppressed (no pointer device draws it)"),
        ]
        for cursor, why in cases:
            with self.subTest(why):
                self.assertEqual(self.role(cursor), "other")

    def test_the_reading_names_its_flags(self):
        cases = [
            ("0000000000010009 10 20 1", "0x1 (showing)"),
            ("0000000000010009 10 20 2", "0x2 (suppressed)"),
            ("0000000000010009 10 20 0", "0x0 (hidden)"),
        ]
        for cursor, flags in cases:
            with self.subTest(flags=flags):
                seen = cursor_seen(Records.parse(f"CURSOR {cursor}\n"))
                self.assertIn(f"flags {flags}", seen)
                self.assertIn("at 10,20", seen)

    def test_the_x_servers_cursor_is_named_with_its_size_and_place(self):
        cases = [
            ("left_ptr", "X server cursor 'left_ptr', 24x24, hot spot 3,4, pointer at 10,20"),
            ("", "X server cursor without a name (a frame of an animated cursor, or the program's own), "
                 "24x24, hot spot 3,4, pointer at 10,20"),
        ]
        for name, words in cases:
            with self.subTest(name=name):
                image = CursorImage(name=name, width=24, height=24, xhot=3, yhot=4, serial=7, pointer=(10, 20),
                                    pixels=b"")
                self.assertEqual(x_cursor_seen(image), words)


def menu(*items):
    return Records.parse("".join(f"MENUITEM {i} {t:x} {s:x} 100 {110 + 20 * i} 300 {130 + 20 * i} -\n"
                                 for i, (t, s) in enumerate(items)))


class MenuItems(unittest.TestCase):
    def test_states_from_type_and_state_flags(self):
        cases = [
            (0x0, 0x0, "enabled"),
            (0x0, 0x8, "enabled"),  # checked
            (0x0, 0x80, "enabled"),  # hilited: the item under the pointer
            (0x0, 0x3, "greyed"),  # MFS_GRAYED
            (0x0, 0x2, "greyed"),  # MF_DISABLED alone
            (0x0, 0x1, "greyed"),  # MF_GRAYED alone
            (0x800, 0x0, "separator"),
            (0x800, 0x3, "separator"),
        ]
        for item_type, item_state, state in cases:
            with self.subTest(type=item_type, state=item_state):
                self.assertEqual(menu_item_state(item_type, item_state), state)

    def test_bands_in_item_order_with_their_screen_rows(self):
        records = Records(reversed(menu((0, 3), (0, 0), (0x800, 0), (0, 0x80))))
        self.assertEqual(
            menu_bands_of(records),
            [MenuBand("greyed", 110, 129), MenuBand("enabled", 130, 149), MenuBand("separator", 150, 169),
             MenuBand("enabled", 170, 189)],
        )

    def test_a_menu_without_items_is_an_error(self):
        with self.assertRaises(HostError):
            menu_bands_of(Records())

    def test_the_highlighted_item_by_its_text(self):
        def items(*states):
            texts = ("Dienst starten", "Dienst stoppen", "", "Schliessen")
            types = (0, 0, 0x800, 0)
            return Records.parse("".join(
                f"MENUITEM {i} {t:x} {s:x} 100 {110 + 20 * i} 300 {130 + 20 * i} {text.encode().hex() or '-'}\n"
                for i, (t, s, text) in enumerate(zip(types, states, texts))))

        cases = [
            ((0, 0x80, 0, 0), b"Dienst stoppen"),
            ((0x83, 0, 0, 0), b"Dienst starten"),  # a greyed item is highlighted all the same
            ((0, 0, 0, 0x80), b"Schliessen"),
            ((0, 0, 0, 0), b""),  # none
            ((0, 0, 0x80, 0), b""),  # a separator is never the item chosen
        ]
        for states, text in cases:
            with self.subTest(states=states):
                self.assertEqual(highlighted_item(items(*states)), text)


class FakeMachine:
    """What the runner's choice looks at: the platform; and a probe that answers PLATFORM."""

    def __init__(self, platform):
        self.platform = platform
        self.display = ":99"
        self.logged = []

    def probe_ok(self, *args, **kwargs):
        assert args == ("platform",), args
        return Records.parse(f"PLATFORM {self.platform} 1.0\n")

    def log(self, text):
        self.logged.append(text)


class RunnerPicksThePerson(unittest.TestCase):
    def test_input_and_reader_by_host_and_machine(self):
        cases = [
            ("wine", "wine", XInput, XServerReader, None),
            ("windows", "wine", SendInput, CursorAndMenusFrom, (XServerReader, Win32Reader)),
            ("windows", "windows", SendInput, Win32Reader, None),
        ]
        for host, platform, input_class, reader_class, parts in cases:
            with self.subTest(host=host, machine=platform):
                person = choose_person(host, FakeMachine(platform))
                self.assertIs(type(person.input), input_class)
                self.assertIs(type(person.reader), reader_class)
                if parts:
                    # Under Wine the cursor and menus come from the X server, pictures by BitBlt.
                    self.assertEqual((type(person.reader.cursor_and_menus), type(person.reader.pictures)), parts)

    def test_the_windows_host_needs_no_x_tool(self):
        self.assertEqual(tools_for("windows"), ())
        self.assertEqual(set(tools_for("wine")), {"xdotool", "import"})
        self.assertEqual(HOSTS, ("wine", "windows"))


class Skips(unittest.TestCase):
    TABLE = (Skip("a case", "because of the machine", machine="windows"),
             Skip("an input's case", "because of the input", input="x11"),
             Skip("both", "because of both", machine="wine", input="sendinput"))

    def test_skipped_only_where_its_cause_is(self):
        cases = [
            ("a case", "windows", "sendinput", "because of the machine"),
            ("a case", "wine", "sendinput", None),
            ("a case", "wine", "x11", None),
            ("another case", "windows", "sendinput", None),
            ("an input's case", "wine", "x11", "because of the input"),
            ("an input's case", "wine", "sendinput", None),
            ("both", "wine", "sendinput", "because of both"),
            ("both", "windows", "sendinput", None),
            ("both", "wine", "x11", None),
        ]
        for name, machine, input_, reason in cases:
            with self.subTest(name=name, machine=machine, input=input_):
                self.assertEqual(skip_reason(name, machine, input_, self.TABLE), reason)

    def test_an_entry_naming_no_case_is_found(self):
        names = {"a case", "an input's case", "both"}
        self.assertEqual(unknown_skips(names, self.TABLE), [])
        self.assertEqual(unknown_skips(names - {"a case"} | {"a renamed case"}, self.TABLE), ["a case"])


class SmallDrive(unittest.TestCase):
    def test_made_only_under_wine_as_root_with_mount(self):
        cases = [
            ("wine", 0, True, None),
            ("windows", 0, True, "drive C: of Windows itself"),
            ("wine", 1000, True, "needs root"),
            ("wine", 0, False, "mount and umount are not installed"),
        ]
        for platform, uid, tools, reason in cases:
            with self.subTest(platform=platform, uid=uid, tools=tools), \
                    mock.patch("small_drive.os.geteuid", return_value=uid, create=True), \
                    mock.patch("small_drive.shutil.which", return_value="/bin/x" if tools else None):
                found = why_not(FakeMachine(platform))
                if reason is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(reason, found)


class FakeRun:
    platform = "wine"

    def __init__(self):
        self.logged = []

    def log(self, text):
        self.logged.append(text)


class CaseSkippedWhileRunning(unittest.TestCase):
    def outcome(self, body):
        runner = Cases(FakeRun(), "wine", {}, Path("."))
        runner.machine_for = lambda case: (FakeMachine("wine"), None)
        tally, results = {"passed": 0, "failed": 0, "skipped": 0}, []
        runner.run_all([Case("a case", body, False)], tally, results)
        return tally, results[0]

    def test_reported_as_skipped_with_its_reason(self):
        def body(_session):
            raise CaseSkipped("no room for it here")

        tally, result = self.outcome(body)
        self.assertEqual(tally, {"passed": 0, "failed": 0, "skipped": 1})
        self.assertEqual((result.outcome, result.message), ("skipped", "no room for it here"))

    def test_a_case_that_runs_is_not_skipped(self):
        tally, result = self.outcome(lambda _session: None)
        self.assertEqual(tally, {"passed": 1, "failed": 0, "skipped": 0})


def probe_key_names(source):
    """The names in input_commands.cpp's table of keys, in order."""
    table = re.search(r"kKeys\[\] = \{(.*?)\n\};", source, re.DOTALL)
    return re.findall(r'^\s*\{"([^"]+)",', table.group(1), re.MULTILINE) if table else []


class Keys(unittest.TestCase):
    def test_xdotool_spells_every_key(self):
        self.assertEqual(set(XDOTOOL_KEYS), set(KEYS))

    def test_the_probe_knows_every_key_and_no_other(self):
        self.assertEqual(probe_key_names(INPUT_COMMANDS.read_text(encoding="utf-8")), list(KEYS))

    def test_a_key_the_probe_lacks_is_found(self):
        source = INPUT_COMMANDS.read_text(encoding="utf-8").replace('    {"Home", {}, VK_HOME},\n', "")
        self.assertNotEqual(probe_key_names(source), list(KEYS))

    def test_an_unknown_key_is_refused_before_anything_is_pressed(self):
        with self.assertRaises(HostError):
            check_keys(["Down", "alt+s"])


def services(*entries):
    return Records.parse("".join(f"SVC {k.encode().hex()} {d.encode().hex()} {s} 16\n" for k, d, s in entries)).all("SVC")


class RowsAgainstManager(unittest.TestCase):
    BEFORE = services(("a", "Alpha", RUNNING), ("b", "Beta", STOPPED))

    def test_rows_that_agree(self):
        rows = [(b"Alpha", b"a", b"l\xe4uft"), (b"Beta", b"b", b"gestoppt")]
        self.assertIsNone(rows_against_manager(rows, self.BEFORE, self.BEFORE))

    def test_differences(self):
        cases = [
            ("a row missing", [(b"Alpha", b"a", b"l\xe4uft")], self.BEFORE),
            ("another order", [(b"Beta", b"b", b"gestoppt"), (b"Alpha", b"a", b"l\xe4uft")], self.BEFORE),
            ("a wrong status", [(b"Alpha", b"a", b"gestoppt"), (b"Beta", b"b", b"gestoppt")], self.BEFORE),
            ("a wrong display name", [(b"Alpha ", b"a", b"l\xe4uft"), (b"Beta", b"b", b"gestoppt")], self.BEFORE),
        ]
        for why, rows, after in cases:
            with self.subTest(why):
                self.assertIsNotNone(rows_against_manager(rows, self.BEFORE, after))

    def test_a_service_that_changed_state_meanwhile_may_show_either_word_or_one_between(self):
        after = services(("a", "Alpha", RUNNING), ("b", "Beta", START_PENDING))
        for status in (b"gestoppt", b"unbekannt"):
            with self.subTest(status=status):
                rows = [(b"Alpha", b"a", b"l\xe4uft"), (b"Beta", b"b", status)]
                self.assertIsNone(rows_against_manager(rows, self.BEFORE, after))
        rows = [(b"Alpha", b"a", b"l\xe4uft"), (b"Beta", b"b", b"l\xe4uft")]
        self.assertIsNotNone(rows_against_manager(rows, self.BEFORE, after))


class RemovalReport(unittest.TestCase):
    def test_one_line_for_each_outcome(self):
        cases = [
            (0, "REMOVED\n", "no test service registered: nothing to clean"),
            (0, "PRIVILEGE SeDebugPrivilege 1\nDELETED e2e_fast\nDELETED e2e_hang\nREMOVED\n",
             "removed 2 test service(s): e2e_fast, e2e_hang"),
            (1, "DELETED e2e_fast\nFAIL remove-test-services: DeleteService failed, error 5 for e2e_hang\n",
             "removing the test services failed after removing e2e_fast: remove-test-services: DeleteService failed, "
             "error 5 for e2e_hang"),
            (1, "", "removing the test services failed: exit 1"),
        ]
        for rc, output, line in cases:
            with self.subTest(line):
                self.assertEqual(removal_report(rc, Records.parse(output)), line)


if __name__ == "__main__":
    unittest.main()
