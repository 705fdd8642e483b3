"""time_limits.py on the real workflows, and on copies with one thing taken out or changed:
each must be refused, naming the job and step."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import time_limits as tl  # noqa: E402
from test_readme_commands import WORKFLOW, edited, edited_in_job  # noqa: E402

yaml = tl.yaml  # Debian's python3-yaml, as time_limits.py takes it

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
        self.assertUnbounded(workflow, "job e2e", "The results folder", "not after a "
                             "cancellation")

    def test_an_upload_of_the_results_without_if(self):
        workflow = edited(WORKFLOW, "        if: failure() || cancelled()\n", "")
        self.assertUnbounded(workflow, "job e2e", "The results folder", "no if:",
                             "not after a failure nor after a cancellation")

    def test_a_limit_that_is_no_number(self):
        workflow = edited_in_job(WORKFLOW, "e2e", "    timeout-minutes: 60\n",
                                 "    timeout-minutes: an hour\n")
        self.assertUnbounded(workflow, "job e2e", "not a positive number")


def one_upload(path, condition):
    """A workflow of one bounded job: a test step, then an upload of path on condition (None:
    no if:)."""
    upload = {"name": "Upload", "uses": "actions/upload-artifact@v7.0.1", "with": {"path": path}}
    if condition is not None:
        upload["if"] = condition
    return {"on": "push", "jobs": {"test": {
        "runs-on": "windows-2022", "timeout-minutes": 30,
        "steps": [{"run": "ctest --test-dir build", "timeout-minutes": 20}, upload]}}}


class Uploads(unittest.TestCase):
    """Which `if:` lets an upload of evidence run after a failed step and after a
    cancellation, as GitHub evaluates it; the package goes on success only."""
    RESULTS = "build/e2e-results/"
    # (uploaded path, if:, None when accepted or else words of the refusal)
    CASES = [
        (RESULTS, "always()", None),
        (RESULTS, "${{ always() }}", None),
        (RESULTS, "failure() || cancelled()", None),
        (RESULTS, "cancelled() || failure()", None),
        (RESULTS, "!success()", None),
        (RESULTS, "always() && true", None),
        (RESULTS, None, "not after a failure nor after a cancellation"),
        (RESULTS, "", "not after a failure nor after a cancellation"),
        (RESULTS, "success()", "not after a failure nor after a cancellation"),
        (RESULTS, "failure()", "not after a cancellation"),
        (RESULTS, "cancelled()", "not after a failure"),
        (RESULTS, "failure() && cancelled()", "not after a failure nor after a cancellation"),
        (RESULTS, "!cancelled()", "not after a cancellation"),
        (RESULTS, "${{ failure() }}", "not after a cancellation"),
        # Without a status function GitHub reads success() && (...).
        (RESULTS, "true", "not after a failure nor after a cancellation"),
        (RESULTS, "github.event_name == 'push'", "cannot be judged here"),
        (RESULTS, "always() || github.ref == 'main'", "cannot be judged here"),
        ("build/e2e-results/windows/junit.xml", "failure()", "not after a cancellation"),
        ("build/test.log\nbuild/dienste-1.0-win64.zip", None, "no if:"),
        # The package only.
        ("build/dienste-*-win64.zip\nbuild/dienste-*-win64.zip.sha256", None, None),
        ("build-win/dienste-*-win64.zip", "success()", None),
    ]

    def test_each_case(self):
        for path, condition, words in self.CASES:
            with self.subTest(path=path, condition=condition):
                workflow = one_upload(path, condition)
                if words is None:
                    self.assertEqual(tl.check(workflow, "workflow"), 1)
                    continue
                with self.assertRaises(tl.Unbounded) as caught:
                    tl.check(workflow, "workflow")
                self.assertIn("job test, step 2 (Upload) uploads evidence on", str(caught.exception))
                self.assertIn(words, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
