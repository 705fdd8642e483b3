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
import json
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_wine import (  # noqa: E402
    FAILED_LAUNCHES_ALLOWED, HANDWRITTEN, MANY, PROGRAM, PROGRAMS, TITLE, BenchError, LaunchFailed, median,
    register_many, time_launch, win32_services,
)
from host import HostError  # noqa: E402
from machine import find_programs  # noqa: E402
from wine_host import WineHost  # noqa: E402
from wine_prefix import WineRun  # noqa: E402

OTHER = "dienste_other.exe"


def paired(times, a, b):
    return median([x / y for x, y in zip(times[a], times[b])])


def compare(host, runs, label):
    rows = win32_services(host)
    programs = [PROGRAM, OTHER, HANDWRITTEN]
    for exe in programs:  # once each first, not counted: the pages come into the cache
        time_launch(host, exe, TITLE, rows)
    times = {exe: [] for exe in programs}
    failed = []
    # Now and then a Wine process dies or hangs at start, for any of the programs: each such
    # launch is reported and run again, up to one in fifty.
    allowed = max(FAILED_LAUNCHES_ALLOWED, runs * len(programs) // 50)
    for run in range(runs):
        shift = run % len(programs)
        for exe in programs[shift:] + programs[:shift]:
            while True:
                try:
                    times[exe].append(time_launch(host, exe, TITLE, rows))
                    break
                except LaunchFailed as failure:
                    failed.append(str(failure))
                    print(f"  a launch did not come up, run again: {failure}", flush=True)
                    if len(failed) > allowed:
                        raise BenchError(f"{len(failed)} launches did not come up") from failure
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
    parser.add_argument("--build", required=True, type=Path, help="the mingw build folder")
    parser.add_argument("--dienste", type=Path, help="the dienste.exe to measure instead of the one under --build")
    parser.add_argument("--other", required=True, type=Path, help="the other dienste.exe, launched in the same rounds")
    parser.add_argument("--runs", type=int, default=160, help="rounds per case")
    parser.add_argument("--json", type=Path, help="write the figures here as well")
    parser.add_argument("--log", type=Path, help="write what the Wine processes print here")
    args = parser.parse_args()

    run = WineRun(args.log, "dienste-bench", tools=WineHost.tools)
    figures = {"load_average_before": os.getloadavg()}
    print("load average before: " + ", ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    try:
        programs = find_programs(args.build.resolve(), PROGRAMS, {PROGRAM: args.dienste})
        programs[OTHER] = args.other.resolve()
        run.set_up()
        host = run.new_machine("bench", programs)
        figures["default"] = compare(host, args.runs, "the prefix's services")
        register_many(host)
        figures["many"] = compare(host, args.runs, f"{MANY} services more")
    except (BenchError, HostError, subprocess.SubprocessError, OSError) as error:
        print(f"BENCHMARK COULD NOT RUN: {error}", file=sys.stderr, flush=True)
        return 1
    finally:
        run.tear_down()
    figures["load_average_after"] = os.getloadavg()
    print("load average after: " + ", ".join(f"{x:.2f}" for x in os.getloadavg()), flush=True)
    if args.json:
        args.json.write_text(json.dumps(figures, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
