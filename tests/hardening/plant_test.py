#!/usr/bin/env python3
"""Plant test: dienste.exe, run from a folder where DLLs of system names were dropped, loads
none of them.

Usage: python3 tests/hardening/plant_test.py --build BUILD_DIR [--dienste PATH] [--keep-trace FILE]

Windows looks for a DLL that is not one of its KnownDLLs in the program's own folder first;
for a program unpacked into a Downloads folder that is the folder where a web page may
have dropped a DLL, which then runs with the program's rights, elevated ones here. Under Wine
the same search is in force for a name whose load order is "native, then builtin"
(WINEDLLOVERRIDES NAME=n,b); with Wine's default order nothing planted is ever loaded, so
the test sets n,b for every name it plants.

The planted DLL (planted_dll.cpp) appends its own path to C:\\planted.txt when anything
loads it, and refuses to load. BUILD_DIR holds it and the end-to-end helpers (e2e_probe.exe,
e2e_testservice.exe); dienste.exe is the one under BUILD_DIR or the one --dienste names. Two
parts, in a prefix on an Xvfb display of its own (tests/e2e/wine_prefix.py):

1. Each allowance (ALLOWANCES) planted alone: it must be loaded, and before the program's
   first instruction (Wine's relay trace marks the entry point). An allowance that no longer
   applies fails the test, so that the list cannot grow silently.
2. Every other name of PLANTED beside dienste.exe, and a whole session, as a person would
   go through it: start-up, the popup menu by a click and by Shift+F10, a start, a stop with
   its box, a save, a refused save with its box, "Ende". Nothing planted may be loaded; the
   Wine loader's trace (+loaddll) must show comctl32 from the side-by-side store (the
   manifest's version 6), no crypto provider (the stack protector's guard is seeded without
   one) and no DLL that the table lacks.

Prints what it found and exits non-zero on a failure.
"""

import argparse
import re
import shutil
import sys
import time
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

import fixtures  # noqa: E402
from machine import PROBE_EXE, Program, find_programs  # noqa: E402
from session import MENU_START, MENU_STOP, CaseFailure, Session, check  # noqa: E402
from person import choose_person, tools_for  # noqa: E402
from records import HostError  # noqa: E402
from wine_prefix import WinePrefix, WineRun  # noqa: E402

PROGRAM = "dienste.exe"
PLANTED_DLL = "planted.dll"
PLANT_FOLDER = "plant"  # C:\plant: dienste.exe and the planted DLLs, nothing else
RECORD = "planted.txt"  # C:\planted.txt, written by the planted DLL
# Under the relay trace a start takes seconds, and a loaded machine stretches that: the wait
# ends as soon as the entry point runs.
START_UP_DEADLINE = 60.0
# Wine passes on the low byte of a process's exit code: STATUS_DLL_INIT_FAILED (0xC0000142).
DLL_INIT_FAILED = 0x42

# Every DLL that a whole session of dienste.exe loads under Wine (WINEDEBUG=+loaddll of the
# session below), and the names that elevated installers defend against, which a process of
# the kind may load on Windows.
SESSION_DLLS = (
    "advapi32", "combase", "comctl32", "gdi32", "imm32", "msimg32", "msvcrt", "ole32", "rpcrt4",
    "sechost", "ucrtbase", "user32", "uxtheme", "version", "win32u", "zlib1",
)
INSTALLER_NAMES = (
    "uxtheme", "dwmapi", "version", "cryptbase", "cryptsp", "rsaenh", "propsys", "userenv",
    "setupapi", "apphelp", "oleacc", "clbcatq", "ntmarta", "profapi", "comres", "msimg32",
    "shcore", "comctl32",
)
PLANTED = tuple(sorted(set(SESSION_DLLS) | set(INSTALLER_NAMES)))
# The session loads these too, but they are not planted: Wine maps them for every process
# before any other DLL, and planted under n,b no process of the prefix starts, whatever the
# program does. On Windows ntdll is mapped by the kernel and the other two are KnownDLLs.
NOT_PLANTED = {
    "ntdll.dll": "mapped for every process before anything else",
    "kernel32.dll": "Wine's process start needs its own; a KnownDLL on Windows",
    "kernelbase.dll": "Wine's process start needs its own; a KnownDLL on Windows",
    "winex11.drv": "Wine's display driver, loaded by its full path; no Windows DLL",
}

# What is loaded before the program's first instruction, which no code of the program can
# precede: the program's own imports, each a KnownDLL on Windows (the binary check asserts
# it), which Wine, having no KnownDLLs, looks for beside the program; and what Wine's own
# system DLLs import or load while they initialise. On Windows the DLLs importing these are
# KnownDLLs themselves and take their imports from System32. Each is checked to apply.
ALLOWANCES = {
    "advapi32": "the program's own import, a KnownDLL on Windows",
    "gdi32": "the program's own import, a KnownDLL on Windows",
    "msvcrt": "the program's own import, a KnownDLL on Windows",
    "user32": "the program's own import, a KnownDLL on Windows",
    "sechost": "imported by Wine's advapi32.dll",
    "ucrtbase": "imported by Wine's user32.dll and gdi32.dll",
    "win32u": "imported by Wine's user32.dll and gdi32.dll",
    "zlib1": "imported by Wine's advapi32.dll (Wine's own, no Windows DLL)",
    "version": "imported by Wine's user32.dll",
    "imm32": "loaded by Wine's user32.dll while it initialises",
}

# What a crypto provider (CryptAcquireContext) loads: nothing of the program needs one, since
# its entry point seeds the stack protector's guard with RtlGenRandom.
CRYPTO_PROVIDERS = {"rsaenh.dll", "bcrypt.dll", "cryptsp.dll"}

LOADED = re.compile(r'Loaded L"([^"]+)" at [0-9A-Fa-f]+: (\w+)')
# Wine's relay trace when the process's main thread enters the program's entry point.
FIRST_INSTRUCTION = "Starting thread proc "
SIDE_BY_SIDE_V6 = re.compile(
    r"^c:\\windows\\winsxs\\amd64_microsoft\.windows\.common-controls_6595b64144ccf1df_6\.0\.[^\\]+\\comctl32\.dll$",
    re.IGNORECASE)


class PlantFailure(Exception):
    """dienste.exe loaded what it must not, or an allowance no longer applies."""


class PlantedProgram(Program):
    """dienste.exe started from the plant folder, which is also its current folder (as
    Explorer starts it), with n,b for the planted names and the loader's trace."""

    def __init__(self, machine, relay=False):
        self.machine = machine
        self.exe = PROGRAM
        self.started = time.monotonic()
        folder = machine.plant_folder
        env = dict(machine.environment())
        names = ",".join(machine.planted_names)
        env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + (f";{names}=n,b" if names else "")
        # The relay trace marks the program's first instruction (and slows everything down).
        env["WINEDEBUG"] = "+loaddll,+relay" if relay else "+loaddll"
        # Wine's service manager is started by the first process that asks for it and inherits
        # that process's trace and standard error: started here by the probe, it cannot write
        # its own loads and its services' into this launch's trace. Each launch traces into a
        # file of its own, which nothing started by an earlier launch still holds open.
        machine.probe_ok("enum")
        machine.launches += 1
        machine.trace_path = machine.run.tmp / f"loaddll-{machine.launches}.txt"
        self.trace = open(machine.trace_path, "wb")
        self.proc = machine.start(["wine", folder / PROGRAM], cwd=folder, env=env, stderr=self.trace)


class PlantPrefix(WinePrefix):
    """A prefix whose C:\\plant holds dienste.exe and planted DLLs; the end-to-end helpers
    stay in C:\\e2e, where nothing is planted, and run with Wine's default load order."""

    def __init__(self, run, prefix, dienste, planted_dll):
        super().__init__(run, prefix, "e2e")
        self.dienste = dienste
        self.planted_dll = planted_dll
        self.plant_folder = prefix / "drive_c" / PLANT_FOLDER
        self.record = prefix / "drive_c" / RECORD
        self.trace_path = run.tmp / "loaddll.txt"
        self.launches = 0
        self.planted_names = ()

    def plant(self, names):
        shutil.rmtree(self.plant_folder, ignore_errors=True)
        self.plant_folder.mkdir()
        shutil.copy(self.dienste, self.plant_folder / PROGRAM)
        for name in names:
            shutil.copy(self.planted_dll, self.plant_folder / f"{name}.dll")
        self.planted_names = tuple(names)
        self.record.unlink(missing_ok=True)

    def recorded(self):
        """The planted DLLs that were loaded, as the planted DLL wrote their paths."""
        if not self.record.exists():
            return []
        return [line for line in self.record.read_text("utf-8", errors="replace").splitlines() if line]

    def trace(self):
        return self.trace_path.read_text("utf-8", errors="replace").replace("\\\\", "\\")

    def loaded(self):
        """(path, native or builtin) of every module the loader's trace shows loaded."""
        return LOADED.findall(self.trace())

    def launch(self, exe, relay=False):
        if exe != PROGRAM:
            return super().launch(exe)
        return PlantedProgram(self, relay)


def loaded_before_first_instruction(machine, path):
    """Whether the trace shows `path` loaded before the program's entry point ran (or the
    program never reached it)."""
    trace = machine.trace().lower()
    loaded = trace.find(f'loaded l"{path.lower()}"')
    first = trace.find(FIRST_INSTRUCTION.lower())
    return loaded >= 0 and (first < 0 or loaded < first)


def check_allowance(machine, name, reason):
    """The allowance planted alone: loaded, and before the program's first instruction."""
    machine.plant([name])
    program = machine.launch(PROGRAM, relay=True)
    # Once the entry point has run, or the start-up has been refused, the question is answered.
    end = time.monotonic() + START_UP_DEADLINE
    while program.alive() and time.monotonic() < end:
        if FIRST_INSTRUCTION in machine.trace():
            time.sleep(0.5)
            break
        time.sleep(0.1)
    program.end()
    program.trace.close()
    path = f"C:\\{PLANT_FOLDER}\\{name}.dll"
    recorded = {p.lower() for p in machine.recorded()}
    if recorded != {path.lower()} or not loaded_before_first_instruction(machine, path):
        when = "before" if loaded_before_first_instruction(machine, path) else "not before"
        raise PlantFailure(f"allowance {name}.dll no longer applies ({reason}): planted alone, "
                           f"loaded from the plant folder: {sorted(recorded) or 'nothing'}, {when} "
                           f"the program's first instruction")
    print(f"allowance {name}.dll: loaded before the program's first instruction: {reason}", flush=True)


def session(s, after_start=()):
    """A whole session, as a person goes through it; `after_start`: steps of the caller's
    once the window is up."""
    s.launch()
    for step in after_start:
        step(s)
    # The menu by a click, and by Shift+F10 below the selected row.
    s.open_menu_on("e2e_stopped")
    s.dismiss_menu()
    s.keys("Shift+F10")
    s.menu_window()
    s.dismiss_menu()
    # A start, a stop with its box.
    s.menu_command("e2e_stopped", MENU_START)
    s.wait_state("e2e_stopped", fixtures.RUNNING, fixtures.STATE_DEADLINE)
    s.menu_command("e2e_fast", MENU_STOP)
    s.expect_box(fixtures.BOX_STOPPED, deadline=fixtures.STATE_DEADLINE, service="e2e_fast")
    s.press_ok()
    # A save, a refused save with its box.
    s.save_barrier()
    s.remove_file()
    s.file.mkdir()
    s.keys("Alt+S")
    s.expect_box(fixtures.BOX_UNWRITABLE)
    s.press_ok()
    s.file.rmdir()
    # Ende.
    s.click(*s.button("&Ende"))
    code = s.wait_exit()
    check(code == 0, f"exit code {code} after Ende")


def check_session(machine, person):
    names = [n for n in PLANTED if n not in ALLOWANCES]
    machine.plant(names)
    fixtures.restore(machine)
    s = Session(machine, person)
    failure = None
    try:
        session(s)
    except (CaseFailure, HostError) as error:
        failure = error
    finally:
        if s.app is not None:
            if s.app.alive():
                s.app.end()
            s.app.trace.close()
    recorded = machine.recorded()
    loaded = machine.loaded()
    problems = []
    if recorded:
        counts = Counter(recorded)
        problems.append("planted DLLs loaded: " + ", ".join(
            path + (f" ({counts[path]} times)" if counts[path] > 1 else "") for path in counts))
    from_plant = [p for p, _ in loaded if p.lower().startswith(f"c:\\{PLANT_FOLDER}\\")
                  and not p.lower().endswith("\\" + PROGRAM)]
    if from_plant and not recorded:
        problems.append("loaded from the plant folder: " + ", ".join(from_plant))
    if failure:
        problems.append(f"the session failed: {failure}")
    else:
        comctl32 = [p for p, _ in loaded if p.lower().endswith("\\comctl32.dll")]
        if not comctl32 or not all(SIDE_BY_SIDE_V6.match(p) for p in comctl32):
            problems.append(f"comctl32 not the manifest's version 6 from the side-by-side store: {comctl32}")
        else:
            print(f"comctl32, the manifest's version 6: {comctl32[0]}", flush=True)
        providers = sorted({Path(p.replace("\\", "/")).name.lower() for p, _ in loaded} & CRYPTO_PROVIDERS)
        if providers:
            problems.append("a crypto provider was loaded (" + ", ".join(providers) + "), which "
                            "nothing of the program needs")
        untabled = sorted({Path(p.replace("\\", "/")).stem.lower() for p, _ in loaded}
                          - set(PLANTED) - {Path(name).stem for name in NOT_PLANTED} - {Path(PROGRAM).stem})
        if untabled:
            problems.append("the session loaded DLLs that the table lacks: " + ", ".join(untabled))
    if problems:
        raise PlantFailure(f"session beside {len(names)} planted DLLs: " + "; ".join(problems))
    print(f"session beside {len(names)} planted DLLs (start-up, menu by click and by Shift+F10, "
          f"start, stop with its box, save, refused save with its box, Ende): nothing planted "
          f"was loaded; the session loaded {len(loaded)} modules, all from the system", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path, help="the mingw build folder")
    parser.add_argument("--dienste", type=Path, help="the dienste.exe to test instead of the one under --build")
    parser.add_argument("--keep-trace", type=Path, help="copy the session's +loaddll trace here")
    args = parser.parse_args()

    run = WineRun(args.build / "plant-test.log", "dienste-plant", tools=tools_for("wine"))
    failures = []
    try:
        programs = find_programs(args.build.resolve(), (PROGRAM, PLANTED_DLL, PROBE_EXE, fixtures.TEST_SERVICE_EXE),
                                 {PROGRAM: args.dienste})
        print(f"planted beside {programs[PROGRAM]}: {', '.join(n + '.dll' for n in PLANTED)}", flush=True)
        run.set_up()
        machine = PlantPrefix(run, run.tmp / "prefix-plant", programs[PROGRAM], programs[PLANTED_DLL])
        run.machines.append(machine)
        machine.set_up({PROBE_EXE: programs[PROBE_EXE], fixtures.TEST_SERVICE_EXE: programs[fixtures.TEST_SERVICE_EXE]})
        person = choose_person("wine", machine)
        for name, reason in NOT_PLANTED.items():
            print(f"not planted: {name}: {reason}", flush=True)
        for name, reason in ALLOWANCES.items():
            try:
                check_allowance(machine, name, reason)
            except PlantFailure as failure:
                failures.append(str(failure))
        try:
            check_session(machine, person)
        except PlantFailure as failure:
            failures.append(str(failure))
        if args.keep_trace and machine.trace_path.exists():
            shutil.copy(machine.trace_path, args.keep_trace)
    except (HostError, OSError) as error:
        failures.append(f"could not run: {error}")
    finally:
        run.tear_down()
    return verdict("plant test", failures)


def verdict(test, failures):
    """Prints each failure and the test's verdict; returns its exit code."""
    for failure in failures:
        print(f"FAIL {failure}", flush=True)
    print(f"{test}: " + ("FAILED" if failures else "passed"), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
