#!/usr/bin/env python3
"""Every relative link of README.md and of the pages of docs/ leads somewhere.

A link [text](target), an image ![alt](target) or a reference [name]: target, outside code:
a target without a scheme must name a file or folder of the repository, relative to the page,
and a "#heading" after it (or alone: the page itself) one of that page's headings, as GitHub
makes their anchors. Links to the web are not followed.

Of the repository means inside its root and tracked by git (`git ls-files`, or a folder
holding such a file): a link to a git-ignored file (build/CMakeCache.txt) leads nowhere on
GitHub or in a fresh clone. Outside a git checkout (an exported tree) there is no index to
ask: a file or folder inside the root that exists counts, the build folders excepted, and
the line printed says so.

Usage: python3 tests/docs/links.py. Exits 1 and names every broken link where not.
"""
import os
import re
import sys
from pathlib import Path
from urllib.parse import unquote

sys.path.insert(0, str(Path(__file__).resolve().parent))
from repository import tracked_files, tracked_folders  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def pages(root=ROOT):
    return [root / "README.md", *sorted((root / "docs").glob("*.md"))]


def prose_lines(text):
    """(line number, line, the line with its code spans blanked) outside fenced and indented
    code. Inside a list item, indented code starts four columns right of the item's text, so
    a paragraph that continues the item is prose."""
    fence, after_blank, code_at, item_at = None, True, None, 0
    for number, line in enumerate(text.splitlines(), 1):
        opening = re.match(r"^ *(`{3,}|~{3,})", line)
        if fence:
            if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                fence = None
            continue
        if not line.strip():
            after_blank = True
            continue
        indent = len(line) - len(line.lstrip(" "))
        if code_at is not None and indent >= code_at:
            continue
        code_at = None
        if after_blank and indent >= item_at + 4:
            code_at = item_at + 4
            continue
        if opening:
            fence = opening.group(1)
            continue
        item = re.match(r"^ *(?:[-*+]|\d+[.)]) +", line)
        if item:
            item_at = item.end()
        elif after_blank and indent < item_at:
            item_at = 0
        after_blank = False
        yield number, line, re.sub(r"(`+)(?:(?!\1).)+?\1", lambda span: " " * len(span.group()),
                                   line)


def anchor(heading):
    """GitHub's anchor of a heading's text: lower case, punctuation out, spaces to hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip()).lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(text):
    """The anchors of a page's headings, a repeated one numbered as GitHub numbers it."""
    seen, found = {}, set()
    for _, line, _ in prose_lines(text):
        heading = re.match(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        name = anchor(heading.group(1))
        count = seen.get(name, 0)
        seen[name] = count + 1
        found.add(name if count == 0 else f"{name}-{count}")
    return found


def links(text):
    """(line number, target) of every link outside code; a link's text may break across
    lines."""
    lines = text.splitlines()
    prose = [""] * len(lines)  # code left out, line numbers kept
    for number, _, line in prose_lines(text):
        prose[number - 1] = line
    joined = "\n".join(prose)
    found = [(joined.count("\n", 0, match.start()) + 1, match.group(1))
             for match in INLINE.finditer(joined)]
    found += [(number, reference.group(1)) for number, line in enumerate(prose, 1)
              for reference in [REFERENCE.match(line)] if reference]
    return sorted(found)


def broken_links(page, root=ROOT, tracked=None):
    """["page:line: target: why"] of the page's relative links that lead nowhere. tracked:
    (files, from git) as tracked_files gives them, read here if not given."""
    root = Path(root).resolve()
    files, from_git = tracked or tracked_files(root)
    folders = tracked_folders(files)
    problems = []
    where = page.relative_to(root)
    for number, target in links(page.read_text(encoding="utf-8")):
        if not target or SCHEME.match(target):
            continue
        path, _, fragment = target.partition("#")
        # Where the link points as written, and where a link in the tree would take it.
        named = Path(os.path.normpath(page.parent / unquote(path))) if path else page
        destination = named.resolve()
        if not destination.exists():
            problems.append(f"{where}:{number}: {target}: no file {unquote(path)}")
            continue
        if not named.is_relative_to(root) or not destination.is_relative_to(root):
            problems.append(f"{where}:{number}: {target}: outside the repository")
            continue
        relative = named.relative_to(root).as_posix()
        if relative not in files and not (destination.is_dir() and relative in folders):
            why = "not tracked by git" if from_git else "in a build folder"
            problems.append(f"{where}:{number}: {target}: not in the repository ({why})")
            continue
        if not fragment:
            continue
        if destination.suffix != ".md" or not destination.is_file():
            problems.append(f"{where}:{number}: {target}: #{fragment} in a file without headings")
        elif unquote(fragment).lower() not in anchors(destination.read_text(encoding="utf-8")):
            problems.append(f"{where}:{number}: {target}: no heading #{fragment} in "
                            f"{destination.relative_to(root)}")
    return problems


def main():
    checked = pages()
    tracked = tracked_files(ROOT)
    problems = [problem for page in checked for problem in broken_links(page, ROOT, tracked)]
    if problems:
        print("links that lead nowhere:\n  " + "\n  ".join(problems), file=sys.stderr)
        return 1
    count = sum(1 for page in checked for _ in links(page.read_text(encoding="utf-8")))
    how = ("to files git tracks" if tracked[1]
           else "to files inside the tree (no git checkout: existence only)")
    print(f"{count} links of {len(checked)} pages lead somewhere, {how}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
