"""links.py on the real pages, and on a small tree of pages where one link at a time is broken:
each broken link must be named with its page and line, and what is no link must not be."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import links  # noqa: E402

README = """# Tool

![The window](docs/window.png) and the [licence](LICENSE).
[Testing](docs/testing.md#the-quick-loop), [the same](docs/testing.md#the-quick-loop "title"),
[what `scripts/test.sh` runs](docs/testing.md#what-scriptstestsh-runs),
[the second "Notes"](docs/testing.md#notes-1), [the folder](docs/), [the web](https://example.org/x.md).
[below](#read-on), [a text that
breaks](docs/testing.md#the-quick-loop)

## Read on

[ref]: docs/testing.md#cleaning-up
"""
TESTING = """# Testing

## The quick loop

    [not a link](nowhere.md)

Some `[code](nowhere.md)` in a sentence, and [back](../README.md#tool).

```
[fenced](nowhere.md)
```

1. An item

   with a second paragraph, and

       [code in the item](nowhere.md)

10. A wide item

    with a second paragraph [that links](#notes).

## What `scripts/test.sh` runs

## Notes

## Notes

## Cleaning up
"""


class Tree:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp())
        (self.root / "docs").mkdir()
        (self.root / "LICENSE").write_text("MIT\n")
        (self.root / "docs/window.png").write_bytes(b"\x89PNG")
        self.write("README.md", README)
        self.write("docs/testing.md", TESTING)

    def write(self, name, text):
        (self.root / name).write_text(text, encoding="utf-8")

    def problems(self):
        return [problem for page in links.pages(self.root)
                for problem in links.broken_links(page, self.root)]

    def make_checkout(self):
        """A git checkout of the tree, every file so far added to its index."""
        subprocess.run(["git", "init", "-q", str(self.root)], check=True)
        subprocess.run(["git", "-C", str(self.root), "add", "-A"], check=True)

    def remove(self):
        shutil.rmtree(self.root)


class Links(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        self.addCleanup(self.tree.remove)

    def test_a_tree_whose_links_all_lead_somewhere(self):
        self.assertEqual(self.tree.problems(), [])
        found = [target for _, target in links.links(README)]
        self.assertIn("docs/testing.md#cleaning-up", found)  # the reference
        self.assertNotIn("nowhere.md", [t for _, t in links.links(TESTING)])

    def test_each_broken_link_is_named(self):
        cases = [
            ("README.md", "(LICENSE)", "(LICENCE)", "README.md:3: LICENCE: no file LICENCE"),
            ("README.md", "(docs/window.png)", "(docs/windows.png)", "README.md:3:"),
            ("README.md", "#the-quick-loop)", "#quick-loop)",
             "README.md:4: docs/testing.md#quick-loop: no heading #quick-loop in docs/testing.md"),
            ("README.md", "#notes-1)", "#notes-2)", "#notes-2"),
            ("README.md", "(#read-on)", "(#read-more)", "README.md:7: #read-more"),
            ("README.md", "#cleaning-up", "#clean-up", "README.md:12:"),
            ("README.md", "breaks](docs/testing.md#the-quick-loop)",
             "breaks](docs/testing.md#the-loop)", "README.md:7: docs/testing.md#the-loop"),
            ("README.md", "(LICENSE)", "(LICENSE#mit)", "#mit in a file without headings"),
            ("docs/testing.md", "(../README.md#tool)", "(README.md#tool)",
             "docs/testing.md:7: README.md#tool: no file README.md"),
            ("docs/testing.md", "[that links](#notes)", "[that links](#note)",
             "docs/testing.md:21: #note: no heading #note in docs/testing.md"),
        ]
        texts = {"README.md": README, "docs/testing.md": TESTING}
        for page, old, new, words in cases:
            with self.subTest(new=new):
                self.assertIn(old, texts[page])
                self.tree.write(page, texts[page].replace(old, new, 1))
                problems = self.tree.problems()
                self.tree.write(page, texts[page])
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(words, problems[0])

    def test_a_heading_renamed(self):
        self.tree.write("docs/testing.md", TESTING.replace("## Cleaning up", "## Clean-up"))
        self.assertEqual(self.tree.problems(),
                         ["README.md:12: docs/testing.md#cleaning-up: no heading #cleaning-up "
                          "in docs/testing.md"])


class LinksLeavingTheRepository(unittest.TestCase):
    """A link must stay inside the root and, in a checkout, name what git tracks: a fresh
    clone has no build folder, and nothing outside the root is the repository's."""

    def setUp(self):
        self.tree = Tree()
        self.addCleanup(self.tree.remove)
        (self.tree.root / "build").mkdir()
        (self.tree.root / "build/CMakeCache.txt").write_text("CMAKE_BUILD_TYPE:STRING=Debug\n")
        (self.tree.root / ".gitignore").write_text("/build*/\n")
        (self.tree.root / "docs/outside").symlink_to("/etc")
        (self.tree.root / "docs/untracked.md").write_text("# Not yet added\n")

    def problems_with(self, old, new):
        self.tree.write("README.md", README.replace(old, new, 1))
        return self.tree.problems()

    def test_each_link_leaving_the_repository_is_named(self):
        # (target, words in a checkout, in an exported tree)
        cases = [
            ("build/CMakeCache.txt", "not tracked by git", "in a build folder"),
            ("../../../../../../../../etc/passwd", "outside the repository",
             "outside the repository"),
            ("docs/outside/passwd", "outside the repository", "outside the repository"),
            ("docs/untracked.md", "not tracked by git", None),
            ("build", "not tracked by git", "in a build folder"),
        ]
        for checkout in (False, True):
            if checkout:
                self.tree.make_checkout()
                subprocess.run(["git", "-C", str(self.tree.root), "rm", "-q", "--cached",
                                "docs/untracked.md"], check=True)
            for target, in_checkout, in_export in cases:
                words = in_checkout if checkout else in_export
                with self.subTest(checkout=checkout, target=target):
                    problems = self.problems_with("(LICENSE)", f"({target})")
                    if words is None:
                        self.assertEqual(problems, [])
                        continue
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(f"README.md:3: {target}: ", problems[0])
                    self.assertIn(words, problems[0])

    def test_a_checkout_whose_links_all_lead_to_tracked_files(self):
        self.tree.make_checkout()
        self.assertEqual(self.tree.problems(), [])
        self.assertTrue(links.tracked_files(self.tree.root)[1])
        self.assertFalse(links.tracked_files(self.tree.root / "docs")[1])


if __name__ == "__main__":
    unittest.main()
