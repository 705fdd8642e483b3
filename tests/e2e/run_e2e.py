#!/usr/bin/env python3
"""End-to-end tests: the real dienste.exe, driven as a person would.

Usage: python3 tests/e2e/run_e2e.py --build BUILD_DIR [--host wine|windows] [--dienste PATH]
                                    [--case NAME]... [--shuffle SEED] [--list]
       python3 tests/e2e/run_e2e.py --build BUILD_DIR --remove-test-services   (Windows)

BUILD_DIR holds dienste.exe, e2e_probe.exe and e2e_testservice.exe (in any subfolder);
--dienste tests another dienste.exe with the same helpers. --host chooses the person who
acts (person.py): "wine" (the default) with input through X11 and the screen read from the
X server, under Wine only; "windows" with input by SendInput and the screen read by Win32
calls, through the probe, under Wine here or on Windows itself. The machine the programs run
on follows from where the runner runs: under Wine the run makes an Xvfb display and a
prepared prefix of its own, and the cases run in a copy of that prefix; on Windows they run
on the system itself, as an administrator, the programs in a folder of their own. The test
services are registered there (tests/e2e/fixtures.py); a case that would change the machine
for good gets a machine of its own. Before each case the services are put back into their
states and the listing file is removed, so that every case can run alone and in any order:
--case NAME runs the case of that name, or when no name is exactly NAME the cases whose name
contains it; --shuffle runs them in an order drawn from SEED. A case that cannot run on the
machine or with the input is skipped by name, with its reason (skips.py). On Windows,
--remove-test-services removes every test service left behind and runs no case.

Prints one line per case and then "N passed, M failed, K skipped". Exits non-zero when a
case failed or could not run. A failing case leaves a screenshot and the probe's view in
BUILD_DIR/e2e-results/HOST/, beside the log e2e.log, the JUnit file junit.xml and the table of
cases summary.md (reports.py), which also goes to GITHUB_STEP_SUMMARY where that is set.
That folder is the run's alone (results_folder.py): a second run with the same BUILD_DIR and
HOST meanwhile says which run holds it and ends, running no case.
"""

import argparse
import random
import re
import signal
import subprocess
import sys
import time
import traceback
from pathlib import Path

import fixtures
import reports
from cases import all_cases
from machine import PROBE_EXE, find_programs
from person import HOSTS, INPUTS, choose_person, tools_for
from probe_records import RecordError, Records, readable
from records import CaseSkipped, HostError
from results_folder import ResultsBusy, ResultsFolder
from session import CaseFailure, Session
from skips import skip_reason, unknown_skips
from windows_machine import REMOVE_DEADLINE

ON_WINDOWS = sys.platform == "win32"

PROGRAMS = ("dienste.exe", PROBE_EXE, fixtures.TEST_SERVICE_EXE)
# The programs' folder on every machine: C:\e2e in a Wine prefix, a folder of that name and
# a number in the run's temporary folder on Windows.
INSTALL_FOLDER = "e2e"
# What a case may run into besides its own verdict: the harness or a process failing it.
HOST_FAILURES = (HostError, subprocess.SubprocessError, OSError)


def surprise(error):
    """An exception that is neither a check's verdict nor the host's failure (a StopIteration
    of a next(...), an AssertionError, a record that does not parse): its type and text for the
    case's line, and its traceback."""
    text = f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
    return text, "".join(traceback.format_exception(error)).rstrip()


def select_cases(cases, wanted):
    """The cases named exactly, or else containing the text, for each wanted name."""
    if not wanted:
        return cases
    names = {c.name for c in cases}
    exact = [w for w in wanted if w in names]
    loose = [w for w in wanted if w not in names]
    return [c for c in cases if c.name in exact or any(w in c.name for w in loose)]


def save_evidence(session, results, name):
    """A screenshot and the probe's view of everything on screen; returns the picture's path."""
    stem = results / re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-")
    view = stem.with_suffix(".probe.txt")
    shot = session.person.screenshot(stem)
    try:
        rc, records = session.machine.probe("view", "focus")
        failed = f"probe exit code {rc}: {records.failure()}\n" if rc != 0 else ""
        view.write_text(failed + readable(records), encoding="utf-8")
    except HostError as error:
        view.write_text(f"probe failed: {error}\n", encoding="utf-8")
    return shot


class Cases:
    """Runs cases one by one on the run's shared machine or on machines of their own, with
    the person that --host names at each."""

    def __init__(self, run, host, programs, results):
        self.run = run
        self.host = host
        self.programs = programs
        self.results = results
        self.shared = None  # (machine, person)

    def new_machine(self):
        """A machine with the fixtures in their states, and the person at it."""
        machine = self.run.new_machine(INSTALL_FOLDER, self.programs)
        try:
            person = choose_person(self.host, machine)
            fixtures.restore(machine)
        except BaseException:
            machine.close()
            raise
        machine.log(f"{self.host} person: {person.describe()}")
        return machine, person

    def skip_reason(self, case):
        """Why the case cannot run on this run's machines with this person's input; None when
        it runs."""
        return skip_reason(case.name, self.run.platform, INPUTS[self.host].name)

    def prepare_shared(self):
        self.shared = self.new_machine()

    def machine_for(self, case):
        """The machine the case runs on and the person at it, with the fixtures in their
        states and no listing file."""
        if case.changes_for_good:
            return self.new_machine()
        if self.shared is None or self.shared[0].closed:
            self.prepare_shared()
        else:
            fixtures.restore(self.shared[0])
        self.shared[0].remove_listing_file()
        return self.shared

    def run_one(self, case):
        """Runs one case; returns the line that reports it (None for a pass), the case's line
        that failed ("" where none did or it is not known), the traceback of an exception that
        is no check's verdict ("" where there was none) and what the case could not check here.
        Whatever the case raises is its own failure: the run goes on with the next."""
        name = case.name
        try:
            machine, person = self.machine_for(case)
        except HOST_FAILURES as failure:
            return f"FAIL {name}: could not run: {failure}", "", "", [], None
        except Exception as failure:  # noqa: BLE001 - the harness's own fault, this case's failure
            text, details = surprise(failure)
            return f"FAIL {name}: could not run: {text}", "", details, [], None
        session = Session(machine, person)
        error, where, details, skipped = None, "", "", None
        try:
            case.run(session)
        except CaseSkipped as reason:
            skipped = str(reason)
        except CaseFailure as failure:
            error, where = f"FAIL {name}: {failure}", reports.failing_line(failure)
        except HOST_FAILURES as failure:
            error, where = f"FAIL {name}: could not run: {failure}", reports.failing_line(failure)
        except Exception as failure:  # noqa: BLE001 - any surprise fails this case alone
            text, details = surprise(failure)
            error, where = f"FAIL {name}: {text}", reports.failing_line(failure)
        if error:
            try:
                shot = save_evidence(session, self.results, name)
                error += f" [evidence: {shot} and .probe.txt]"
            except Exception as failure:  # noqa: BLE001 - evidence is a help, not the verdict
                error += f" [no evidence: {type(failure).__name__}: {failure}]"
        try:
            session.close()
        except Exception as failure:  # noqa: BLE001
            error = (error or f"FAIL {name}:") + f" [could not end the program: {type(failure).__name__}: {failure}]"
        if case.changes_for_good:
            try:
                machine.close()
            except Exception as failure:  # noqa: BLE001
                error = (error or f"FAIL {name}:") + f" [could not close its machine: {type(failure).__name__}: {failure}]"
        return error, where, details, session.notes, skipped

    def skipped(self, case, reason, tally, results):
        tally["skipped"] += 1
        results.append(reports.Result(case.name, "skipped", message=reason))
        line = f"SKIP {case.name}: {reason}"
        self.run.log(line)
        print(line, flush=True)

    def run_all(self, selected, tally, results):
        for case in selected:
            reason = self.skip_reason(case)
            if reason:
                self.skipped(case, reason, tally, results)
                continue
            started = time.monotonic()
            self.run.log(f"=== case: {case.name}")
            error, where, details, notes, reason = self.run_one(case)
            if reason and not error:
                self.skipped(case, reason, tally, results)
                continue
            seconds = time.monotonic() - started
            tally["failed" if error else "passed"] += 1
            message = error.removeprefix(f"FAIL {case.name}: ") if error else "; ".join(notes)
            results.append(reports.Result(case.name, "failed" if error else "passed", seconds, message, where,
                                          details))
            line = (error or f"PASS {case.name}") + (f" [{where}]" if where else "") + f" ({seconds:.1f} s)"
            if notes and error:
                line += "; " + "; ".join(notes)
            elif notes:
                line += " [" + "; ".join(notes) + "]"
            if details:
                line += "\n" + "\n".join("    " + part for part in details.splitlines())
            self.run.log(line)
            print(line, flush=True)


def not_run(selected, tally, case_results, why, message):
    """The cases not run yet, counted as failed with `message`."""
    left = len(selected) - sum(tally.values())
    print(f"{why}: {left} cases not run, counted as failed", flush=True)
    tally["failed"] += max(left, 1)
    done = {r.name for r in case_results}
    case_results += [reports.Result(c.name, "failed", message=f"not run: {message}")
                     for c in selected if c.name not in done]


def make_run(host_name, results):
    """The machines' run: Wine prefixes here, Windows itself there; it keeps --host's name
    for its log and folders."""
    if ON_WINDOWS:
        from windows_machine import NativeRun

        if host_name != "windows":
            raise HostError(f"on Windows only the windows host runs, not {host_name}")
        return NativeRun(results / "e2e.log", "dienste-e2e")
    from wine_prefix import WineRun

    return WineRun(results / "e2e.log", f"dienste-e2e-{host_name}", tools=tools_for(host_name))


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
    done = subprocess.run([str(probe), "remove-test-services"], timeout=REMOVE_DEADLINE, capture_output=True)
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
    try:
        # Held until the process ends: the evidence is this run's until then.
        claim = ResultsFolder(build, args.host)
    except ResultsBusy as busy:
        print(busy)
        print(f"0 passed, {len(selected)} failed")
        return 2
    results = claim.path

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
            runner = Cases(run, args.host, programs, results)
            if any(not c.changes_for_good and not runner.skip_reason(c) for c in selected):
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
        not_run(selected, tally, case_results, "interrupted", "the run was interrupted")
    except Exception as error:  # noqa: BLE001 - the harness's own fault, outside any case
        text, details = surprise(error)
        print(details, flush=True)
        run.log(details)
        not_run(selected, tally, case_results, f"the harness failed ({text})", f"the harness failed: {text}")
    finally:
        # A second Ctrl-C must not leave processes behind.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        try:
            run.tear_down()
        except Exception as error:  # noqa: BLE001 - the files below are written all the same
            print(f"tear-down failed: {type(error).__name__}: {error}", flush=True)
            tally["failed"] += 1
    total = time.monotonic() - started
    written = reports.write(results, case_results, f"end-to-end, host {args.host} on {run.platform}", total)
    print(f"total {total:.1f} s; the cases as JUnit XML and as a table: {', '.join(map(str, written))}")
    print(f"{tally['passed']} passed, {tally['failed']} failed, {tally['skipped']} skipped", flush=True)
    return 1 if tally["failed"] or tally["passed"] + tally["skipped"] != len(selected) else 0


if __name__ == "__main__":
    sys.exit(main())
