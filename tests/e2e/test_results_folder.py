"""Two runs with one build folder: the second must not delete or share the first one's
evidence folder, and must say which run holds it. The first run is a process of its own, as
it is when two runs are started. Run: python3 -m unittest discover -s tests/e2e -p 'test_*.py'"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from results_folder import ResultsBusy, ResultsFolder

HERE = Path(__file__).resolve().parent
# A run that claims the folder, leaves a file there, says so and holds it until its stdin ends.
HOLDER = """
import sys
sys.path.insert(0, sys.argv[1])
from results_folder import ResultsFolder
folder = ResultsFolder(sys.argv[2], sys.argv[3])
(folder.path / "e2e.log").write_text("the first run's evidence\\n")
print("claimed", flush=True)
sys.stdin.read()
"""


class OneBuildTwoRuns(unittest.TestCase):
    def setUp(self):
        self.build = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.build)

    def hold(self, host):
        """A process that holds host's folder until the test ends."""
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(HERE), str(self.build), host],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait, 10)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), "claimed\n")
        return holder

    def test_a_second_run_with_the_same_host_ends_and_leaves_the_first_ones_evidence(self):
        holder = self.hold("wine")
        with self.assertRaises(ResultsBusy) as caught:
            ResultsFolder(self.build, "wine")
        message = str(caught.exception)
        self.assertIn(f"another run is using {self.build / 'e2e-results' / 'wine'}", message)
        self.assertIn(f"pid {holder.pid}", message)
        self.assertIn("another --build", message)
        self.assertEqual((self.build / "e2e-results/wine/e2e.log").read_text(),
                         "the first run's evidence\n")

    def test_the_driver_says_so_and_runs_no_case(self):
        self.hold("wine")
        done = subprocess.run([sys.executable, str(HERE / "run_e2e.py"), "--build", str(self.build),
                               "--host", "wine"], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertIn("another run is using", done.stdout)
        self.assertRegex(done.stdout, r"\n0 passed, \d+ failed\n$")
        self.assertTrue((self.build / "e2e-results/wine/e2e.log").exists())

    def test_another_host_runs_beside_it(self):
        self.hold("wine")
        folder = ResultsFolder(self.build, "windows")
        self.addCleanup(folder.release)
        self.assertEqual(list(folder.path.iterdir()), [])
        self.assertTrue((self.build / "e2e-results/wine/e2e.log").exists())

    def test_once_released_the_next_run_empties_the_folder(self):
        first = ResultsFolder(self.build, "wine")
        (first.path / "shot.png").write_bytes(b"old")
        first.release()
        second = ResultsFolder(self.build, "wine")
        self.addCleanup(second.release)
        self.assertEqual(list(second.path.iterdir()), [])

    def test_a_holder_that_was_killed_holds_nothing(self):
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(HERE), str(self.build), "wine"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(holder.stdout.readline(), "claimed\n")
        holder.kill()
        holder.wait(10)
        holder.stdin.close()
        holder.stdout.close()
        folder = ResultsFolder(self.build, "wine")
        self.addCleanup(folder.release)
        self.assertEqual(list(folder.path.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
