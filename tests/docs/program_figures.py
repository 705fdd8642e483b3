#!/usr/bin/env python3
"""The figures that docs/ gives of the built dienste.exe are the build's: its size, its guard
table's entries and its guarded call sites.

Each page that gives them says once which toolchain they were measured with, as "measured
with clang-19 VERSION, lld-19 VERSION and mingw-w64-x86-64-dev VERSION" (Debian's package
versions). Where the installed packages are those, every figure must be the build's. Where
they differ, another toolchain may make another program: the check prints both sides and
passes, so that a Debian update alone fails nothing; --update then records the new figures.

The figures are read as the commands that the pages name print them: the file's size, the
load configuration's GuardCFFunctionCount (llvm-readobj's), and the guarded call sites that
the binary check counts (its own reader, tests/hardening/check_binary.py).

Usage: /usr/bin/python3 tests/docs/program_figures.py [--update] DIENSTE_EXE
(Debian's python3, for python3-pefile. --update: writes the build's figures and the installed
versions into the pages.) Exits 1 and names each figure that differs where not.
"""
import argparse
import re
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# The toolchain that makes dienste.exe: its Debian packages, in the order the pages name them.
PACKAGES = ("clang-19", "lld-19", "mingw-w64-x86-64-dev")
VERSION = r"[\w.+~:-]*[\w+~]"
MEASURED_WITH = re.compile(r"measured\s+with\s+(\S+)\s+(" + VERSION + r"),\s+(\S+)\s+("
                           + VERSION + r")\s+and\s+(\S+)\s+(" + VERSION + ")")
UPDATE = "/usr/bin/python3 tests/docs/program_figures.py --update build-win/dienste.exe"


class Mismatch(Exception):
    pass


@dataclass(frozen=True)
class Figure:
    page: str
    what: str
    pattern: str  # one group: the figure, as written
    key: str      # of what measure() returns


FIGURES = (
    Figure("docs/releasing.md", "the program's size in bytes",
           r"builds\s+it\s+with\s+clang\s+\d+\s+and\s+lld\s+\d+\s+against\s+mingw-w64,\s+it\s+is\s+"
           r"([\d,]+)\s+bytes", "size"),
    Figure("docs/security.md", "GuardCFFunctionCount", r"GuardCFFunctionCount:\s+(\d+)",
           "guard_entries"),
    Figure("docs/security.md", "the guarded call sites",
           r"binary\s+check\s+counts\s+(\d+)\s+guarded\s+call\s+sites", "call_sites"),
)


def written(value, like):
    """value written as the figure `like` is: with thousands separators where it has them."""
    return f"{value:,}" if "," in like else str(value)


def figure_at(text, figure):
    """The match of a figure on its page; Mismatch unless the page gives it exactly once."""
    found = list(re.finditer(figure.pattern, text))
    if len(found) != 1:
        raise Mismatch(f"{figure.page} gives {figure.what} {len(found)} times in the form the "
                       f"check reads (/{figure.pattern}/), not once")
    return found[0]


def versions_at(text, page):
    """The match of the page's one "measured with ..." and {package: version} of it."""
    found = list(MEASURED_WITH.finditer(text))
    if len(found) != 1:
        raise Mismatch(f"{page} says {len(found)} times which toolchain its figures were "
                       f"measured with (\"measured with {PACKAGES[0]} VERSION, {PACKAGES[1]} "
                       f"VERSION and {PACKAGES[2]} VERSION\"), not once")
    groups = found[0].groups()
    return found[0], dict(zip(groups[0::2], groups[1::2]))


def installed_versions(packages=PACKAGES):
    """{package: Debian's version of it installed, None where it is not}."""
    versions = {}
    for package in packages:
        try:
            query = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                                   capture_output=True, text=True)
            versions[package] = query.stdout.strip() if query.returncode == 0 else None
        except FileNotFoundError:  # no dpkg: not Debian
            versions[package] = None
        if versions[package] == "":
            versions[package] = None
    return versions


def measure(program):
    """{key: figure} of a dienste.exe, read as the pages' commands read it."""
    sys.path.insert(0, str(ROOT / "tests/hardening"))
    import check_binary  # noqa: E402 - python3-pefile: only where a program is measured

    data = Path(program).read_bytes()
    pe = check_binary.read_pe(data)
    config = check_binary.load_config(pe)
    if config is None:
        raise Mismatch(f"{program} has no load configuration")
    return {
        "size": len(data),
        "guard_entries": config["GuardCFFunctionCount"],
        "call_sites": len(check_binary.guarded_call_sites(
            program, config["GuardCFDispatchFunctionPointer"])),
    }


def compare(pages, measured, installed):
    """(lines to print, lines of what differs) of the pages' figures against the build's.
    pages: {name: text}; measured: measure()'s; installed: installed_versions()'s."""
    said, wrong = [], []
    for page in sorted({figure.page for figure in FIGURES}):
        text = pages[page]
        _, recorded = versions_at(text, page)
        figures = [(figure, figure_at(text, figure).group(1))
                   for figure in FIGURES if figure.page == page]
        toolchain = ", ".join(f"{package} {version}" for package, version in recorded.items())
        if recorded != installed:
            differing = ", ".join(f"{package} {installed.get(package) or 'not installed'}"
                                  for package in PACKAGES
                                  if recorded.get(package) != installed.get(package))
            said.append(f"{page}: measured with {toolchain}; installed: {differing}. Not "
                        "compared: " + "; ".join(
                            f"{figure.what} {value}, the build's "
                            f"{written(measured[figure.key], value)}"
                            for figure, value in figures)
                        + f". To record the build's: {UPDATE}")
            continue
        for figure, value in figures:
            build = written(measured[figure.key], value)
            if value == build:
                said.append(f"{page}: {figure.what} {value}, as built ({toolchain})")
            else:
                wrong.append(f"{page}: {figure.what} {value}, the build's {build}, with the "
                             f"same {toolchain}")
    return said, wrong


def updated(pages, measured, installed):
    """{name: text} of the pages with the build's figures and the installed versions."""
    result = {}
    for page in sorted({figure.page for figure in FIGURES}):
        text = pages[page]
        edits = []
        for figure in FIGURES:
            if figure.page == page:
                at = figure_at(text, figure)
                edits.append((at.start(1), at.end(1),
                              written(measured[figure.key], at.group(1))))
        versions, _ = versions_at(text, page)
        for number, package in enumerate(PACKAGES):
            edits.append((versions.start(2 * number + 1), versions.end(2 * number + 1), package))
            edits.append((versions.start(2 * number + 2), versions.end(2 * number + 2),
                          installed.get(package) or "not-installed"))
        for start, end, new in sorted(edits, reverse=True):
            text = text[:start] + new + text[end:]
        result[page] = text
    return result


def read_pages(root=ROOT):
    return {page: (root / page).read_text(encoding="utf-8")
            for page in sorted({figure.page for figure in FIGURES})}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--update", action="store_true")
    parser.add_argument("program", type=Path)
    args = parser.parse_args()
    pages = read_pages()
    measured, installed = measure(args.program), installed_versions()
    if args.update:
        for page, text in updated(pages, measured, installed).items():
            if text != pages[page]:
                (ROOT / page).write_text(text, encoding="utf-8")
                print(f"{page}: written")
        pages = read_pages()
    said, wrong = compare(pages, measured, installed)
    print("\n".join(said))
    if wrong:
        raise Mismatch("; ".join(wrong) + f". Where the build is right: {UPDATE}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Mismatch as failure:
        print(f"docs/ and the built program differ: {failure}", file=sys.stderr)
        sys.exit(1)
