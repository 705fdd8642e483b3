"""architecture_map.py on the real page and tree, and on a small git repository whose map and
files drift apart one way at a time: each file missing from the map, and each name on it that is
no file, must be named."""
import shutil
import subprocess
import tempfile
import unittest
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import architecture_map as am  # noqa: E402
from repository import tracked_files  # noqa: E402

FILES = ["app/main.cpp", "app/dll_search.cpp", "app/dll_search.h", "app/load_config.S",
         "ui/main_window.cpp", "forms/form.h", "forms/form.cpp", "forms/win32/dpi.cpp",
         "services/win32/windows_api.h", "runtime/build.sh", "cmake/package.cmake",
         "tests/unit/form_test.cpp", "tests/e2e/run_e2e.py", "tests/e2e/cases/menu_use.py",
         "README.md"]
PAGE = """# Architecture

## The folders

Each file below, a header and its source on one line.

### `app/`

- `main.cpp`: `WinMain`;
- `dll_search.*`: the DLL search;
- `load_config.S`: the load configuration, in the runtime's `libmingw32.a` too.

### `ui/`

- `main_window.cpp`: the window, which reaches the manager through
  `services/win32/windows_api.h`, never `<windows.h>` itself.

### `forms/`

- `form.*`: a form;
- `win32/dpi.cpp`: the monitors' resolution.

### `services/`

- `win32/windows_api.h`: the real API.

### `tests/`

- `unit/`: the unit tests;
- `e2e/`: the suite, its cases in `e2e/cases/`.

## Elsewhere

`runtime/build.sh` builds the runtime with its `*.cmake` files; `cmake/package.cmake` packs,
and `dpi.cpp` is where the DPI is. `app/*.S` are assembled.

```
missing/in_a_fence.cpp
```
"""


class Repository:
    """A git repository of FILES (empty files) and the page, all in its index."""

    def __init__(self, page=PAGE, files=FILES):
        self.root = Path(tempfile.mkdtemp())
        self.git("init", "-q")
        for name in files:
            self.add(name)
        (self.root / "docs").mkdir()
        (self.root / "docs/architecture.md").write_text(page, encoding="utf-8")
        self.git("add", "docs/architecture.md")

    def git(self, *arguments):
        subprocess.run(["git", "-C", str(self.root), *arguments], check=True,
                       capture_output=True)

    def add(self, name, to_index=True):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.touch()
        if to_index:
            self.git("add", name)
        return self

    def remove(self, name):
        self.git("rm", "-q", "-f", name)
        return self

    def problems(self):
        files, from_git = tracked_files(self.root)
        assert from_git, "the fixture is a git repository: git must list its files"
        page = (self.root / "docs/architecture.md").read_text(encoding="utf-8")
        return am.problems(page, files)[0]

    def close(self):
        shutil.rmtree(self.root)


def edited(old, new):
    if PAGE.count(old) != 1:
        raise AssertionError(f"{old!r} is {PAGE.count(old)} times in the page, not once")
    return PAGE.replace(old, new)


def line_of(text, page=PAGE):
    """":N:", the line of the page that holds text."""
    return next(f":{number}:" for number, line in enumerate(page.splitlines(), 1)
                if text in line)


class RealPage(unittest.TestCase):
    def test_the_map_is_true(self):
        files, _ = tracked_files(am.ROOT)
        wrong, count = am.problems((am.ROOT / am.PAGE).read_text(encoding="utf-8"), files)
        self.assertEqual(wrong, [])
        self.assertGreater(count, 0)


class Drift(unittest.TestCase):
    def check(self, repository, expected):
        try:
            wrong = repository.problems()
        finally:
            repository.close()
        self.assertEqual(len(wrong), len(expected), "\n".join(wrong))
        for line, words in zip(wrong, expected):
            for word in words:
                self.assertIn(word, line)

    def test_the_fixture_agrees(self):
        self.check(Repository(), [])

    def test_a_new_file_in_the_index_is_named(self):
        # The planted fault: an empty ui/x.cpp, added to git's index.
        self.check(Repository().add("ui/x.cpp"),
                   [["docs/architecture.md names no ui/x.cpp", "### `ui/`"]])

    def test_a_file_outside_the_index_is_not_the_maps(self):
        self.check(Repository().add("ui/x.cpp", to_index=False), [])

    def test_a_new_file_in_a_subfolder_and_in_each_mapped_folder(self):
        for name in ("forms/win32/popup_menu.cpp", "runtime/cxx.cmake", "cmake/unit_tests.cmake",
                     "services/status_text.h", "app/comctl32.def"):
            with self.subTest(name=name):
                self.check(Repository().add(name), [[f"names no {name}"]])

    def test_a_new_folder_of_tests(self):
        self.check(Repository().add("tests/sim/sim_scm.cpp"),
                   [["names no folder tests/sim/", "### `tests/`"]])

    def test_a_file_gone_from_the_tree_while_the_page_names_it(self):
        self.check(Repository().remove("ui/main_window.cpp"),
                   [["docs/architecture.md" + line_of("- `main_window.cpp`"),
                     "`main_window.cpp` (under ### `ui/`)",
                     "is no file"]])

    def test_the_page_edited(self):
        # (the edit, the words of each line expected)
        cases = [
            # A name.* pair that lost its line: both files are missing.
            ("- `dll_search.*`: the DLL search;\n", "",
             [["names no app/dll_search.cpp"], ["names no app/dll_search.h"]]),
            # One of a pair named alone: the other is missing.
            ("- `form.*`: a form;", "- `form.h`: a form;", [["names no forms/form.cpp"]]),
            # A name under another folder's heading is neither there nor here.
            ("- `win32/dpi.cpp`: the monitors", "- `dpi.cpp`: the monitors",
             [["names no forms/win32/dpi.cpp"],
              [line_of("`win32/dpi.cpp`"), "`dpi.cpp` (under ### `forms/`)",
               "neither forms/dpi.cpp nor dpi.cpp from the root"]]),
            # A file renamed on the page only.
            ("`runtime/build.sh` builds", "`runtime/fetch.sh` builds",
             [["names no runtime/build.sh"],
              [line_of("`runtime/build.sh` builds"), "`runtime/fetch.sh` is no file"]]),
            ("`main.cpp`: `WinMain`", "`entry.cpp`: `WinMain`",
             [["names no app/main.cpp"], ["`entry.cpp` (under ### `app/`) is no file"]]),
            # A pair or a pattern that matches nothing.
            ("`form.*`: a form", "`form.*`: a form, `layout.*`",
             [["`layout.*` (under ### `forms/`) is no file"]]),
            ("`app/*.S` are", "`app/*.asm` are", [["`app/*.asm` is no file"]]),
            ("its `*.cmake` files", "its `*.cmk` files", [["`*.cmk` is no file"]]),
            # A bare name outside the folders' sections: a file of that name anywhere.
            ("and `dpi.cpp` is where", "and `dpis.cpp` is where",
             [[line_of("and `dpi.cpp` is"), "`dpis.cpp` is no file"]]),
            # A folder of tests/ the page no longer names.
            (", its cases in `e2e/cases/`.", ".", [["names no folder tests/e2e/cases/"]]),
            # Each source extension is checked, another one is not.
            ("`load_config.S`: the", "`load_config.S`, `guard.S`, `x.sh`, `y.py`, `z.cmake`, "
             "`notes.txt`: the",
             [["`guard.S`"], ["`x.sh`"], ["`y.py`"], ["`z.cmake`"]]),
        ]
        for old, new, expected in cases:
            with self.subTest(new=new):
                self.check(Repository(page=edited(old, new)), expected)

    def test_a_heading_that_is_no_folder_ends_the_section(self):
        # Below it a bare name is a file of that name anywhere, not one of ui/.
        page = edited("### `ui/`\n", "### `ui/`\n\n#### The window\n\n")
        self.check(Repository(page=page), [["names no ui/main_window.cpp"]])


if __name__ == "__main__":
    unittest.main()
