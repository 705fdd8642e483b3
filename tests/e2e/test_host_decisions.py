"""What the hosts decide without a screen: which cursor a handle is and what its reading
says, a menu's items and its highlighted one from their item information, which case is
skipped where, whether a list agrees with the service manager, and the one line of removing
the test services. Run: python3 -m unittest discover -s tests/e2e -p 'test_*.py'"""

import unittest

from fixtures import RUNNING, START_PENDING, STOPPED, rows_against_manager
from host import KEYS, HostError, MenuBand, check_keys
from probe_records import Records
from skips import Skip, skip_reason, unknown_skips
from run_e2e import removal_report
from windows_host import cursor_role, cursor_seen, highlighted_item, menu_bands_of, menu_item_state
from wine_host import XDOTOOL_KEYS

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


class Skips(unittest.TestCase):
    TABLE = (Skip("a case", "windows", "windows", "because"),)

    def test_skipped_only_on_the_host_and_platform_named(self):
        cases = [
            ("a case", "windows", "windows", "because"),
            ("a case", "windows", "wine", None),
            ("a case", "wine", "wine", None),
            ("another case", "windows", "windows", None),
        ]
        for name, host, platform, reason in cases:
            with self.subTest(name=name, host=host, platform=platform):
                self.assertEqual(skip_reason(name, host, platform, self.TABLE), reason)

    def test_an_entry_naming_no_case_is_found(self):
        self.assertEqual(unknown_skips({"a case"}, self.TABLE), [])
        self.assertEqual(unknown_skips({"a renamed case"}, self.TABLE), ["a case"])


class Keys(unittest.TestCase):
    def test_the_wine_host_spells_every_key(self):
        self.assertEqual(set(XDOTOOL_KEYS), set(KEYS))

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
