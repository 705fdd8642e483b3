"""The checks that need a Debian package of a module, run by a python3 without it: one line that
names the package and Debian's python3, a failure status, no traceback; and usage lines that
name that interpreter."""
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import debian_module as dm  # noqa: E402

ROOT = dm.ROOT
# (check, its arguments, the Debian package it needs, the file whose import of it is missed)
CHECKS = [
    ("tests/hardening/check_binary.py", ["build-win/dienste.exe"], "python3-pefile",
     "tests/hardening/check_binary.py"),
    ("tests/hardening/test_check_binary.py", ["build-win/dienste.exe"], "python3-pefile",
     "tests/hardening/check_binary.py"),
    ("tests/hardening/guard_test.py", ["--build", "build-win"], "python3-pefile",
     "tests/hardening/check_binary.py"),
    ("tests/docs/program_figures.py", ["build-win/dienste.exe"], "python3-pefile",
     "tests/hardening/check_binary.py"),
    ("tests/workflow/readme_commands.py", [], "python3-yaml", "tests/workflow/readme_commands.py"),
    ("tests/workflow/release_commands.py", [], "python3-yaml",
     "tests/workflow/readme_commands.py"),
    ("tests/workflow/permissions.py", [".github/workflows/windows.yml", "--copy", "/dev/null"],
     "python3-yaml", "tests/workflow/permissions.py"),
    ("tests/workflow/time_limits.py", [".github/workflows/windows.yml"], "python3-yaml",
     "tests/workflow/time_limits.py"),
]


def without_site(script, arguments):
    """The check run by this python3 without its site packages (-S) or PYTHONPATH (-E): where
    Debian's, pyenv's or a virtual environment's modules lie."""
    return subprocess.run([sys.executable, "-E", "-S", script, *arguments], cwd=ROOT,
                          capture_output=True, text=True, timeout=60)


class WithoutTheModule(unittest.TestCase):
    def test_each_check_says_which_package_in_one_line(self):
        for script, arguments, package, needing in CHECKS:
            with self.subTest(script=script):
                run = without_site(script, arguments)
                self.assertNotEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertNotIn("Traceback", run.stderr)
                lines = run.stderr.splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertTrue(lines[0].startswith(f"{needing} needs Debian's {package} "),
                                lines[0])
                self.assertIn(f"run it with {dm.DEBIAN_PYTHON}", lines[0])
                self.assertIn(sys.executable, lines[0])

    def test_their_usage_lines_name_debian_python(self):
        for script, _, package, _ in CHECKS:
            with self.subTest(script=script):
                text = (ROOT / script).read_text(encoding="utf-8")
                usage = re.findall(r"^Usage: (.*)$", text, re.M)
                self.assertEqual(len(usage), 1, f"{script}: {len(usage)} usage lines")
                self.assertTrue(usage[0].startswith(f"{dm.DEBIAN_PYTHON} {script}"), usage[0])


class TheHelper(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        sys.path.insert(0, str(self.folder))

    def tearDown(self):
        sys.path.remove(str(self.folder))
        for name in ("dienste_present", "dienste_broken"):
            sys.modules.pop(name, None)

    def test_a_module_at_hand_is_returned(self):
        (self.folder / "dienste_present.py").write_text("VALUE = 7\n")
        self.assertEqual(dm.debian_module("dienste_present", "python3-present").VALUE, 7)

    def test_a_missing_module_ends_the_process_naming_its_package(self):
        with self.assertRaises(SystemExit) as ended:
            dm.debian_module("dienste_no_such_module", "python3-nothing")
        message = str(ended.exception.code)
        self.assertIn("tests/python/test_debian_module.py needs Debian's python3-nothing "
                      "(module dienste_no_such_module)", message)
        self.assertNotIn("\n", message)

    def test_a_module_that_fails_inside_is_not_called_missing(self):
        # Its own import of something else is a fault of its own, not a package to install.
        (self.folder / "dienste_broken.py").write_text("import dienste_no_such_module\n")
        with self.assertRaises(ModuleNotFoundError) as failed:
            dm.debian_module("dienste_broken", "python3-broken")
        self.assertEqual(failed.exception.name, "dienste_no_such_module")


if __name__ == "__main__":
    unittest.main()
