"""The run's JUnit file and table of cases (reports.py), from a case made to fail: both show
its failing line, and the table reaches the step summary where GITHUB_STEP_SUMMARY names
one. Run: python3 -m unittest discover -s tests/e2e -p 'test_*.py'"""

import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import reports
from cases.desktop import Layout, check_laid_out_for
from session import CaseFailure

SUITE = "end-to-end, host wine on wine"


def failed_case():
    """A real check of a case, given a layout that is not the one at 96 dpi: its failure."""
    wrong = Layout(outer=(0, 0, 600, 400), client=(570, 326), controls=[], columns=(300, 163, 60), row_height=14)
    try:
        check_laid_out_for(wrong, 96)
    except CaseFailure as failure:
        return failure
    raise AssertionError("the check passed a wrong client area")


class FailingLine(unittest.TestCase):
    def test_the_cases_line_that_failed(self):
        where = reports.failing_line(failed_case())
        self.assertRegex(where, r"^cases/desktop\.py:\d+$")
        line = int(where.rsplit(":", 1)[1])
        source = (Path(reports.__file__).parent / "cases" / "desktop.py").read_text().splitlines()
        self.assertIn("check(", source[line - 1])

    def test_an_error_outside_the_cases_names_no_line(self):
        try:
            raise CaseFailure("from the session")
        except CaseFailure as failure:
            self.assertEqual(reports.failing_line(failure), "")


def results():
    failure = failed_case()
    return [
        reports.Result("a case that passes", "passed", 1.25),
        reports.Result("a case made to fail", "failed", 2.5, str(failure), reports.failing_line(failure)),
        reports.Result("a case skipped | here", "skipped", message="no such monitor"),
    ]


class Files(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.results = results()
        self.where = self.results[1].where

    def test_junit_counts_and_shows_the_failing_line(self):
        reports.write(self.folder, self.results, SUITE, 4.0, environ={})
        root = ET.parse(self.folder / reports.JUNIT_FILE).getroot()
        suite = root.find("testsuite")
        self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("skipped")), ("3", "1", "1"))
        cases = {c.get("name"): c for c in suite.iter("testcase")}
        self.assertEqual(cases["a case that passes"].get("time"), "1.2")
        self.assertEqual(len(cases["a case that passes"]), 0)
        failure = cases["a case made to fail"].find("failure")
        self.assertIn("96 dpi: client area (570, 326)", failure.get("message"))
        self.assertTrue(failure.text.startswith(self.where + ": 96 dpi"), failure.text)
        self.assertEqual(cases["a case skipped | here"].find("skipped").get("message"), "no such monitor")

    def test_the_table_shows_the_failure_first_with_its_line(self):
        reports.write(self.folder, self.results, SUITE, 4.0, environ={})
        lines = (self.folder / reports.SUMMARY_FILE).read_text().splitlines()
        self.assertIn("1 passed, 1 failed, 1 skipped", lines[0])
        self.assertEqual(lines[2], "| case | result | seconds | failing line |")
        self.assertTrue(lines[4].startswith("| a case made to fail | failed | 2.5 | "), lines[4])
        self.assertIn(f"`{self.where}` 96 dpi: client area", lines[4])
        # A | in a name would end its cell.
        self.assertIn("| a case skipped \\| here | skipped | 0.0 | no such monitor |", lines)
        self.assertEqual(lines[-1], "| a case that passes | passed | 1.2 |  |")

    def test_the_step_summary_gets_the_table_where_one_is_named(self):
        step_summary = self.folder / "step_summary"
        step_summary.write_text("an earlier step's summary\n")
        written = reports.write(self.folder, self.results, SUITE, 4.0, environ={"GITHUB_STEP_SUMMARY": str(step_summary)})
        self.assertIn(step_summary, written)
        text = step_summary.read_text()
        self.assertTrue(text.startswith("an earlier step's summary\n"))
        self.assertIn(f"`{self.where}`", text)
        self.assertEqual(text.removeprefix("an earlier step's summary\n"),
                         (self.folder / reports.SUMMARY_FILE).read_text())

    def test_characters_xml_cannot_carry_are_replaced(self):
        odd = [reports.Result("a window titled \x07bell", "failed", 1.0, "title \x01\x1f end")]
        reports.write(self.folder, odd, SUITE, 1.0, environ={})
        root = ET.parse(self.folder / reports.JUNIT_FILE).getroot()
        case = root.find("testsuite").find("testcase")
        self.assertEqual(case.get("name"), "a window titled ?bell")
        self.assertEqual(case.find("failure").get("message"), "title ?? end")


if __name__ == "__main__":
    unittest.main()
