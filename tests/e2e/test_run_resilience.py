"""What the runner does when a case, or the harness around the cases, raises what no check
raised: that case fails with its traceback, the next case runs, a check that cannot be made
where the run runs is said once, and junit.xml and summary.md are written in every outcome.
No machine is needed: the cases act on a stand-in machine and person.
Run: python3 -m unittest discover -s tests/e2e -p 'test_*.py'"""

import contextlib
import io
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path
from unittest import mock

import reports
import run_e2e
from cases import Case
from probe_records import Records
from session import MENU_CLOSE


class Log:
    def __init__(self):
        self.lines = []

    def __call__(self, line):
        self.lines.append(line)


class StandInMachine:
    """Answers the session's calls without any program: every probe command succeeds."""

    platform = "stand-in"
    closed = False

    def __init__(self, log):
        self.log = log

    def probe(self, *args, timeout=None):
        return 0, Records.parse("")

    def probe_ok(self, *args, failure=None, timeout=None):
        return Records.parse("")

    def close(self):
        self.closed = True


class StandInPerson:
    """Keys go nowhere; the highlight cannot be read, as with the X server's reading."""

    def __init__(self):
        self.highlight_reads = 0

    def keys(self, *names):
        pass

    def menu_highlight(self):
        self.highlight_reads += 1
        return None

    def screenshot(self, stem):
        return stem.with_suffix(".png")


class StandInRun:
    platform = "stand-in"

    def __init__(self, describe_fails=False):
        self.log = Log()
        self.describe_fails = describe_fails
        self.torn_down = False

    def set_up(self):
        pass

    def describe(self):
        if self.describe_fails:
            raise ValueError("a fault of the harness between set-up and the first case")
        return "stand-in machine"

    def tear_down(self):
        self.torn_down = True


class StandInCases(run_e2e.Cases):
    def __init__(self, run, results):
        super().__init__(run, "wine", {}, results)
        self.person = StandInPerson()

    def machine_for(self, case):
        return StandInMachine(self.run.log), self.person

    def skip_reason(self, case):
        return None


def no_next(_s):
    next(iter([]))


def asserts(_s):
    assert 1 + 1 == 3, "an assert of the case"


def unreadable(_s):
    Records.parse("ROW not-a-number\n")


def chooses_twice(s):
    s.choose(MENU_CLOSE)
    s.choose(MENU_CLOSE)


SURPRISES = [
    ("a next() of nothing", no_next, "StopIteration"),
    ("an assert", asserts, "AssertionError: an assert of the case"),
    ("a record that does not parse", unreadable, "RecordError"),
]


class CaseSurprises(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def run_cases(self, cases):
        runner = StandInCases(StandInRun(), self.folder)
        tally = {"passed": 0, "failed": 0, "skipped": 0}
        results = []
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            runner.run_all(cases, tally, results)
        return tally, results, out.getvalue(), runner

    def test_each_surprise_fails_its_case_with_its_traceback_and_the_next_case_runs(self):
        cases = [Case(name, func, False) for name, func, _ in SURPRISES]
        cases.append(Case("a case after them", lambda s: None, False))
        tally, results, out, _ = self.run_cases(cases)
        self.assertEqual(tally, {"passed": 1, "failed": 3, "skipped": 0})
        by_name = {r.name: r for r in results}
        for name, func, text in SURPRISES:
            with self.subTest(case=name):
                result = by_name[name]
                self.assertEqual(result.outcome, "failed")
                self.assertIn(text, result.message)
                self.assertIn("Traceback (most recent call last)", result.details)
                self.assertIn(f"in {func.__name__}", result.details)
                self.assertIn(f"FAIL {name}: {text}", out)
        self.assertEqual(by_name["a case after them"].outcome, "passed")
        self.assertIn("PASS a case after them", out)

    def test_a_highlight_that_cannot_be_read_is_said_once(self):
        tally, results, out, runner = self.run_cases([Case("chooses twice", chooses_twice, False)])
        self.assertEqual(tally["passed"], 1)
        self.assertEqual(runner.person.highlight_reads, 2)
        self.assertEqual(out.count("highlight not readable here"), 1, out)
        self.assertEqual(results[0].message, "highlight not readable here")
        reports.write(self.folder, results, "suite", 1.0, environ={})
        self.assertIn("highlight not readable here", (self.folder / reports.SUMMARY_FILE).read_text())


class HarnessSurprise(unittest.TestCase):
    def setUp(self):
        self.build = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.build)

    def test_the_files_are_written_when_the_harness_fails_outside_any_case(self):
        run = StandInRun(describe_fails=True)
        cases = [Case("first", lambda s: None, False), Case("second", lambda s: None, False)]
        out = io.StringIO()
        with mock.patch.object(run_e2e, "make_run", lambda host, results: run), \
                mock.patch.object(run_e2e, "all_cases", lambda: cases), \
                mock.patch.object(run_e2e, "unknown_skips", lambda names: []), \
                mock.patch.object(run_e2e, "find_programs", lambda *args: {}), \
                mock.patch.object(run_e2e.Cases, "prepare_shared", lambda self: None), \
                mock.patch.object(sys, "argv", ["run_e2e.py", "--build", str(self.build), "--host", "wine"]), \
                contextlib.redirect_stdout(out):
            code = run_e2e.main()
        self.assertEqual(code, 1)
        self.assertTrue(run.torn_down)
        self.assertIn("ValueError: a fault of the harness", out.getvalue())
        results = self.build / "e2e-results" / "wine"
        suite = ET.parse(results / reports.JUNIT_FILE).getroot().find("testsuite")
        self.assertEqual((suite.get("tests"), suite.get("failures")), ("2", "2"))
        for case in suite.iter("testcase"):
            self.assertIn("not run: the harness failed: ValueError", case.find("failure").get("message"))
        self.assertIn("0 passed, 2 failed", (results / reports.SUMMARY_FILE).read_text())


if __name__ == "__main__":
    unittest.main()
