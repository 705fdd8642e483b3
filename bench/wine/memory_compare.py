#!/usr/bin/env python3
"""Private memory after start-up under Wine: dienste.exe beside the hand-written baseline and
the empty window in the same alternating rounds, with the prefix's services and with 700 more.

Usage: python3 bench/wine/memory_compare.py --build BUILD_DIR [--dienste PATH] [--other PATH]
                                            [--runs N] [--json FILE] [--log FILE]

Each program is launched once per round, the order turning from round to round, in one
prefix with one wineserver. Its memory is read at the launch benchmark's moment (bench_wine.py:
the window shown, its list holding every service, its thread answering), before the window
is closed, in two views:
- Linux's, of the program's own process, read by this driver while the watcher holds the
  window open, from /proc/PID/smaps_rollup: Anonymous + Swap, the pages that the process
  itself filled (heaps, stacks, the copies Wine makes of an image, pages written over a
  mapped file), the headline figure; the part of it inside the program's image
  (/proc/PID/smaps); Private_Clean + Private_Dirty, every page that no other process maps,
  which adds file pages and so moves with the page cache and with what else runs; Pss and
  Rss.
- Windows': GetProcessMemoryInfo, read by bench_watch.exe inside the prefix. PagefileUsage is
  the process's commit charge, which PrivateUsage repeats on Windows; WorkingSetSize.
--other launches another dienste.exe (an earlier build, say) in the same rounds. Prints each
measure's median per program, dienste.exe's ratio to the hand-written one (of the whole, and
of what each has above the empty window), and how Wine's counters compare with the Linux
figures read just after them. A measure that is 0 in every reading is reported as such.
Fails only when a reading could not be made, never because of a figure. What Wine keeps for
the program elsewhere (wineserver's records of its windows and handles, the X server's
pixmaps) is in neither view.
"""

import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_wine import (  # noqa: E402
    EMPTY, EMPTY_TITLE, HANDWRITTEN, MANY, PROGRAM, TITLE, BenchError, add_prefix_arguments, alternating_launches,
    filled_launch, median, register_many, run_in_prefix, win32_services,
)

OTHER = "dienste_other.exe"
COMM_LENGTH = 15  # Linux keeps this much of a process's name in /proc/PID/comm
# name -> what it is, in the order printed; every value in bytes.
MEASURES = {
    "private": "Anonymous + Swap (smaps_rollup)",
    "image": "  of it inside the program's image (smaps)",
    "unshared": "Private_Clean + Private_Dirty (smaps_rollup)",
    "pss": "Pss (smaps_rollup)",
    "rss": "Rss (smaps_rollup)",
    "pagefile_usage": "PagefileUsage (GetProcessMemoryInfo)",
    "private_usage": "PrivateUsage (GetProcessMemoryInfo)",
    "working_set": "WorkingSetSize (GetProcessMemoryInfo)",
}
# Wine's counter -> the Linux figure it is compared with.
CHECKS = {"pagefile_usage": "rss_anon_swap", "working_set": "rss"}
CHECKED = {"rss_anon_swap": "RssAnon + VmSwap (status)", "rss": "Rss"}
MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) ")


def kib_fields(text):
    """The "Name:  N kB" lines of a /proc file, in bytes."""
    fields = {}
    for line in text.splitlines():
        name, _, value = line.partition(":")
        number, _, unit = value.strip().partition(" ")
        if unit == "kB":
            fields[name] = int(number) * 1024
    return fields


def private_within(smaps, low, high):
    """Anonymous + Swap of the mappings of /proc/PID/smaps inside [low, high)."""
    total, inside = 0, False
    for line in smaps.splitlines():
        mapping = MAPPING.match(line)
        if mapping:
            start, end = (int(bound, 16) for bound in mapping.groups())
            if start < high and end > low and not (low <= start and end <= high):
                raise BenchError(f"mapping {line.split()[0]} lies across the image's bounds")
            inside = low <= start and end <= high
        elif inside and line.startswith(("Anonymous:", "Swap:")):
            total += kib_fields(line)[line.split(":")[0]]
    return total


def read_memory(exe):
    """What while_shown does for the memory: the watcher's MEMORY, then the program's Linux
    process, then the watcher is let close the window."""

    def read(program, watch, lines):
        _, counters = lines.expect("MEMORY")
        proc = Path(f"/proc/{program.pid}")
        comm = (proc / "comm").read_text().strip()
        if comm != exe[:COMM_LENGTH]:
            raise BenchError(f"process {program.pid} is {comm!r}, not {exe}")
        rollup = kib_fields((proc / "smaps_rollup").read_text())
        image = private_within((proc / "smaps").read_text(), counters.image_base,
                               counters.image_base + counters.image_size)
        status = kib_fields((proc / "status").read_text())
        watch.stdin.write(b"close\n")
        watch.stdin.close()
        try:
            return {
                "private": rollup["Anonymous"] + rollup["Swap"],
                "image": image,
                "unshared": rollup["Private_Clean"] + rollup["Private_Dirty"],
                "pss": rollup["Pss"],
                "rss": rollup["Rss"],
                "pagefile_usage": counters.pagefile,
                "private_usage": counters.private,
                "working_set": counters.working_set,
                "rss_anon_swap": status["RssAnon"] + status["VmSwap"],
            }
        except KeyError as missing:
            raise BenchError(f"no {missing} in {proc}") from missing

    return read


def memory_at_start(host, exe, title, rows):
    return filled_launch(host, exe, title, rows, mode="memory", while_shown=read_memory(exe))[1]


def kib(value):
    return f"{value / 1024:,.0f}"


def print_table(header, table):
    widths = [max(len(line[i]) for line in [header, *table]) for i in range(len(header))]
    for line in [header, *table]:
        print("  " + "  ".join(cell.ljust(w) if i == 0 else cell.rjust(w)
                               for i, (cell, w) in enumerate(zip(line, widths))), flush=True)


def compare(host, runs, label, other):
    rows = win32_services(host)
    programs = [(PROGRAM, TITLE, rows)] + ([(OTHER, TITLE, rows)] if other else []) + \
        [(HANDWRITTEN, TITLE, rows), (EMPTY, EMPTY_TITLE, -1)]
    names = [exe for exe, _, _ in programs]
    readings, failed = alternating_launches(host, programs, runs, measure=memory_at_start)
    measured = [m for m in MEASURES if any(r[m] for exe in names for r in readings[exe])]
    medians = {exe: {m: median([r[m] for r in readings[exe]]) for m in MEASURES} for exe in names}

    def ratio(a, b):
        return a / b if b else None

    def above_empty(exe, measure):
        return medians[exe][measure] - medians[EMPTY][measure]

    figure = {
        "services": rows, "runs": runs, "readings": readings, "medians": medians,
        "zero_in_every_reading": [m for m in MEASURES if m not in measured],
        "dienste_to_handwritten": {m: ratio(medians[PROGRAM][m], medians[HANDWRITTEN][m]) for m in measured},
        "dienste_to_handwritten_above_empty": {
            m: ratio(above_empty(PROGRAM, m), above_empty(HANDWRITTEN, m)) for m in measured
        },
        # Each reading's Wine counter less the Linux figure read just after it.
        "wine_less_linux": {
            counter: {exe: [r[counter] - r[linux] for r in readings[exe]] for exe in names}
            for counter, linux in CHECKS.items()
        },
        "failed_launches": failed,
    }
    if other:
        figure["dienste_to_other"] = {m: ratio(medians[PROGRAM][m], medians[OTHER][m]) for m in measured}

    def shown(value):
        return "-" if value is None else f"{value:.3f}"

    print(f"memory at the filled window, {label} ({rows} Win32 services, {runs} rounds, medians in KiB):", flush=True)
    header = ["", *names, f"{PROGRAM} ÷ hand-written", "the same above the empty window"]
    if other:
        header.append(f"{PROGRAM} ÷ the other build")
    table = []
    for measure in measured:
        line = [MEASURES[measure], *(kib(medians[exe][measure]) for exe in names),
                shown(figure["dienste_to_handwritten"][measure]),
                shown(figure["dienste_to_handwritten_above_empty"][measure])]
        if other:
            line.append(shown(figure["dienste_to_other"][measure]))
        table.append(line)
    print_table(header, table)
    for measure in figure["zero_in_every_reading"]:
        print(f"  {MEASURES[measure]}: 0 in every reading of every program", flush=True)
    for counter, linux in CHECKS.items():
        differences = [d for exe in names for d in figure["wine_less_linux"][counter][exe]]
        print(f"  {MEASURES[counter]} less {CHECKED[linux]} read just after: from "
              f"{min(differences) / 1024:+,.0f} to {max(differences) / 1024:+,.0f} KiB over all readings", flush=True)
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_prefix_arguments(parser)
    parser.add_argument("--other", type=Path, help="another dienste.exe, launched in the same rounds")
    parser.add_argument("--runs", type=int, default=20, help="rounds per case (at least 5)")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("--runs must be at least 5")

    def measure(host, figures):
        figures["default"] = compare(host, args.runs, "the prefix's services", args.other)
        register_many(host)
        figures["many"] = compare(host, args.runs, f"{MANY} services more", args.other)

    more = {OTHER: args.other.resolve()} if args.other else {}
    return run_in_prefix(args, more, measure)


if __name__ == "__main__":
    sys.exit(main())
