"""time_limits.py on the real workflows, and on copies with one thing taken out or changed:
each must be refused, naming the job and step."""
import sys
import unittest
from pathlib import Path

import yaml

sys.path.insert(0, str(Path(__file__).resolve().parent))
import time_limits as tl  # noqa: E402
from test_readme_commands import WORKFLOW, edited, edited_in_job  # noqa: E402

WORKFLOWS = sorted((Path(__file__).resolve().parents[2] / ".github" / "workflows").glob("*.yml"))
RELEASE = next(path for path in WORKFLOWS if path.name == "release.yml").read_text(encoding="utf-8")


def checked(text):
    return tl.check(yaml.safe_load(text), "workflow")


class RealFiles(unittest.TestCase):
    def test_every_workflow_is_bounded(self):
        for path in WORKFLOWS:
            with self.subTest(path.name):
                self.assertGreater(checked(path.read_text(encoding="utf-8")), 0)

    def test_the_evidence_of_the_suite_is_uploaded_after_a_cancellation(self):
        steps = yaml.safe_load(WORKFLOW)["jobs"]["e2e"]["steps"]
        conditions = [s.get("if") for s in steps if str(s.get("uses", "")).startswith(tl.UPLOAD)]
        self.assertEqual(conditions, ["always()", "failure() || cancelled()"])


class Refused(unittest.TestCase):
    def assertUnbounded(self, text, *words):
        with self.assertRaises(tl.Unbounded) as caught:
            checked(text)
        for word in words:
            self.assertIn(word, str(caught.exception))

    def test_a_job_without_timeout_minutes(self):
        for job, limit in (("msvc", 60), ("msys2", 45), ("e2e", 60)):
            with self.subTest(job):
                workflow = edited_in_job(WORKFLOW, job, f"    timeout-minutes: {limit}\n", "")
                self.assertUnbounded(workflow, f"job {job} has no timeout-minutes")

    def test_a_release_job_without_timeout_minutes(self):
        self.assertUnbounded(edited(RELEASE, "    timeout-minutes: 90\n", ""),
                             "job build has no timeout-minutes")

    def test_a_test_step_without_its_own_limit(self):
        workflow = edited_in_job(WORKFLOW, "e2e", "        timeout-minutes: 30\n", "")
        self.assertUnbounded(workflow, "job e2e", "End-to-end suite", "runs tests")
        self.assertUnbounded(edited(RELEASE, "        timeout-minutes: 60\n", ""),
                             "job build", "Every test", "runs tests")

    def test_a_step_limit_as_long_as_the_job(self):
        workflow = edited_in_job(WORKFLOW, "msys2", "        timeout-minutes: 15\n",
                                 "        timeout-minutes: 45\n")
        self.assertUnbounded(workflow, "job msys2", "not shorter than the job's 45")

    def test_an_upload_on_failure_only(self):
        workflow = edited(WORKFLOW, "if: failure() || cancelled()", "if: failure()")
        self.assertUnbounded(workflow, "job e2e", "The results folder", "cancelled()")

    def test_a_limit_that_is_no_number(self):
        workflow = edited_in_job(WORKFLOW, "e2e", "    timeout-minutes: 60\n",
                                 "    timeout-minutes: an hour\n")
        self.assertUnbounded(workflow, "job e2e", "not a positive number")


if __name__ == "__main__":
    unittest.main()
