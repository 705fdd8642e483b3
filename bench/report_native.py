#!/usr/bin/env python3
"""Prints the figures of the native benchmarks (bench/listing_bench.cpp) from their JSON
output: medians over the repetitions, each program figure as a ratio to its baseline of the
same run, and how the time per service changes with N.

Usage: python3 bench/report_native.py RESULTS.json
"""

import json
import sys

PAIRS = [
    ("list filling", "ListFill_DiensteAuflisten", "Baseline_CopyNames", "copy of the names"),
    ("listing file", "Save_cmdSpeichernClick", "Baseline_OneFwrite", "one fwrite"),
    ("listing file", "Save_cmdSpeichernClick", "Baseline_WriteFlushRename",
     "one write to a new file, flushed, renamed over the old"),
]
# Where the time of the list filling goes, each beside the same copy baseline.
SHARES = [
    ("  of it, the simulated manager's batches", "Share_SimEnumeration"),
    ("  of it, DiensteAusgeben making the rows", "Share_DiensteAusgeben"),
]


def medians(path):
    with open(path) as f:
        data = json.load(f)
    found = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name, n = b["run_name"].split("/")
        found[(name, int(n))] = (b["real_time"], b["cpu_time"], b["time_unit"])
    return data["context"], found


def main():
    context, found = medians(sys.argv[1])
    sizes = sorted({n for _, n in found})
    load = ", ".join(f"{x:.2f}" for x in context.get("load_avg", []))
    print(f"medians over the repetitions, real time (CPU time in brackets); "
          f"{context.get('num_cpus')} CPUs, {context.get('date')}, load average at the start {load}")
    for title, program, baseline, baseline_name in PAIRS:
        print(f"{title}: {program} beside {baseline_name}")
        per_service = {}
        for n in sizes:
            if (program, n) not in found or (baseline, n) not in found:
                continue
            p_real, p_cpu, unit = found[(program, n)]
            b_real, b_cpu, _ = found[(baseline, n)]
            per_service[n] = p_real / n
            print(f"  N={n:>7,}: {p_real:10.1f} {unit} ({p_cpu:.1f}) beside {b_real:9.1f} {unit} "
                  f"({b_cpu:.1f}): ratio {p_real / b_real:5.2f} ({p_cpu / b_cpu:.2f}); "
                  f"{p_real * 1000 / n:7.1f} ns a service")
            if title == "list filling":
                for label, share in SHARES:
                    if (share, n) in found:
                        s_real, s_cpu, _ = found[(share, n)]
                        print(f"  {label}: {s_real:.1f} {unit} ({s_cpu:.1f}), "
                              f"{s_real / b_real:.2f} times the copy")
        if len(per_service) >= 2:
            high = max(per_service)
            steps = ", ".join(
                f"{per_service[high] / per_service[n]:.2f} times that at N={n:,}" for n in sorted(per_service)[:-1]
            )
            print(f"  linearity (1.00 = linear): time a service at N={high:,} is {steps}")


if __name__ == "__main__":
    main()
