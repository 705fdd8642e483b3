#!/usr/bin/env python3
"""The binary check fails where it should: on copies of a dienste.exe that passes it, each
with one property taken away, exactly the check of that property fails.

Usage: /usr/bin/python3 tests/hardening/test_check_binary.py [--map LINK_MAP] DIENSTE_EXE
(Debian's python3, for Debian's python3-pefile.)

LINK_MAP, lld's map of the link that wrote the program, names what the copies' checks find;
the names are then checked too.
"""

import re
import struct
import sys
import tempfile
from pathlib import Path

import check_binary as cb


def pe_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0]


def clear_flag(name):
    def change(data, _pe):
        at = pe_header(data) + 24 + 70
        value = struct.unpack_from("<H", data, at)[0]
        struct.pack_into("<H", data, at, value & ~cb.DLL_CHARACTERISTICS[name])

    return change


def file_flag(flag, on):
    """The file header's characteristics with `flag` set or cleared."""
    def change(data, _pe):
        at = pe_header(data) + 4 + 18
        value = struct.unpack_from("<H", data, at)[0]
        struct.pack_into("<H", data, at, value | flag if on else value & ~flag)

    return change


def machine_i386(data, _pe):
    struct.pack_into("<H", data, pe_header(data) + 4, 0x14C)


def image_base_low(data, pe):
    """The image linked for a base below 4 GB: the header's base, and the addresses of the
    load configuration that the checks read, as a linker would write them for that base."""
    struct.pack_into("<Q", data, pe_header(data) + 24 + 24, 0x400000)
    config = cb.load_config(pe)
    for name, (offset, layout) in cb.LOAD_CONFIG_FIELDS.items():
        value = config[name] if config else 0
        if layout == "<Q" and value >= pe.image_base:
            struct.pack_into("<Q", data, config["at"] + offset, value - pe.image_base + 0x400000)


def load_config_field(name, value):
    """The load configuration's field `name` set to value(its value, the configuration)."""
    def change(data, pe):
        config = cb.load_config(pe)
        offset, layout = cb.LOAD_CONFIG_FIELDS[name]
        struct.pack_into(layout, data, config["at"] + offset, value(config[name], config))

    return change


def cet_mark_cleared(data, pe):
    rva, size = pe.directories[cb.DEBUG_DIRECTORY]
    at = pe.offset(rva)
    for entry in range(at, at + size, 28):
        kind, _, _, pointer = struct.unpack_from("<IIII", data, entry + 12)
        if kind == cb.DEBUG_TYPE_EX_DLLCHARACTERISTICS:
            value = struct.unpack_from("<I", data, pointer)[0]
            struct.pack_into("<I", data, pointer, value & ~cb.EX_DLLCHARACTERISTICS_CET_COMPAT)


def code_writable(data, pe):
    table = pe_header(data) + 24 + struct.unpack_from("<H", data, pe_header(data) + 20)[0]
    for i, section in enumerate(pe.sections):
        if section.characteristics & cb.SECTION_EXECUTE:
            struct.pack_into("<I", data, table + 40 * i + 36, section.characteristics | cb.SECTION_WRITE)
            return
    raise AssertionError("no executable section")


def import_beside_program(data, pe):
    """The first imported DLL's name turned into one that is no KnownDLL."""
    name = pe.imports()[0].encode()
    at = data.find(name + b"\0")
    data[at:at + len(name)] = b"X" * (len(name) - 4) + b".dll"


def import_renamed(*names, delayed=False, dll=None):
    """An imported function's name (a delay-loaded one's where `delayed`, one of `dll` where
    given) turned into the first of `names` that fits in its place, padded with NULs: the
    first import that is as long."""
    directory = "DIRECTORY_ENTRY_DELAY_IMPORT" if delayed else "DIRECTORY_ENTRY_IMPORT"

    def change(data, pe):
        for new in names:
            for imported_from, function, at in cb.import_functions(pe, directory):
                if dll and imported_from.lower() != dll:
                    continue
                if at is not None and len(function) >= len(new):
                    data[at:at + len(function)] = new.ljust(len(function), b"\0")
                    return
        raise AssertionError(f"no imported function's name is as long as {names[-1].decode()}")

    return change


def guard_entry_removed(path, taken):
    """The guard table without the first address-taken function start that it lists; what
    was taken out goes to `taken`."""
    def change(data, pe):
        pe.link_map = None
        _, _, entries = cb.guard_table(pe)
        listed = sorted(set(cb.address_taken_starts(pe, path)) & set(entries))
        if not listed:
            raise AssertionError("the guard table lists no address-taken function start")
        taken.append(listed[0])
        cb.without_guard_entry(data, pe, listed[0])

    return change


def personality_routine(calls):
    """The language handler that the most functions' unwind information names."""
    handlers = [rva for rva, (kind, _) in calls.items() if kind == "language handler"]
    if not handlers:
        raise AssertionError("no unwind information names a language handler")
    return max(handlers, key=lambda rva: len(calls[rva][1]))


def scope_filter(calls):
    """The first filter of a scope table."""
    filters = [rva for rva, (kind, _) in calls.items() if kind == "filter"]
    if not filters:
        raise AssertionError("no scope table names a filter")
    return filters[0]


def c_specific_handler(pe):
    """(RVA of the language handler that is __C_specific_handler's import thunk, the .pdata
    entries whose unwind information names it)."""
    calls = cb.dispatcher_calls(pe)
    thunks = [rva for rva in calls if (cb.import_thunk(pe, rva) or "").endswith("!" + cb.C_SPECIFIC_HANDLER)]
    if not thunks:
        raise AssertionError(f"no unwind information names the import thunk of {cb.C_SPECIFIC_HANDLER}")
    rva = thunks[0]
    entries = [entry.struct for entry in pe.parsed.DIRECTORY_ENTRY_EXCEPTION
               if entry.struct.BeginAddress in calls[rva][1]]
    return rva, entries


def guard_entry_taken_out(data, pe, rva, taken):
    if rva not in cb.guard_table(pe)[2]:
        raise AssertionError(f"the guard table does not list {rva:#x}")
    taken.append(rva)
    cb.without_guard_entry(data, pe, rva)


def dispatcher_entry_removed(pick, taken):
    """The guard table without the function that pick(the dispatcher's calls) chooses; what
    was taken out goes to `taken`."""
    def change(data, pe):
        guard_entry_taken_out(data, pe, pick(cb.dispatcher_calls(pe)), taken)

    return change


def chained_to_c_specific_handler(taken, chained):
    """A function whose unwind information names another language handler, its information
    turned into one chained to that of the first function whose handler is
    __C_specific_handler (its last two unwind codes give way to the chained .pdata entry),
    and that handler's thunk taken out of the guard table: the miss then names the chained
    function too. The function goes to `chained`, the thunk to `taken`."""
    def change(data, pe):
        thunk, (primary, *_) = c_specific_handler(pe)
        for entry in pe.parsed.DIRECTORY_ENTRY_EXCEPTION:
            at = pe.offset(entry.struct.UnwindData)
            found = cb.unwind_handler(pe, entry.struct.UnwindData)
            if found and found[0] != thunk and data[at + 2] >= 2:
                break
        else:
            raise AssertionError("no function with a handler of its own and two unwind codes")
        codes = data[at + 2] - 2
        data[at] = data[at] & 0x7 | cb.UNW_FLAG_CHAININFO << 3
        data[at + 2] = codes
        struct.pack_into("<3I", data, at + 4 + 2 * (codes + (codes & 1)),
                         primary.BeginAddress, primary.EndAddress, primary.UnwindData)
        chained.append(entry.struct.BeginAddress)
        guard_entry_taken_out(data, pe, thunk, taken)

    return change


def security_cookie_at(rva):
    """The load configuration's SecurityCookie pointed at `rva` (None: 0, no cookie)."""
    def change(data, pe):
        at = cb.load_config(pe)["at"] + cb.LOAD_CONFIG_FIELDS["SecurityCookie"][0]
        struct.pack_into("<Q", data, at, 0 if rva is None else rva + pe.image_base)

    return change


def cookie_value(value, guard):
    """The guard at `guard` holding `value` in the file."""
    def change(data, pe):
        struct.pack_into("<Q", data, pe.offset(guard), value)

    return change


def delay_load_renamed(data, pe):
    """The delay-loaded DLL's name turned into another one's."""
    at, name = cb.delay_import_names(pe)[0]
    data[at:at + len(name)] = b"X" * (len(name) - 4) + b".dll"


def manifest_edit(old, new):
    """The manifest's text `old` replaced by `new`, padded with spaces to the same length: the
    resource keeps its size. The spaces go where XML takes them as a blank: after an attribute,
    or before the "<" that ends an element's text (which the check trims)."""
    if new.endswith(b"<"):
        new = new[:-1].ljust(len(old) - 1) + b"<"
    if len(new) > len(old):
        raise AssertionError(f"{new!r} is longer than {old!r}")

    def change(data, _pe):
        count = data.count(old)
        if count != 1:
            raise AssertionError(f"{old!r} is {count} times in the program, not once")
        at = data.find(old)
        data[at:at + len(old)] = new.ljust(len(old))

    return change


# The Common Controls dependency, and the Windows 7 entry, each turned into a comment.
WITHOUT_COMMON_CONTROLS = [manifest_edit(b"<dependency>", b"<!--endency>"),
                           manifest_edit(b"</dependency>", b"</dependen-->")]
WINDOWS_7 = b'<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>'
WITHOUT_WINDOWS_7 = manifest_edit(WINDOWS_7, b"<!--" + WINDOWS_7[4:-3] + b"-->")


def together(*changes):
    def change(data, pe):
        for one in changes:
            one(data, pe)

    return change


def canary_checks_removed(path):
    """Every canary comparison's branch to or around the failure handler inverted (jne <->
    je): the code of a build without the stack protector, as far as the check can tell."""
    inverted = {0x74: 0x75, 0x75: 0x74, 0x84: 0x85, 0x85: 0x84}

    def change(data, pe):
        for address in cb.canary_checks(path):
            at = pe.offset(address - pe.image_base)
            if data[at] == 0x0F:
                at += 1
            if data[at] not in inverted:
                raise AssertionError(f"no je or jne at {address:#x}")
            data[at] = inverted[data[at]]

    return change


GUARD = "control-flow guard (GUARD_CF, instrumented, function table)"


def row(check):
    return cb.CHECKS[[test for _, test in cb.CHECKS].index(check)][0]


GUARD_TABLE = row(cb.check_guard_table_complete)
DISPATCHER = row(cb.check_dispatcher_calls)
LONG_JUMPS = row(cb.check_long_jumps)
COOKIE = row(cb.check_security_cookie)
WINDOWS7 = "imported functions all on Windows 7"


def misses(results, name):
    """The RVAs of the misses that row `name` names, and their lines."""
    found = next(text for row_name, _, text in results if row_name == name)
    lines = found.splitlines()[1:]
    return [line.split()[1] for line in lines], lines


def main(argv):
    link_map = None
    if argv[:1] == ["--map"] and len(argv) == 3:
        link_map, argv = cb.LinkMap(argv[1]), argv[2:]
    if len(argv) != 1:
        print(__doc__)
        return 2
    path = Path(argv[0])
    original = path.read_bytes()
    pe = cb.read_pe(original)
    failures = []
    removed = []
    chained = []
    chain = chained_to_c_specific_handler(removed, chained)
    results = cb.check(path, link_map)
    rows = [name for name, _, _ in results]
    unchanged = [name for name, passed, _ in results if not passed]
    if unchanged:
        failures.append(f"{path} itself fails: {unchanged}")
    mutations = [
        ("x64", machine_i386),
        ("ASLR (DYNAMIC_BASE, relocations kept)", clear_flag("DYNAMIC_BASE")),
        ("ASLR (DYNAMIC_BASE, relocations kept)", file_flag(cb.RELOCS_STRIPPED, True)),
        ("high-entropy ASLR (HIGH_ENTROPY_VA, LARGE_ADDRESS_AWARE)", clear_flag("HIGH_ENTROPY_VA")),
        ("high-entropy ASLR (HIGH_ENTROPY_VA, LARGE_ADDRESS_AWARE)", file_flag(cb.LARGE_ADDRESS_AWARE, False)),
        ("DEP (NX_COMPAT)", clear_flag("NX_COMPAT")),
        ("image base above 4 GB", image_base_low),
        ("no section both writable and executable", code_writable),
        # A DLL of another name: no KnownDLL, and none whose functions Windows 7 is known to have.
        (("static imports (import directory) only KnownDLLs", WINDOWS7),
         import_beside_program),
        ("stack protector", canary_checks_removed(path)),
        # A delay-loaded DLL of another name: none whose functions Windows 7 is known to have.
        (("delay-loaded DLLs (delay-load descriptors) each expected", WINDOWS7), delay_load_renamed),
        # Windows 8's, which mingw-w64's headers declare even for Windows 7; the longest first.
        (WINDOWS7, import_renamed(b"GetSystemTimePreciseAsFileTime", b"GetCurrentThreadStackLimits")),
        # A delay-loaded function that nobody looked at.
        (WINDOWS7, import_renamed(b"InitMUILanguage", delayed=True)),
        # A static import that Windows' advapi32 forwards to cryptbase.dll.
        ("no static import forwarded outside KnownDLLs", import_renamed(b"SystemFunction036")),
        (GUARD_TABLE, guard_entry_removed(path, removed)),
        # What Windows' exception dispatcher calls: the personality routine of the C++ code,
        # C's scope filter (whose address the C runtime takes too), and __C_specific_handler
        # named through chained unwind information.
        (DISPATCHER, dispatcher_entry_removed(personality_routine, removed)),
        ((GUARD_TABLE, DISPATCHER), dispatcher_entry_removed(scope_filter, removed)),
        (DISPATCHER, chain),
        # msvcrt's setjmp and longjmp, beside the empty long-jump table.
        (LONG_JUMPS, import_renamed(b"_setjmp", dll="msvcrt.dll")),
        (LONG_JUMPS, import_renamed(b"longjmp", dll="msvcrt.dll")),
        ("manifest: requestedExecutionLevel highestAvailable, uiAccess false",
         manifest_edit(b'level="highestAvailable"', b'level="asInvoker"')),
        ("manifest: requestedExecutionLevel highestAvailable, uiAccess false",
         manifest_edit(b'uiAccess="false"', b'uiAccess="true"')),
        ("manifest: dpiAwareness PerMonitorV2, dpiAware true/pm",
         manifest_edit(b">PerMonitorV2, PerMonitor<", b">unaware<")),
        ("manifest: dpiAwareness PerMonitorV2, dpiAware true/pm", manifest_edit(b">true/pm<", b">true<")),
        ("manifest: Common Controls 6", together(*WITHOUT_COMMON_CONTROLS)),
        ("manifest: supportedOS Windows 7, 8, 8.1, 10 and 11", WITHOUT_WINDOWS_7),
        (GUARD, clear_flag("GUARD_CF")),
        (GUARD, load_config_field("GuardFlags", lambda v, _: v & ~cb.GUARD_CF_INSTRUMENTED)),
        # An empty table lists none of the functions whose addresses the image takes.
        ((GUARD, GUARD_TABLE, DISPATCHER), load_config_field("GuardCFFunctionCount", lambda *_: 0)),
        # The program's indirect calls made directly, not through the dispatch pointer; the
        # pointer's real slot, no longer named by the load configuration, then takes the address
        # of a guard routine that the table need not list.
        ((GUARD, GUARD_TABLE), load_config_field("GuardCFDispatchFunctionPointer", lambda v, _: v + 8)),
        ("static imports from System32 only (DependentLoadFlags 0x800)",
         load_config_field("DependentLoadFlags", lambda *_: 0)),
        ("CET shadow-stack compatible", cet_mark_cleared),
        # Size ends before the last field used.
        ("load configuration's Size covers the fields used",
         load_config_field("Size", lambda _, config: cb.load_config_end_used(config) - 8)),
    ]

    # The guard that the canaries are made of; the map, where given, names it. The copies
    # that judge SecurityCookie start from one whose field points at it, as the Debian
    # build's own load configuration does.
    guards = cb.stack_guards(pe, path)
    guard = max(guards, key=guards.get)
    if link_map and link_map.symbol(guard) != "__stack_chk_guard":
        failures.append(f"the canaries are made of {link_map.symbol(guard)}, not __stack_chk_guard")
    seeded = bytearray(original)
    security_cookie_at(guard)(seeded, pe)
    cookies = [
        ("nothing: SecurityCookie points at the guard", (), lambda *_: None),
        ("SecurityCookie (0)", COOKIE, security_cookie_at(None)),
        ("the guard's default value", COOKIE, cookie_value(0x1234567890AB, guard)),
        ("SecurityCookie (at the variable after the guard)", COOKIE, security_cookie_at(guard + 8)),
    ]
    with tempfile.TemporaryDirectory() as folder:
        copy = Path(folder) / "dienste.exe"

        def planted(label, expected, change, base=original, cookie=False):
            """The check's results on `base` changed by `change`: the rows `expected` must
            fail, and nothing else."""
            data = bytearray(base)
            change(data, pe)
            copy.write_bytes(data)
            results = cb.check(copy, link_map, cookie)
            failed = [name for name, passed, _ in results if not passed]
            if failed != expected:
                failures.append(f"without {label} the check failed {failed}")
            print(f"copy that breaks \"{label}\"{' (SecurityCookie judged)' if cookie else ''}: failed {failed} "
                  f"({'as expected' if failed == expected else 'WRONG'})")
            return results

        for expected, change in mutations:
            # Without x64 nothing else can be checked, and says so.
            wanted = rows if expected == "x64" else [expected] if isinstance(expected, str) else list(expected)
            taken_out = len(removed)
            results = planted(expected, wanted, change)
            taken_out = len(removed) > taken_out
            # The function taken out of the table is the miss named, and the only one: by the
            # row of the address-taken functions, and by that of the dispatcher's calls.
            for name in [name for name in (GUARD_TABLE, DISPATCHER) if name in wanted and taken_out]:
                named, lines = misses(results, name)
                print(f"  its misses in \"{name[:40]}...\": {named}, the function taken out of the table "
                      f"{removed[-1]:#x}" + (f"\n  {lines[0].strip()}" if name == DISPATCHER and lines else ""))
                symbol = link_map.symbol(removed[-1]) if link_map else None
                if named != [f"{removed[-1]:#x}"]:
                    failures.append(f"with {removed[-1]:#x} taken out of the guard table {name} missed {named}")
                elif name == DISPATCHER and symbol and symbol not in lines[0]:
                    failures.append(f"the miss {lines[0].strip()} does not name {symbol}")
            if change is chain:
                # The function whose unwind information is chained names the handler too.
                line = misses(results, DISPATCHER)[1][:1]
                print(f"  the chained function {chained[-1]:#x} among those that name it: {line}")
                if not line or f"{chained[-1]:#x}" not in re.split(r"[ ,()]+", line[0]):
                    failures.append(f"the miss of chained unwind information does not name {chained[-1]:#x}: {line}")
        for label, expected, change in cookies:
            planted(label, [expected] if expected else [], change, seeded, cookie=True)
    for failure in failures:
        print(f"FAIL {failure}")
    print("binary check's own test: " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
