#!/usr/bin/env python3
"""docs/architecture.md is a true map: every tracked file of the program's folders and every
folder of tests/ is on it, and every source file it names exists.

What the page names is what it writes in code spans (`...`), outside code blocks:

- a path from the repository's root (`app/entry.cpp`), anywhere on the page;
- under a heading that is one folder in a code span (### `forms/win32/`), a path from that
  folder (`dpi.cpp`), until the next heading;
- `name.*`, in either form: every file of that folder whose name is name and an extension
  (a header and its source on one line).

Checked:

- every tracked file of app/, ui/, forms/, services/, runtime/ and cmake/ is named;
- every folder of tests/ that holds a tracked file is named (`tests/e2e/cases/`, or
  `e2e/cases/` under ### `tests/`);
- every name with a source extension (.cpp, .h, .S, .cmake, .sh, .py), and every `name.*`
  or other pattern with "*", is a tracked file, or matches one: from the folder of its
  heading or from the root; a bare name outside a folder's section, a file of that name
  anywhere.

The files are those git tracks; outside a git checkout those of the tree, and the line
printed says so.

Usage: python3 tests/docs/architecture_map.py. Exits 1 and names each file missing from the
page, and each name on the page that is no file, with its line.
"""
import re
import sys
from dataclasses import dataclass
from pathlib import Path, PurePosixPath

sys.path.insert(0, str(Path(__file__).resolve().parent))
from links import prose_lines  # noqa: E402
from repository import tracked_files, tracked_folders  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
PAGE = "docs/architecture.md"
MAPPED = ("app", "ui", "forms", "services", "runtime", "cmake")
TESTS = "tests"
SOURCE_EXTENSIONS = (".cpp", ".h", ".S", ".cmake", ".sh", ".py")
CODE_SPAN = re.compile(r"(`+)\s*(.+?)\s*\1")
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$")
# What may be a file's name or path: no spaces, no <...> (a system header), no option, no
# extension alone (`.S`).
PATH_LIKE = re.compile(r"^[\w*][\w./*+-]*$")


@dataclass
class Name:
    line: int
    text: str     # as written
    folder: str   # of the heading it stands under, "" where none


def named(page):
    """Every Name that the page writes in a code span outside code."""
    names, folder = [], ""
    for number, line, _ in prose_lines(page):
        heading = HEADING.match(line)
        if heading:
            spans = CODE_SPAN.fullmatch(heading.group(1).strip())
            folder = spans.group(2).strip("/") if spans and spans.group(2).endswith("/") else ""
            continue
        for span in CODE_SPAN.finditer(line):
            text = span.group(2)
            if PATH_LIKE.match(text):
                names.append(Name(number, text, folder))
    return names


def pattern(text):
    """A regular expression of a name with "*" (which matches within one path part)."""
    return re.compile("".join("[^/]*" if c == "*" else re.escape(c) for c in text) + r"\Z")


def candidates(name):
    """The paths from the root that a name may mean: from its heading's folder, then from the
    root."""
    text = name.text.rstrip("/")
    paths = [text]
    if name.folder:
        paths.insert(0, str(PurePosixPath(name.folder) / text))
    return paths


def resolve(name, files):
    """The tracked files that a name names, or matches where it has a "*"."""
    if "*" in name.text:
        for path in candidates(name):
            found = {f for f in files if pattern(path).match(f)}
            if found:
                return found
        if not name.folder and "/" not in name.text:
            return {f for f in files if pattern(name.text).match(PurePosixPath(f).name)}
        return set()
    for path in candidates(name):
        if path in files:
            return {path}
    if not name.folder and "/" not in name.text:
        return {f for f in files if PurePosixPath(f).name == name.text}
    return set()


def covers(name, files, folders):
    """The files and folders that a name puts on the map: a path, or a `name.*` of one
    folder."""
    text = name.text.rstrip("/")
    covered = set()
    if re.fullmatch(r"[^*]+\.\*", text):
        for path in candidates(name):
            covered |= {f for f in files if pattern(path).match(f)}
    elif "*" not in text:
        covered |= {path for path in candidates(name) if path in files or path in folders}
    return covered


def is_source(text):
    return text.endswith(SOURCE_EXTENSIONS) or "*" in text


def problems(page, files):
    """The lines that say what is wrong with the map: files and folders missing from it,
    names on it that are no file."""
    folders = tracked_folders(files)
    names = named(page)
    on_map = set()
    for name in names:
        on_map |= covers(name, files, folders)

    wrong = []
    mapped = sorted(f for f in files if f.split("/")[0] in MAPPED)
    for path in mapped:
        if path not in on_map:
            folder = str(PurePosixPath(path).parent)
            wrong.append(f"{PAGE} names no {path} (a tracked file of {folder}/): add a line "
                         f"for it under ### `{folder}/`")
    for folder in sorted(f for f in folders if f.startswith(TESTS + "/")):
        if folder not in on_map:
            wrong.append(f"{PAGE} names no folder {folder}/: add a line for it under "
                         f"### `{TESTS}/`")
    for name in names:
        if is_source(name.text) and not resolve(name, files):
            if name.folder:
                wrong.append(f"{PAGE}:{name.line}: `{name.text}` (under ### `{name.folder}/`) "
                             f"is no file: neither {name.folder}/{name.text} nor "
                             f"{name.text} from the root")
            else:
                wrong.append(f"{PAGE}:{name.line}: `{name.text}` is no file of the repository")
    return wrong, len(mapped)


def main():
    files, from_git = tracked_files(ROOT)
    wrong, count = problems((ROOT / PAGE).read_text(encoding="utf-8"), files)
    for line in wrong:
        print(line, file=sys.stderr)
    if wrong:
        return 1
    tests = sum(1 for f in tracked_folders(files) if f.startswith(TESTS + "/"))
    print(f"{PAGE} maps all {count} files of {'/, '.join(MAPPED)}/ and the {tests} folders "
          f"of {TESTS}/, and every source file it names exists"
          + ("" if from_git else " (no git checkout: the files of the tree)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
