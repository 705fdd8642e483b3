#!/usr/bin/env python3
"""A save of the listing under Wine: two builds of dienste.exe in the same alternating
rounds, with 700 services more than the prefix's own.

Usage: python3 bench/wine/save_compare.py --build BUILD_DIR --other PATH [--dienste PATH]
                                          [--rounds N] [--saves N] [--json FILE] [--log FILE]

In each round each program is launched once (the order turning from round to round, so that
a drift of a shared, noisy machine hits both alike), and the probe clicks its save button
--saves times: each click is a BM_CLICK sent to the button, which returns once the save has
run, timed around the call by QueryPerformanceCounter inside the prefix. A save that shows a
box fails the run. Prints each program's median over all saves, the median of the rounds'
own ratios, and the listing's size. c:\\dienste.txt is the prefix's, on the disk of the
build folder's machine. Never fails because of a figure.
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_wine import MANY, PROGRAM, BenchError, add_prefix_arguments, median, register_many, run_in_prefix  # noqa: E402

OTHER = "dienste_other.exe"
WINDOW_MS = "15000"
SETTLE_MS = "2000"


def saves_of(host, exe, saves):
    """Launches the program, times `saves` saves, ends it; the times in seconds."""
    program = host.launch(exe)
    try:
        host.probe_ok("shown", WINDOW_MS, SETTLE_MS, timeout=40)
        times = [r.us / 1e6 for r in host.probe_ok("time-saves", str(saves), timeout=60).all("SAVETIME")]
    finally:
        program.end()
        host.probe_ok("window-gone", "5000")
    if len(times) != saves:
        raise BenchError(f"{exe}: {len(times)} saves timed, expected {saves}")
    return times


def compare(host, rounds, saves):
    programs = [PROGRAM, OTHER]
    times = {exe: [] for exe in programs}
    ratios = []
    for round_ in range(rounds):
        order = programs if round_ % 2 == 0 else programs[::-1]
        medians = {}
        for exe in order:
            these = saves_of(host, exe, saves)
            times[exe] += these
            medians[exe] = median(these)
        ratios.append(medians[PROGRAM] / medians[OTHER])
    size = host.listing_file.stat().st_size
    figure = {
        "rounds": rounds, "saves_per_round": saves, "listing_bytes": size, "times_s": times,
        "medians_s": {exe: median(t) for exe, t in times.items()},
        "dienste_to_other_paired": median(ratios),
    }
    m = figure["medians_s"]
    print(
        f"save of the listing ({size} bytes, {rounds} rounds of {saves} saves, medians):\n"
        f"  dienste.exe {m[PROGRAM] * 1000:.2f} ms, the other build {m[OTHER] * 1000:.2f} ms; "
        f"dienste.exe ÷ the other build {m[PROGRAM] / m[OTHER]:.2f} "
        f"(rounds' ratios {figure['dienste_to_other_paired']:.2f})",
        flush=True,
    )
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_prefix_arguments(parser)
    parser.add_argument("--other", required=True, type=Path, help="the other dienste.exe, saving in the same rounds")
    parser.add_argument("--rounds", type=int, default=10, help="rounds (each program launched once a round)")
    parser.add_argument("--saves", type=int, default=20, help="saves per program and round")
    args = parser.parse_args()

    def measure(host, figures):
        register_many(host)
        figures["many"] = compare(host, args.rounds, args.saves)
        figures["services_more"] = MANY

    return run_in_prefix(args, {OTHER: args.other.resolve()}, measure)


if __name__ == "__main__":
    sys.exit(main())
