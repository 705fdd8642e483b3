"""conflict_markers.py on a file's bytes, one case a row, and on small trees with a conflict
planted in one file: each marker must be named with its file and line, and a Markdown
heading's underline must not be. The markers are built here, so that this file holds none."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import conflict_markers as cm  # noqa: E402

OURS, BASE, BETWEEN, THEIRS = "<" * 7, "|" * 7, "=" * 7, ">" * 7
CONFLICT = f"intro\n{OURS} HEAD\nours\n{BETWEEN}\ntheirs\n{THEIRS} topic\nend\n"


class Markers(unittest.TestCase):
    # (file's text, the marker lines' numbers)
    CASES = [
        (CONFLICT, [2, 4, 6]),
        (CONFLICT.replace("\n", "\r\n"), [2, 4, 6]),
        (f"{OURS} HEAD\nours\n{BASE} merged common ancestors\nbase\n{BETWEEN}\ntheirs\n"
         f"{THEIRS} topic\n", [1, 3, 5, 7]),
        (f"{OURS}\nours\n{BETWEEN}\ntheirs\n{THEIRS}\n", [1, 3, 5]),  # sides without names
        (f"half a merge\n{OURS} HEAD\nours\n", [2]),
        (f"{THEIRS} topic\n", [1]),
        # A setext heading, alone or in a file that has one marker elsewhere.
        (f"Title\n{BETWEEN}\n\ntext\n", []),
        (f"Title\n{BETWEEN}\n\n{OURS} HEAD\n", [2, 4]),
        # Not markers: more or fewer characters, text after "=======", a marker indented.
        (f"{'=' * 8}\n{'<' * 6} x\n{'>' * 8} y\n{BETWEEN} x\n {OURS} HEAD\n", []),
        ("x <<<<<<< y\n", []),
    ]

    def test_each_case(self):
        for text, numbers in self.CASES:
            with self.subTest(text=text):
                self.assertEqual([number for number, _ in cm.markers(text.encode())], numbers)


class Trees(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.root)
        (self.root / "docs").mkdir()
        (self.root / "docs/page.md").write_text(f"Page\n{BETWEEN}\n\ntext\n")
        (self.root / "tool.py").write_text("print('x')\n")
        (self.root / "build").mkdir()
        (self.root / "build/merged.txt").write_text(CONFLICT)

    def git(self, *args):
        subprocess.run(["git", "-C", str(self.root), *args], check=True)

    def test_a_conflict_in_a_tracked_file_is_named_and_an_ignored_one_is_not(self):
        self.git("init", "-q")
        (self.root / ".gitignore").write_text("/build*/\n")
        self.git("add", "-A")
        self.assertEqual(cm.conflicts(self.root), ([], 3, True))
        (self.root / "tool.py").write_text(CONFLICT)
        (self.root / "untracked.md").write_text(CONFLICT)
        self.assertEqual(cm.conflicts(self.root)[0],
                         ["tool.py:2: " + OURS + " HEAD", "tool.py:4: " + BETWEEN,
                          "tool.py:6: " + THEIRS + " topic"])

    def test_outside_a_checkout_every_file_but_the_build_folders(self):
        self.assertEqual(cm.conflicts(self.root), ([], 2, False))
        (self.root / "docs/page.md").write_text(CONFLICT.replace("end", f"End\n{BETWEEN}"))
        self.assertEqual(cm.conflicts(self.root)[0],
                         ["docs/page.md:2: " + OURS + " HEAD", "docs/page.md:4: " + BETWEEN,
                          "docs/page.md:6: " + THEIRS + " topic",
                          "docs/page.md:8: " + BETWEEN])


class RealTree(unittest.TestCase):
    def test_the_repository_holds_none(self):
        found, count, _ = cm.conflicts()
        self.assertEqual(found, [])
        self.assertGreater(count, 0)


if __name__ == "__main__":
    unittest.main()
