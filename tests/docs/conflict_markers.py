#!/usr/bin/env python3
"""No file of the repository holds what a merge leaves where it could not join two sides.

git writes a conflict as a line "<<<<<<< side", the one side's lines, a line "=======", the
other side's, and a line ">>>>>>> side" (with diff3 also "||||||| base" before "======="). A
line that begins with seven "<", "|" or ">" and then a space or its end is such a marker
anywhere. Seven "=" alone on a line is also a Markdown heading's underline (setext), so it
counts only in a file that holds one of the other markers.

The files are those git tracks; outside a git checkout every file of the tree but the build
folders, and the line printed says so.

Usage: python3 tests/docs/conflict_markers.py. Exits 1 and names every marker's file and line.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from repository import tracked_files  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
SIDE = re.compile(rb"^(<{7}|\|{7}|>{7})(?: |$)")
BETWEEN = re.compile(rb"^={7}$")


def markers(data):
    """(line number, line) of the conflict markers in a file's bytes."""
    lines = [line.rstrip(b"\r") for line in data.split(b"\n")]
    sides = [(number, line) for number, line in enumerate(lines, 1) if SIDE.match(line)]
    if not sides:
        return []
    between = [(number, line) for number, line in enumerate(lines, 1) if BETWEEN.match(line)]
    return sorted(sides + between)


def conflicts(root=ROOT):
    """(["file:line: marker"], files read, from git)."""
    files, from_git = tracked_files(root)
    found = []
    for name in sorted(files):
        path = Path(root) / name
        if not path.is_file() or path.is_symlink():  # deleted, or a link git stores as its target
            continue
        for number, line in markers(path.read_bytes()):
            found.append(f"{name}:{number}: {line.decode('utf-8', 'replace')}")
    return found, len(files), from_git


def main():
    found, count, from_git = conflicts()
    what = "tracked files" if from_git else "files of the tree (no git checkout)"
    if found:
        print(f"merge conflict markers in {what}:\n  " + "\n  ".join(found), file=sys.stderr)
        return 1
    print(f"no merge conflict marker in {count} {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
