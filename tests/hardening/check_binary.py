#!/usr/bin/env python3
"""Binary check of a 64-bit dienste.exe: what its PE headers, sections, import tables and code
show of its hardening, and what its manifest asks of Windows, one table of checks.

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
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "release"))
import version_check  # noqa: E402 - its reader of a PE file's resources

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
        return [self.string(name) for name, _ in import_descriptors(self)]


def import_descriptors(pe):
    """(RVA of the DLL's name, RVA of its lookup table) of each DLL of the import directory."""
    rva, size = pe.directories[IMPORT_DIRECTORY]
    if not size:
        return
    at = pe.offset(rva)
    while True:
        lookup, _, _, name, thunks = struct.unpack_from("<5I", pe.data, at)
        if not (lookup or name or thunks):
            return
        yield name, lookup or thunks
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


DELAY_IMPORT_DIRECTORY = 13
DELAY_RVA_BASED = 0x1
DELAY_DESCRIPTOR = struct.Struct("<8I")  # attributes, name, module handle, IAT, INT, bound, unload, time
# What dienste.exe loads at its first call instead of at start: comctl32.dll, from the
# manifest's side-by-side version 6, once the program has restricted the DLL search. It is no
# KnownDLL; any other DLL here would be searched for where the program lies too.
EXPECTED_DELAY_LOADS = frozenset({"comctl32.dll"})


def delay_descriptors(pe):
    """File offsets of the delay-load descriptors: those the delay-load import directory
    names, or where a linker leaves that directory empty (GNU ld, with a delay-import library
    of dlltool, whose descriptors the helper finds by symbol), every descriptor in the file's
    sections: RVA-based, with the name of a DLL, a module handle in a writable section, its
    address and name tables, and no time stamp."""
    if len(pe.directories) > DELAY_IMPORT_DIRECTORY and pe.directories[DELAY_IMPORT_DIRECTORY][1]:
        at = pe.offset(pe.directories[DELAY_IMPORT_DIRECTORY][0])
        found = []
        while any(pe.data[at:at + DELAY_DESCRIPTOR.size]):
            found.append(at)
            at += DELAY_DESCRIPTOR.size
        return found
    writable = [(s.virtual_address, s.virtual_address + max(s.virtual_size, s.raw_size))
                for s in pe.sections if s.characteristics & SECTION_WRITE]
    found = []
    for s in pe.sections:
        for at in range(s.raw_offset, s.raw_offset + s.raw_size - DELAY_DESCRIPTOR.size + 1, 4):
            if pe.data[at] != DELAY_RVA_BASED:
                continue
            attributes, name, handle, iat, names, _, _, stamp = DELAY_DESCRIPTOR.unpack_from(pe.data, at)
            if attributes != DELAY_RVA_BASED or stamp or not (iat and names) \
                    or not any(start <= handle < end for start, end in writable):
                continue
            try:
                if pe.string(name).lower().endswith(".dll"):
                    found.append(at)
            except (PEError, ValueError):
                continue
    return found


def delay_import_names(pe):
    """(file offset, name) of each delay-loaded DLL's name."""
    names = []
    for at in delay_descriptors(pe):
        attributes, name = struct.unpack_from("<II", pe.data, at)
        # Descriptors of old linkers hold addresses, not RVAs.
        rva = name if attributes & DELAY_RVA_BASED else name - pe.image_base
        names.append((pe.offset(rva), pe.string(rva)))
    return names


def check_delay_imports(pe, _path):
    names = [name for _, name in delay_import_names(pe)]
    found = {name.lower() for name in names}
    unexpected = sorted(found - EXPECTED_DELAY_LOADS)
    missing = sorted(EXPECTED_DELAY_LOADS - found)
    listed = ", ".join(names) or "none"
    if unexpected or missing:
        return False, f"delay-loads {listed}" + (f"; not expected: {', '.join(unexpected)}" if unexpected else "") \
            + (f"; missing: {', '.join(missing)}" if missing else "")
    return True, f"delay-loads {listed}"


# Every function the program imports, by DLL and name: those known to be on Windows 7, the
# oldest system it is built for. The headers hide most of what later versions added
# (_WIN32_WINNT 0x0601), not all: mingw-w64 declares GetSystemTimePreciseAsFileTime (Windows
# 8) whatever the target. A function missing on a system makes the loader refuse the program
# there, before its first instruction.
WINDOWS7_IMPORTS = Path(__file__).with_name("windows7_imports.txt")
ORDINAL_FLAG = 1 << 63


def import_functions(pe):
    """(DLL, function, file offset of the function's name) of each import of the import
    directory; an import by ordinal as "#N", its offset None."""
    found = []
    for name, entries in import_descriptors(pe):
        dll = pe.string(name)
        entry_at = pe.offset(entries)
        while entry := struct.unpack_from("<Q", pe.data, entry_at)[0]:
            if entry & ORDINAL_FLAG:
                found.append((dll, f"#{entry & 0xFFFF}", None))
            else:
                found.append((dll, pe.string(entry + 2), pe.offset(entry + 2)))
            entry_at += 8
    return found


def windows7_imports():
    """The list's (DLL, function) pairs, DLL names in lower case."""
    pairs = set()
    for line in WINDOWS7_IMPORTS.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            dll, function = line.split()
            pairs.add((dll.lower(), function))
    return pairs


def check_windows7_imports(pe, _path):
    known = windows7_imports()
    functions = import_functions(pe)
    unknown = [f"{dll}!{function}" for dll, function, _ in functions if (dll.lower(), function) not in known]
    if unknown:
        return False, f"not on the list of Windows 7's ({WINDOWS7_IMPORTS.name}): {', '.join(unknown)}"
    return True, f"{len(functions)} functions, each on the list of Windows 7's ({WINDOWS7_IMPORTS.name})"


# --- the manifest: what Windows reads of it at start --------------------------------------
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST = 1
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
COMMON_CONTROLS_6 = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                     "publicKeyToken": "6595b64144ccf1df"}
# The systems the program is written for (res/dienste.manifest.in), each by the Id that
# Microsoft's "Application manifests" page gives it; a missing one runs the program there in
# the compatibility context of an older system.
SUPPORTED_OS = {
    "Windows 10 and 11": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
    "Windows 8.1": "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "Windows 8": "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "Windows 7": "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
}


def manifest(path):
    """The manifest Windows reads when it creates the process (resource 24, 1), parsed; None
    with the reason when there is none that parses."""
    try:
        found = version_check.resources(path).get((RT_MANIFEST, CREATEPROCESS_MANIFEST))
    except version_check.Mismatch as error:
        return None, str(error)
    if found is None:
        return None, "no manifest resource (24, 1)"
    try:
        return ET.fromstring(found), ""
    except ET.ParseError as error:
        return None, f"the manifest does not parse: {error}"


def with_manifest(judge):
    def check_manifest(_pe, path):
        root, why = manifest(path)
        return (False, why) if root is None else judge(root)

    return check_manifest


@with_manifest
def check_elevation(root):
    """Full access to the service database is an administrator's: elevation asked for, the
    input of other programs' windows not."""
    levels = root.findall(f".//{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
    if len(levels) != 1:
        return False, f"{len(levels)} requestedExecutionLevel elements"
    level, ui_access = levels[0].get("level"), levels[0].get("uiAccess")
    return level == "highestAvailable" and ui_access == "false", f"level {level!r}, uiAccess {ui_access!r}"


@with_manifest
def check_dpi_awareness(root):
    """Per-monitor v2 where Windows 10 1703 and later read dpiAwareness, per monitor (true/pm)
    where Windows 8.1 reads dpiAware, system-aware ("true") below."""
    settings = f"{ASM_V3}application/{ASM_V3}windowsSettings/"
    awareness = root.findtext(f"{settings}{SETTINGS_2016}dpiAwareness")
    aware = root.findtext(f"{settings}{SETTINGS_2005}dpiAware")
    first = (awareness or "").split(",")[0].strip().lower()
    passed = first == "permonitorv2" and (aware or "").strip().lower() == "true/pm"
    return passed, f"dpiAwareness {awareness!r}, dpiAware {aware!r}"


@with_manifest
def check_common_controls(root):
    """Version 6 of the common controls: the system's look, and the list view the program is
    written for."""
    identities = root.findall("{urn:schemas-microsoft-com:asm.v1}dependency/"
                              "{urn:schemas-microsoft-com:asm.v1}dependentAssembly/"
                              "{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
    for identity in identities:
        if all((identity.get(k) or "").lower() == v.lower() for k, v in COMMON_CONTROLS_6.items()) \
                and identity.get("processorArchitecture") in ("*", "amd64"):
            return True, f"{COMMON_CONTROLS_6['name']} {COMMON_CONTROLS_6['version']}"
    named = [f"{i.get('name')} {i.get('version')}" for i in identities]
    return False, "dependencies: " + (", ".join(named) or "none")


@with_manifest
def check_supported_os(root):
    ids = {(e.get("Id") or "").lower() for e in root.findall(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
                                                            f"{COMPATIBILITY}supportedOS")}
    missing = [name for name, guid in SUPPORTED_OS.items() if guid not in ids]
    return not missing, ("missing: " + ", ".join(missing)) if missing else ", ".join(SUPPORTED_OS)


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
    ("static imports (import directory) only KnownDLLs", check_imports),
    ("stack protector", check_stack_protector),
    ("delay-loaded DLLs (delay-load descriptors) each expected", check_delay_imports),
    ("imported functions all on Windows 7", check_windows7_imports),
    ("manifest: requestedExecutionLevel highestAvailable, uiAccess false", check_elevation),
    ("manifest: dpiAwareness PerMonitorV2, dpiAware true/pm", check_dpi_awareness),
    ("manifest: Common Controls 6", check_common_controls),
    ("manifest: supportedOS Windows 7, 8, 8.1, 10 and 11", check_supported_os),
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
