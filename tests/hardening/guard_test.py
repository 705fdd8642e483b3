#!/usr/bin/env python3
"""Control-flow guard test: no guarded call of a whole session can make Windows end the
program.

Usage: /usr/bin/python3 tests/hardening/guard_test.py --build BUILD_DIR [--dienste PATH]
(Debian's python3, for the binary check's python3-pefile.)

Windows ends a process whose guarded indirect call targets an address inside a guarded
image that the image's guard table does not list. Wine checks nothing of the kind, so a
session under Wine proves nothing by itself. The guard's test build (dienste_guard_checked.exe
under BUILD_DIR: dienste.exe's own objects, linked as dienste.exe is, with guard routines
that check each guarded call, guard_checking.cpp) writes every call site and target it meets
and whether the target is listed in the image's own table, read from its load configuration;
a target outside the image (a system DLL) passes. Three parts:

1. The test build has the guarded call sites of dienste.exe (--dienste, else BUILD_DIR's),
   counted in the code of each: the same objects. Their number is printed.
   Every what() of an exception in the image (the linker's map names them) must be in the
   table: TApplication::HandleEvent calls it through the vtable for any std::exception, and
   a C++ library built without the guard would leave them out.
2. A whole session with it under Wine (start-up, the popup menu by a click and by Shift+F10,
   a DPI change to 144 and back, a start, a stop with its box, a save, a refused save with
   its box, "Ende"): every guarded call met, at one of the sites found in the code, and not
   one miss. A miss is named by call site and target, with the functions the linker's map
   puts there. The runtime's own guarded calls are among them; for a guarded tail call the
   site seen is the direct call of the function that makes it.
3. A copy of the test build whose table lacks one function that the session called: the
   same session must name exactly that function as a miss, or the check proves nothing.

Prints what it found and exits non-zero on a failure.
"""

import argparse
import bisect
import re
import shutil
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

import check_binary as cb  # noqa: E402
import fixtures  # noqa: E402
from cases.desktop import layout  # noqa: E402
from machine import PROBE_EXE, find_programs  # noqa: E402
from person import choose_person, tools_for  # noqa: E402
from plant_test import session, verdict  # noqa: E402
from records import HostError  # noqa: E402
from session import CaseFailure, Session  # noqa: E402
from wine_prefix import WinePrefix, WineRun  # noqa: E402

PROGRAM = "dienste.exe"
CHECKED = "dienste_guard_checked.exe"
MAP = "dienste_guard_checked.map"
CALLS = "guard-calls.txt"  # written beside the program by guard_checking.cpp
DESIGN_DPI = 96
# Template instances' names run to hundreds of characters: their start names them well enough.
NAME_WIDTH = 100


class GuardFailure(Exception):
    """A guarded call that Windows would refuse, or a check that proves nothing."""


def dpi_change(s):
    """The window onto a monitor of 144 dpi and back, as Windows tells it (WM_DPICHANGED)."""
    left, top, right, bottom = layout(s).outer
    for dpi in (144, DESIGN_DPI):
        scale = dpi / DESIGN_DPI
        s.probe_ok("dpi-changed", str(dpi), str(left), str(top),
                   str(left + round((right - left) * scale)), str(top + round((bottom - top) * scale)))
        layout(s)


def what_functions(names):
    """The offsets of the image's what() functions. TApplication::HandleEvent reads what() of
    any std::exception through the vtable, a guarded call."""
    return sorted({offset for offset, function in zip(names.offsets, names.names)
                   if function.endswith("::what() const")})


class Names:
    """Functions by offset in the image, from the linker's map (read as the binary check reads
    the release's)."""

    def __init__(self, path):
        symbols = cb.LinkMap(path).symbols
        self.offsets = [offset for offset, _ in symbols]
        self.names = [name for _, name in symbols]

    def __call__(self, offset):
        i = bisect.bisect_right(self.offsets, offset) - 1
        if i < 0:
            return f"{offset:#x}"
        distance = offset - self.offsets[i]
        function = self.names[i] if len(self.names[i]) <= NAME_WIDTH else self.names[i][:NAME_WIDTH] + "..."
        return f"{offset:#x} ({function}{f'+{distance:#x}' if distance else ''})"


class TailCalls:
    """Call sites that the checking routine sees for a guarded tail call (libc++'s code has
    them: a jmp through the dispatch pointer, or through a register loaded from it): the
    return address it is given is then that of the direct call (call rel32) of the function
    that ends in the jump, one byte after where the six bytes of a guarded call would start."""

    # An instruction that reads the dispatch pointer without calling through it.
    READ = re.compile(r"^\s*([0-9a-f]+):\s+(?:jmp|mov)\s+(?:\w+,)?QWORD PTR \[rip\+0x[0-9a-f]+\]\s+#\s+0x([0-9a-f]+)")

    def __init__(self, path, image_base, dispatch_pointer, names):
        self.data = path.read_bytes()
        self.pe = cb.read_pe(self.data)
        self.jumps = sorted(int(m.group(1), 16) - image_base for m in map(self.READ.match, cb.disassembly(path).splitlines())
                            if m and int(m.group(2), 16) == dispatch_pointer)
        self.names = names

    def explains(self, site):
        """Whether `site` is a direct call of a function that holds a guarded tail call."""
        try:
            at = self.pe.offset(site + 1)
        except cb.PEError:
            return False
        if self.data[at] != 0xE8:
            return False
        callee = site + 6 + struct.unpack_from("<i", self.data, at + 1)[0]
        following = bisect.bisect_right(self.names.offsets, callee)
        end = self.names.offsets[following] if following < len(self.names.offsets) else callee + 4096
        i = bisect.bisect_left(self.jumps, callee)
        return i < len(self.jumps) and self.jumps[i] < end


def without_function(source, target, offset):
    """A copy of `source` whose guard table lacks the function at `offset`."""
    data = bytearray(source.read_bytes())
    cb.without_guard_entry(data, cb.read_pe(bytes(data)), offset)
    target.write_bytes(data)


def checked_session(machine, person, program):
    """A whole session of `program`, installed as dienste.exe: (verdict, site, target) of
    every guarded call site and target it met."""
    shutil.copy(program, machine.install / PROGRAM)
    calls = machine.install / CALLS
    calls.unlink(missing_ok=True)
    fixtures.restore(machine)
    s = Session(machine, person)
    try:
        session(s, after_start=(dpi_change,))
    except (CaseFailure, HostError) as error:
        raise GuardFailure(f"the session failed: {error}") from error
    finally:
        if s.app is not None and s.app.alive():
            s.app.end()
    if not calls.exists():
        raise GuardFailure(f"the session wrote no {CALLS}: the guard's routines never ran")
    met = []
    for line in calls.read_text().splitlines():
        verdict, site, target = line.split()
        met.append((verdict, int(site, 16), int(target, 16)))
    return met


def report(met, name, sites, tail_calls):
    """The calls' summary, and the problems: misses, sites that are no guarded call."""
    listed = [call for call in met if call[0] == "listed"]
    outside = [call for call in met if call[0] == "outside"]
    misses = [call for call in met if call[0] == "MISS"]
    print(f"  {len(met)} guarded calls (call site, target) met at {len({c[1] for c in met})} of the "
          f"{len(sites)} call sites: {len(listed)} to {len({c[2] for c in listed})} functions of the table, "
          f"{len(outside)} to system DLLs, {len(misses)} misses", flush=True)
    problems = [f"MISS: call site {name(site)} calls {name(target)}, which the guard table lacks"
                for _, site, target in misses]
    problems += [f"{name(site)} is no guarded call site of the code" for site in sorted({c[1] for c in met} - set(sites))
                 if not tail_calls.explains(site)]
    for problem in problems:
        print(f"  {problem}", flush=True)
    return listed, misses, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, type=Path, help="the Windows build folder")
    parser.add_argument("--dienste", type=Path, help="the dienste.exe whose guarded call sites are counted")
    args = parser.parse_args()

    run = WineRun(args.build / "guard-test.log", "dienste-guard", tools=tools_for("wine"))
    failures = []
    try:
        programs = find_programs(args.build.resolve(), (PROGRAM, CHECKED, MAP, PROBE_EXE, fixtures.TEST_SERVICE_EXE),
                                 {PROGRAM: args.dienste})
        checked = programs[CHECKED]
        pe = cb.read_pe(checked.read_bytes())
        config, (_, _, table) = cb.load_config(pe), cb.guard_table(pe)
        name = Names(programs[MAP])
        tail_calls = TailCalls(checked, pe.image_base, config["GuardCFDispatchFunctionPointer"], name)
        sites = [address - pe.image_base for address in
                 cb.guarded_call_sites(checked, config["GuardCFDispatchFunctionPointer"])]
        released = cb.load_config(cb.read_pe(programs[PROGRAM].read_bytes()))
        released_sites = len(cb.guarded_call_sites(programs[PROGRAM], released["GuardCFDispatchFunctionPointer"])) \
            if released else 0
        print(f"guarded call sites: {released_sites} in {programs[PROGRAM]}, {len(sites)} in {checked}", flush=True)
        if released_sites != len(sites) or not sites:
            failures.append(f"the test build has {len(sites)} guarded call sites, {programs[PROGRAM]} {released_sites}")
        whats = what_functions(name)
        unlisted = [offset for offset in whats if offset not in set(table)]
        print(f"what() of an exception: {len(whats)} in the image, {len(unlisted)} not in its guard table",
              flush=True)
        failures += [f"{name(offset)} is not in the guard table: a handler's exception of that type would end "
                     "the program on Windows" for offset in unlisted]

        run.set_up()
        machine = WinePrefix(run, run.tmp / "prefix-guard", "e2e")
        run.machines.append(machine)
        machine.set_up({PROBE_EXE: programs[PROBE_EXE], fixtures.TEST_SERVICE_EXE: programs[fixtures.TEST_SERVICE_EXE]})
        person = choose_person("wine", machine)

        print(f"session with {checked.name} (start-up, menu by click and by Shift+F10, DPI 144 and back, "
              "start, stop with its box, save, refused save with its box, Ende):", flush=True)
        listed, _, problems = report(checked_session(machine, person, checked), name, sites, tail_calls)
        failures += problems
        if not listed:
            failures.append("no guarded call to a function of the image was met: nothing was checked")
        else:
            # The first function of the image that the session called, taken out of the table.
            _, site, target = listed[0]
            planted = run.tmp / f"without-{target:x}.exe"
            without_function(checked, planted, target)
            print(f"a copy whose guard table lacks {name(target)}, called at {name(site)} (its misses "
                  "expected):", flush=True)
            _, misses, _ = report(checked_session(machine, person, planted), name, sites, tail_calls)
            if {miss[2] for miss in misses} != {target}:
                failures.append(f"with {name(target)} left out of the table the misses were "
                                f"{sorted(name(m[2]) for m in misses) or 'none'}: the check proves nothing")
            else:
                print("  the miss was named, as expected", flush=True)
    except (GuardFailure, HostError, OSError) as error:
        failures.append(str(error))
    finally:
        run.tear_down()
    return verdict("guard test", failures)


if __name__ == "__main__":
    sys.exit(main())
