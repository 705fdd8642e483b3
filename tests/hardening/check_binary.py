#!/usr/bin/env python3
"""Binary check of a 64-bit dienste.exe: what its PE headers, sections, import table and code
show of its hardening, one table of checks.

Usage: python3 tests/hardening/check_binary.py DIENSTE_EXE...

Prints one line per check and file, "ok" or "FAIL" with what was found, and exits non-zero
when a check failed. The stack protector is found in the code: MinGW's objdump
(x86_64-w64-mingw32-objdump, or objdump) disassembles it.
"""

import re
import shutil
import struct
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
DLL_CHARACTERISTICS = {
    "HIGH_ENTROPY_VA": 0x0020,
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
    "GUARD_CF": 0x4000,
}
SECTION_EXECUTE = 0x20000000
SECTION_WRITE = 0x80000000
FOUR_GB = 1 << 32
IMPORT_DIRECTORY = 1
BASE_RELOCATION_DIRECTORY = 5
RELOCS_STRIPPED = 0x0001
LARGE_ADDRESS_AWARE = 0x0020

# The load configuration (64-bit layout): where each field that the checks read lies, and
# its format. Fields past the structure's Size are read as they lie in the file: whether Size
# covers them is a check of its own.
LOAD_CONFIG_DIRECTORY = 10
DEBUG_DIRECTORY = 6
LOAD_CONFIG_FIELDS = {
    "Size": (0x00, "<I"),
    "DependentLoadFlags": (0x4E, "<H"),
    "GuardCFCheckFunctionPointer": (0x70, "<Q"),
    "GuardCFDispatchFunctionPointer": (0x78, "<Q"),
    "GuardCFFunctionTable": (0x80, "<Q"),
    "GuardCFFunctionCount": (0x88, "<Q"),
    "GuardFlags": (0x90, "<I"),
    "GuardLongJumpTargetTable": (0xB0, "<Q"),
    "GuardLongJumpTargetCount": (0xB8, "<Q"),
    "GuardEHContinuationTable": (0x108, "<Q"),
    "GuardEHContinuationCount": (0x110, "<Q"),
}
GUARD_CF_INSTRUMENTED = 0x100
GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
GUARD_LONGJUMP_TABLE_PRESENT = 0x10000
GUARD_EH_CONTINUATION_TABLE_PRESENT = 0x400000
# Static imports, and what they import, from System32 alone.
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20
EX_DLLCHARACTERISTICS_CET_COMPAT = 0x1

# The DLLs that Windows loads from System32 only, whatever lies beside a program: the values
# of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, the key that
# Microsoft's "Dynamic-Link Library Search Order" names. Microsoft publishes no list; these
# are the names that key holds on Windows 10 and 11 as the key's content is commonly shown
# (not read on a Windows machine here). kernel32, user32, gdi32, advapi32 and msvcrt, all that
# dienste.exe imports, stand in it from Windows 7 on, the oldest version it is built for.
KNOWN_DLLS = frozenset(
    name + ".dll" for name in (
        "advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32", "gdiplus",
        "imagehlp", "imm32", "kernel32", "msctf", "msvcrt", "normaliz", "nsi", "ole32",
        "oleaut32", "psapi", "rpcrt4", "sechost", "setupapi", "shcore", "shell32", "shlwapi",
        "user32", "wldap32", "ws2_32",
    )
)
# Functions that check their stack canary before they return, at the least: the program has
# dozens with local arrays (-fstack-protector-strong); a stray match of the pattern is one.
MIN_CANARY_CHECKS = 10


class PEError(Exception):
    """Not a PE file this check can read."""


@dataclass
class Section:
    name: str
    virtual_address: int
    virtual_size: int
    raw_offset: int
    raw_size: int
    characteristics: int


@dataclass
class PE:
    data: bytes
    machine: int
    characteristics: int
    magic: int
    image_base: int
    dll_characteristics: int
    directories: list
    sections: list

    def offset(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                return s.raw_offset + rva - s.virtual_address
        raise PEError(f"RVA {rva:#x} is in no section")

    def string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii", errors="replace")

    def imports(self):
        """The DLL names of the import directory."""
        rva, size = self.directories[IMPORT_DIRECTORY]
        names = []
        if not size:
            return names
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<5I", self.data, at)
            if not (lookup or name or thunks):
                return names
            names.append(self.string(name))
            at += 20


def read_pe(data):
    if data[:2] != b"MZ":
        raise PEError("no MZ header")
    pe_at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe_at:pe_at + 4] != b"PE\0\0":
        raise PEError("no PE signature")
    machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe_at + 4)
    optional = pe_at + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic != PE32_PLUS:
        return PE(data, machine, characteristics, magic, 0, 0, [], [])
    image_base = struct.unpack_from("<Q", data, optional + 24)[0]
    dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    count = struct.unpack_from("<I", data, optional + 108)[0]
    directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(count)]
    table = []
    at = optional + optional_size
    for i in range(sections):
        name, vsize, vaddr, rsize, roffset = struct.unpack_from("<8sIIII", data, at + 40 * i)
        flags = struct.unpack_from("<I", data, at + 40 * i + 36)[0]
        table.append(Section(name.rstrip(b"\0").decode("ascii", errors="replace"), vaddr, vsize, roffset, rsize, flags))
    return PE(data, machine, characteristics, magic, image_base, dll_characteristics, directories, table)


def objdump():
    for tool in ("x86_64-w64-mingw32-objdump", "objdump"):
        if shutil.which(tool):
            return tool
    raise PEError("no objdump for PE files (install binutils-mingw-w64-x86-64)")


# GCC compares the canary by subtracting the guard from it (sub reg,QWORD PTR [reg]); clang
# keeps the canary XORed with the stack pointer and compares it after undoing that (xor
# reg,rsp shortly before a cmp).
CANARY_COMPARE = re.compile(r"^(r\w+),QWORD PTR \[(r\w+)\]$")
CANARY_UNMASK = re.compile(r"^r\w+,rsp$")
BRANCH_TARGET = re.compile(r"^0x([0-9a-f]+)")


def canary_compare(code, i):
    """Whether the instruction at `i` compares a stack canary with the guard."""
    _, mnemonic, operands = code[i]
    if mnemonic == "sub":
        return bool(CANARY_COMPARE.match(operands))
    return mnemonic == "cmp" and any(m == "xor" and CANARY_UNMASK.match(o) for _, m, o in code[max(i - 3, 0):i])


def canary_checks(path):
    """The places (address of the branch) where a function compares its stack canary with the
    guard and, when it differs, calls the protector's failure handler (a jne to the call, or a
    je over it): those of the call target that most such branches lead to."""
    listing = subprocess.run([objdump(), "-d", "-M", "intel", "--no-show-raw-insn", str(path)],
                             capture_output=True, text=True, check=True).stdout
    code = []
    for line in listing.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m:
            code.append((int(m.group(1), 16), m.group(2), m.group(3).split("#")[0].strip()))
    at = {address: i for i, (address, _, _) in enumerate(code)}
    handlers = {}
    for i in range(len(code) - 2):
        if not canary_compare(code, i):
            continue
        branch_at, branch, target = code[i + 1]
        m = BRANCH_TARGET.match(target)
        if not m:
            continue
        if branch == "jne" and int(m.group(1), 16) in at:
            _, call, callee = code[at[int(m.group(1), 16)]]
        elif branch == "je":
            _, call, callee = code[i + 2]
        else:
            continue
        if call == "call":
            handlers.setdefault(callee, []).append(branch_at)
    return max(handlers.values(), key=len, default=[])


def check_machine(pe, _path):
    return pe.machine == MACHINE_AMD64 and pe.magic == PE32_PLUS, f"machine {pe.machine:#06x}, optional header {pe.magic:#x}"


def check_aslr(pe, _path):
    """Relocatable (its relocations kept), and marked so."""
    relocations = pe.directories[BASE_RELOCATION_DIRECTORY][1] if len(pe.directories) > BASE_RELOCATION_DIRECTORY else 0
    passed = bool(pe.dll_characteristics & DLL_CHARACTERISTICS["DYNAMIC_BASE"]) and relocations > 0 \
        and not pe.characteristics & RELOCS_STRIPPED
    return passed, f"DllCharacteristics {pe.dll_characteristics:#06x}, {relocations} bytes of relocations"


def check_high_entropy(pe, _path):
    """64-bit addresses all over: high-entropy ASLR takes the large-address-aware flag too."""
    passed = bool(pe.dll_characteristics & DLL_CHARACTERISTICS["HIGH_ENTROPY_VA"]) \
        and bool(pe.characteristics & LARGE_ADDRESS_AWARE)
    return passed, f"DllCharacteristics {pe.dll_characteristics:#06x}, Characteristics {pe.characteristics:#06x}"


def check_nx(pe, _path):
    return bool(pe.dll_characteristics & DLL_CHARACTERISTICS["NX_COMPAT"]), f"DllCharacteristics {pe.dll_characteristics:#06x}"


def check_image_base(pe, _path):
    return pe.image_base >= FOUR_GB, f"image base {pe.image_base:#x}"


def check_sections(pe, _path):
    both = [s.name for s in pe.sections
            if s.characteristics & SECTION_EXECUTE and s.characteristics & SECTION_WRITE]
    return not both, ("writable and executable: " + ", ".join(both)) if both else f"{len(pe.sections)} sections, none writable and executable"


def check_imports(pe, _path):
    names = pe.imports()
    others = [n for n in names if n.lower() not in KNOWN_DLLS]
    if not names:
        return False, "no import table"
    return not others, (f"not KnownDLLs: {', '.join(others)}" if others else "imports " + ", ".join(names))


def check_stack_protector(_pe, path):
    count = len(canary_checks(path))
    return count >= MIN_CANARY_CHECKS, f"{count} functions check their stack canary"


def load_config(pe):
    """The load configuration's fields by name, its directory's size as "directory size" and
    its file offset as "at"; None where the image has none."""
    if len(pe.directories) <= LOAD_CONFIG_DIRECTORY or not all(pe.directories[LOAD_CONFIG_DIRECTORY]):
        return None
    rva, size = pe.directories[LOAD_CONFIG_DIRECTORY]
    at = pe.offset(rva)
    fields = {"directory size": size, "at": at}
    for name, (offset, layout) in LOAD_CONFIG_FIELDS.items():
        fits = at + offset + struct.calcsize(layout) <= len(pe.data)
        fields[name] = struct.unpack_from(layout, pe.data, at + offset)[0] if fits else 0
    return fields


def load_config_end_used(config):
    """Where the last field ends that the image uses: DependentLoadFlags, the guard's
    function table and flags, and the longjmp and EH continuation tables its flags announce."""
    end = 0x50
    if config["GuardFlags"] or config["GuardCFFunctionTable"]:
        end = 0x94
    if config["GuardFlags"] & GUARD_LONGJUMP_TABLE_PRESENT:
        end = 0xC0
    if config["GuardFlags"] & GUARD_EH_CONTINUATION_TABLE_PRESENT:
        end = 0x118
    return end


GUARDED_CALL = re.compile(r"^\s*([0-9a-f]+):\s+(?:call|jmp)\s+QWORD PTR \[rip\+0x[0-9a-f]+\]\s+#\s+0x([0-9a-f]+)")


def guarded_call_sites(path, dispatch_pointer):
    """The instructions that call (or jump) through the guard's dispatch pointer: each an
    indirect call that Windows checks against the image's table of functions."""
    listing = subprocess.run([objdump(), "-d", "-M", "intel", "--no-show-raw-insn", str(path)],
                             capture_output=True, text=True, check=True).stdout
    return [int(m.group(1), 16) for m in map(GUARDED_CALL.match, listing.splitlines())
            if m and int(m.group(2), 16) == dispatch_pointer]


def check_guard_cf(pe, path):
    """Control-flow guard: marked, instrumented, a table of the functions that indirect calls
    may reach, and the program's indirect calls made through the guard's dispatch."""
    config = load_config(pe)
    marked = bool(pe.dll_characteristics & DLL_CHARACTERISTICS["GUARD_CF"])
    if config is None:
        return False, f"DllCharacteristics {pe.dll_characteristics:#06x}, no load configuration"
    flags, count = config["GuardFlags"], config["GuardCFFunctionCount"]
    sites = guarded_call_sites(path, config["GuardCFDispatchFunctionPointer"])
    passed = marked and flags & GUARD_CF_INSTRUMENTED and flags & GUARD_CF_FUNCTION_TABLE_PRESENT \
        and config["GuardCFFunctionTable"] and count > 0 and len(sites) > 0
    return bool(passed), (f"DllCharacteristics {pe.dll_characteristics:#06x}, GuardFlags {flags:#x}, "
                          f"{count} functions in the table, {len(sites)} guarded call sites")


def check_dependent_load_flags(pe, _path):
    config = load_config(pe)
    if config is None:
        return False, "no load configuration"
    flags = config["DependentLoadFlags"]
    return bool(flags & LOAD_LIBRARY_SEARCH_SYSTEM32), f"DependentLoadFlags {flags:#x}"


def check_cet_compatible(pe, _path):
    """The CET shadow-stack mark: an extended DLL characteristics entry of the debug
    directory."""
    rva, size = pe.directories[DEBUG_DIRECTORY] if len(pe.directories) > DEBUG_DIRECTORY else (0, 0)
    found = []
    if rva and size:
        at = pe.offset(rva)
        for entry in range(at, at + size - 27, 28):
            kind, length, _, pointer = struct.unpack_from("<IIII", pe.data, entry + 12)
            if kind == DEBUG_TYPE_EX_DLLCHARACTERISTICS and length >= 4:
                found.append(struct.unpack_from("<I", pe.data, pointer)[0])
    passed = any(value & EX_DLLCHARACTERISTICS_CET_COMPAT for value in found)
    return passed, ("extended DllCharacteristics " + ", ".join(f"{v:#x}" for v in found)) if found \
        else "no extended DllCharacteristics in the debug directory"


def check_load_config_size(pe, _path):
    """The load configuration's Size (and its directory's) reaches past every field used:
    Windows reads no field beyond it."""
    config = load_config(pe)
    if config is None:
        return False, "no load configuration"
    needed = load_config_end_used(config)
    size = min(config["Size"], config["directory size"])
    return size >= needed, (f"Size {config['Size']:#x}, directory {config['directory size']:#x}, "
                            f"fields used up to {needed:#x}")


CHECKS = (
    ("x64", check_machine),
    ("ASLR (DYNAMIC_BASE, relocations kept)", check_aslr),
    ("high-entropy ASLR (HIGH_ENTROPY_VA, LARGE_ADDRESS_AWARE)", check_high_entropy),
    ("DEP (NX_COMPAT)", check_nx),
    ("image base above 4 GB", check_image_base),
    ("no section both writable and executable", check_sections),
    ("imports only KnownDLLs", check_imports),
    ("stack protector", check_stack_protector),
    ("control-flow guard (GUARD_CF, instrumented, function table)", check_guard_cf),
    ("static imports from System32 only (DependentLoadFlags 0x800)", check_dependent_load_flags),
    ("CET shadow-stack compatible", check_cet_compatible),
    ("load configuration's Size covers the fields used", check_load_config_size),
)


def check(path):
    """(check name, passed, what was found) for each check of the table."""
    pe = read_pe(Path(path).read_bytes())
    results = []
    for name, test in CHECKS:
        if test is not check_machine and (pe.magic != PE32_PLUS or pe.machine != MACHINE_AMD64):
            results.append((name, False, "not checked: no x64 image"))
            continue
        passed, found = test(pe, path)
        results.append((name, passed, found))
    return results


def main(paths):
    if not paths:
        print(__doc__)
        return 2
    failed = False
    for path in paths:
        print(f"{path}:")
        try:
            results = check(path)
        except (PEError, OSError, subprocess.SubprocessError) as error:
            print(f"  FAIL could not be checked: {error}")
            failed = True
            continue
        for name, passed, found in results:
            print(f"  {'ok  ' if passed else 'FAIL'} {name}: {found}")
            failed |= not passed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
