#!/usr/bin/env python3
"""End-to-end tests: the real dienste.exe, driven as a person would.

Usage: python3 tests/e2e/run_e2e.py --build BUILD_DIR [--host wine|windows] [--dienste PATH]
                                    [--case NAME]... [--shuffle SEED] [--list]
       python3 tests/e2e/run_e2e.py --build BUILD_DIR --remove-test-services   (Windows)

BUILD_DIR holds dienste.exe, e2e_probe.exe and e2e_testservice.exe (in any subfolder);
--dienste tests another dienste.exe with the same helpers. --host chooses who acts as the
person (host.py): "wine" (the default) through X11 under Wine, "windows" through SendInput
and the probe, under Wine here or on Windows itself. Under Wine the run makes an Xvfb
display and a prepared prefix of its own, and the cases run in a copy of that prefix; on
Windows they run on the system itself, as an administrator. The test services are
registered there (tests/e2e/fixtures.py); a case that would change the machine for good gets
a machine of its own. Before each case the services are put back into their states and the
listing file is removed, so that every case can run alone and in any order: --case NAME runs
the case of that name, or when no name is exactly NAME the cases whose name contains it;
--shuffle runs them in an order drawn from SEED. A case that a host cannot run is skipped
by name, with its reason (skips.py). On Windows, --remove-test-services removes every test
service left behind and runs no case.

Prints one line per case and then "N passed, M failed, K skipped". Exits non-zero when a
case failed or could not run. A failing case leaves a screenshot and the probe's view in
BUILD_DIR/e2e-results/HOST/, beside the log e2e.log, the JUnit file junit.xml and the table of
cases summary.md (reports.py), which also goes to GITHUB_STEP_SUMMARY where that is set.
"""

import argparse
import random
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import fixtures
import reports
from cases import all_cases
from host import HostError
from machine import PROBE_EXE, find_programs
from probe_records import RecordError, Records, readable
from session import CaseFailure, Session
from skips import skip_reason, unknown_skips
from windows_host import WindowsHost
from wine_host import WineHost

HOSTS = {"wine": WineHost, "windows": WindowsHost}
ON_WINDOWS = sys.platform == "win32"

PROGRAMS = ("dienste.exe", PROBE_EXE, fixtures.TEST_SERVICE_EXE)
INSTALL_FOLDER = "e2e"  # C:\e2e in every prefix
# What a case may run into besides its own verdict: the host or a process failing it.
HOST_FAILURES = (HostError, subprocess.SubprocessError, OSError)


def select_cases(cases, wanted):
    """The cases named exactly, or else containing the text, for each wanted name."""
    if not wanted:
        return cases
    names = {c.name for c in cases}
    exact = [w for w in wanted if w in names]
    loose = [w for w in wanted if w not in names]
    return [c for c in cases if c.name in exact or any(w in c.name for w in loose)]


def save_evidence(host, results, name):
    """A screenshot and the probe's view of everything on screen; returns the picture's path."""
    stem = results / re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-")
    view = stem.with_suffix(".probe.txt")
    shot = host.screenshot(stem)
    try:
        _, records = host.probe("view", "focus")
        view.write_text(readable(records), encoding="utf-8")
    except HostError as error:
        view.write_text(f"probe failed: {error}\n", encoding="utf-8")
    return shot


class Cases:
    """Runs cases one by one in the run's shared prefix or in prefixes of their own."""

    def __init__(self, run, host_class, programs, results):
        self.run = run
        self.host_class = host_class
        self.programs = programs
        self.results = results
        self.shared = None

    def new_host(self):
        machine = self.run.new_machine(INSTALL_FOLDER, self.programs)
        try:
            host = self.host_class(machine)
            fixtures.restore(host)
        except BaseException:
            machine.close()
            raise
        return host

    def prepare_shared(self):
        self.shared = self.new_host()

    def host_for(self, case):
        """The prefix the case runs in, with the fixtures in their states and no listing file."""
        if case.own_prefix:
            return self.new_host()
        if self.shared is None or self.shared.closed:
            self.prepare_shared()
        else:
            fixtures.restore(self.shared)
        listing = self.shared.listing_file
        if listing.is_dir():
            shutil.rmtree(listing)
        elif listing.exists() or listing.is_symlink():
            listing.unlink()
        return self.shared

    def run_one(self, case):
        """Runs one case; returns the line that reports it (None for a pass) and the case's
        line that failed ("" where none did or it is not known)."""
        name = case.name
        try:
            host = self.host_for(case)
        except HOST_FAILURES as failure:
            return f"FAIL {name}: could not run: {failure}", ""
        session = Session(host)
        error, where = None, ""
        try:
            case.run(session)
        except CaseFailure as failure:
            error, where = f"FAIL {name}: {failure}", reports.failing_line(failure)
        except HOST_FAILURES as failure:
            error, where = f"FAIL {name}: could not run: {failure}", reports.failing_line(failure)
        if error:
            try:
                shot = save_evidence(host, self.results, name)
                error += f" [evidence: {shot} and .probe.txt]"
            except HOST_FAILURES as failure:
                error += f" [no evidence: {failure}]"
        try:
            session.close()
        except HOST_FAILURES as failure:
            error = (error or f"FAIL {name}:") + f" [could not end the program: {failure}]"
        if case.own_prefix:
            host.close()
        return error, where

    def run_all(self, selected, tally, results):
        for case in selected:
            reason = skip_reason(case.name, self.host_class.name, self.run.platform)
            if reason:
                tally["skipped"] += 1
                results.append(reports.Result(case.name, "skipped", message=reason))
                line = f"SKIP {case.name}: {reason}"
                self.run.log(line)
                print(line, flush=True)
                continue
            started = time.monotonic()
            self.run.log(f"=== case: {case.name}")
            error, where = self.run_one(case)
            seconds = time.monotonic() - started
            tally["failed" if error else "passed"] += 1
            message = error.removeprefix(f"FAIL {case.name}: ") if error else ""
            results.append(reports.Result(case.name, "failed" if error else "passed", seconds, message, where))
            line = (error or f"PASS {case.name}") + (f" [{where}]" if where else "") + f" ({seconds:.1f} s)"
            self.run.log(line)
            print(line, flush=True)


def make_run(host_name, results):
    """The machines' run: Wine prefixes here, Windows itself there."""
    if ON_WINDOWS:
        from windows_machine import NativeRun

        if host_name != "windows":
            raise HostError(f"on Windows only the windows host runs, not {host_name}")
        return NativeRun(results / "e2e.log", "dienste-e2e")
    from wine_prefix import WineRun

    return WineRun(results / "e2e.log", f"dienste-e2e-{host_name}", tools=HOSTS[host_name].tools)


def removal_report(rc, records):
    """The one line that says what removing the test services did, from the probe's answer."""
    deleted = [r.service for r in records.all("DELETED")]
    if rc != 0:
        done = f" after removing {', '.join(deleted)}" if deleted else ""
        return f"removing the test services failed{done}: {records.failure() or f'exit {rc}'}"
    if not deleted:
        return "no test service registered: nothing to clean"
    return f"removed {len(deleted)} test service(s): {', '.join(deleted)}"


def remove_test_services(build):
    """Windows: every service whose program is the suite's test service, stopped and deleted.
    Prints one line, also where there is nothing to clean."""
    if not ON_WINDOWS:
        print("--remove-test-services is for Windows; under Wine the prefixes go with the run")
        return 2
    try:
        probe = find_programs(build, (PROBE_EXE,))[PROBE_EXE]
    except HostError:
        # The build did not get as far as the probe: no case ran, no test service was made.
        print(f"no {PROBE_EXE} under {build}: no case ran, nothing to clean")
        return 0
    done = subprocess.run([str(probe), "remove-test-services"], timeout=600, capture_output=True)
    try:
        records = Records.parse(done.stdout.decode("ascii", errors="replace"))
    except RecordError as error:
        print(f"removing the test services: the probe answered what cannot be read: {error}")
        return 1
    print(removal_report(done.returncode, records))
    return done.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path, help="build folder with dienste.exe and the e2e helpers")
    parser.add_argument("--host", choices=sorted(HOSTS), default="windows" if ON_WINDOWS else "wine",
                        help="who acts as the person: wine (X11, under Wine) or windows (SendInput)")
    parser.add_argument("--dienste", type=Path, help="the dienste.exe to test instead of the one under --build")
    parser.add_argument("--case", action="append", default=[], help="run only this case, by name (repeatable)")
    parser.add_argument("--shuffle", type=int, metavar="SEED", help="run the cases in an order drawn from SEED")
    parser.add_argument("--list", action="store_true", help="print the names of the cases and end")
    parser.add_argument("--remove-test-services", action="store_true",
                        help="Windows: remove the test services a run left behind, run no case")
    args = parser.parse_args()

    cases = all_cases()
    wrong_skips = unknown_skips({c.name for c in cases})
    if wrong_skips:
        print(f"skips.py names cases that do not exist: {wrong_skips}")
        return 2
    if args.list:
        print("\n".join(c.name for c in cases))
        return 0
    build = args.build.resolve()
    if args.remove_test_services:
        return remove_test_services(build)
    selected = select_cases(cases, args.case)
    if args.case:
        print(f"--case given: running {len(selected)} of {len(cases)} cases; the others are NOT run")
        if not selected:
            print("no case has that name; --list prints them")
            print("0 passed, 0 failed")
            return 2
    if args.shuffle is not None:
        random.Random(args.shuffle).shuffle(selected)
        print(f"--shuffle {args.shuffle}: " + "; ".join(c.name for c in selected))

    if not build.is_dir():
        print(f"build folder {build} does not exist: no case can run")
        print(f"0 passed, {len(selected)} failed")
        return 2
    results = build / "e2e-results" / args.host
    shutil.rmtree(results, ignore_errors=True)
    results.mkdir(parents=True)

    # Ctrl-C and termination go through the same clean-up as a normal end.
    def interrupted(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    # Also SIGINT: a shell starts background jobs with it ignored. Windows has no SIGHUP.
    for name in ("SIGINT", "SIGTERM", "SIGHUP"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), interrupted)

    run = make_run(args.host, results)
    print(f"host {args.host}; e2e log and evidence of failing cases: {results}", flush=True)
    started = time.monotonic()
    tally = {"passed": 0, "failed": 0, "skipped": 0}
    case_results = []
    try:
        try:
            programs = find_programs(build, PROGRAMS, {"dienste.exe": args.dienste})
            for name, path in programs.items():
                run.log(f"{name}: {path}")
            run.set_up()
            runner = Cases(run, HOSTS[args.host], programs, results)
            if any(not c.own_prefix and not skip_reason(c.name, args.host, run.platform) for c in selected):
                runner.prepare_shared()
        except HOST_FAILURES as error:
            print(f"SET-UP FAILED: {error}", flush=True)
            run.log(f"set-up failed: {error}")
            for case in selected:
                print(f"FAIL {case.name}: could not run (set-up failed)")
                case_results.append(reports.Result(case.name, "failed", message=f"could not run: set-up failed: {error}"))
            tally["failed"] = len(selected)
        else:
            print(f"set-up done in {time.monotonic() - started:.1f} s ({run.describe()})")
            runner.run_all(selected, tally, case_results)
    except KeyboardInterrupt:
        not_run = len(selected) - sum(tally.values())
        print(f"interrupted: {not_run} cases not run, counted as failed", flush=True)
        tally["failed"] += max(not_run, 1)
        done = {r.name for r in case_results}
        case_results += [reports.Result(c.name, "failed", message="not run: the run was interrupted")
                         for c in selected if c.name not in done]
    finally:
        # A second Ctrl-C must not leave processes behind.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        run.tear_down()
    total = time.monotonic() - started
    written = reports.write(results, case_results, f"end-to-end, host {args.host} on {run.platform}", total)
    print(f"total {total:.1f} s; the cases as JUnit XML and as a table: {', '.join(map(str, written))}")
    print(f"{tally['passed']} passed, {tally['failed']} failed, {tally['skipped']} skipped", flush=True)
    return 1 if tally["failed"] or tally["passed"] + tally["skipped"] != len(selected) else 0


if __name__ == "__main__":
    sys.exit(main())
