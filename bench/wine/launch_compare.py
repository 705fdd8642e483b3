#!/usr/bin/env python3
"""Launch to a filled window under Wine: two builds of dienste.exe and the hand-written
baseline in the same alternating rounds, with the prefix's services and with 700 more.

Usage: python3 bench/wine/launch_compare.py --build BUILD_DIR --other PATH [--dienste PATH]
                                            [--runs N] [--json FILE] [--log FILE]

Compares the dienste.exe under BUILD_DIR (or --dienste) with another one (--other, an
earlier build, say) and with bench_handwritten.exe, each launched once per round, the order
turning from round to round, so that a drift of a shared, noisy machine hits all three alike.
The launch is bench_wine.py's (time from starting the program to its window shown, its list
filled and its thread answering). Prints the medians, each program's ratio to the
hand-written one (of the medians, and the median of the rounds' own ratios), and dienste.exe
against the other build the same way. Never fails because of a figure.
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_wine import (  # noqa: E402
    FAILED_LAUNCHES_ALLOWED, HANDWRITTEN, MANY, PROGRAM, TITLE, add_prefix_arguments, alternating_launches, median,
    register_many, run_in_prefix, win32_services,
)

OTHER = "dienste_other.exe"


def paired(times, a, b):
    return median([x / y for x, y in zip(times[a], times[b])])


def compare(host, runs, label):
    rows = win32_services(host)
    programs = [PROGRAM, OTHER, HANDWRITTEN]
    # Now and then a Wine process dies or hangs at start, for any of the programs: each such
    # launch is reported and run again, up to one in fifty.
    allowed = max(FAILED_LAUNCHES_ALLOWED, runs * len(programs) // 50)
    times, failed = alternating_launches(host, [(exe, TITLE, rows) for exe in programs], runs, allowed)
    medians = {exe: median(t) for exe, t in times.items()}
    figure = {
        "services": rows, "runs": runs, "times_s": times, "medians_s": medians,
        "dienste_to_handwritten": medians[PROGRAM] / medians[HANDWRITTEN],
        "dienste_to_handwritten_paired": paired(times, PROGRAM, HANDWRITTEN),
        "other_to_handwritten": medians[OTHER] / medians[HANDWRITTEN],
        "other_to_handwritten_paired": paired(times, OTHER, HANDWRITTEN),
        "dienste_to_other": medians[PROGRAM] / medians[OTHER],
        "dienste_to_other_paired": paired(times, PROGRAM, OTHER),
        "failed_launches": failed,
    }
    print(
        f"launch to filled window, {label} ({rows} Win32 services, {runs} rounds, medians):\n"
        f"  dienste.exe {medians[PROGRAM] * 1000:.0f} ms, the other build {medians[OTHER] * 1000:.0f} ms, "
        f"hand-written {medians[HANDWRITTEN] * 1000:.0f} ms\n"
        f"  dienste.exe ÷ hand-written {figure['dienste_to_handwritten']:.3f} "
        f"(rounds' ratios {figure['dienste_to_handwritten_paired']:.3f}); "
        f"the other build ÷ hand-written {figure['other_to_handwritten']:.3f} "
        f"(rounds' ratios {figure['other_to_handwritten_paired']:.3f}); "
        f"dienste.exe ÷ the other build {figure['dienste_to_other']:.3f} "
        f"(rounds' ratios {figure['dienste_to_other_paired']:.3f})",
        flush=True,
    )
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_prefix_arguments(parser)
    parser.add_argument("--other", required=True, type=Path, help="the other dienste.exe, launched in the same rounds")
    parser.add_argument("--runs", type=int, default=160, help="rounds per case")
    args = parser.parse_args()

    def measure(host, figures):
        figures["default"] = compare(host, args.runs, "the prefix's services")
        register_many(host)
        figures["many"] = compare(host, args.runs, f"{MANY} services more")

    return run_in_prefix(args, {OTHER: args.other.resolve()}, measure)


if __name__ == "__main__":
    sys.exit(main())
