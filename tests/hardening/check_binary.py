#!/usr/bin/env python3
"""Binary check of a 64-bit dienste.exe: what its PE headers, sections, import tables and code
show of its hardening, and what its manifest asks of Windows, one table of checks.

Usage: /usr/bin/python3 tests/hardening/check_binary.py [--cookie] [--map LINK_MAP] DIENSTE_EXE...
(Debian's python3, for Debian's python3-pefile.)

Prints one line per check and file, "ok" or "FAIL" with what was found, and exits non-zero
when a check failed. LINK_MAP, lld's map of the link that wrote the programs (the build
folder's dienste.map), names the functions that the guard table lacks. --cookie judges the
load configuration's SecurityCookie too: the Debian build's own, not another runtime's. The
stack protector is found in the code: MinGW's objdump (x86_64-w64-mingw32-objdump, or
objdump) disassembles it.
"""

import bisect
import hashlib
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
from debian_module import debian_module  # noqa: E402

pefile = debian_module("pefile", "python3-pefile")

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
    "SecurityCookie": (0x58, "<Q"),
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
    parsed: pefile.PE = field(repr=False, default=None)
    # lld's map of the link, where one is at hand (check's link_map).
    link_map: object = None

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
        return [entry.dll.decode("ascii", errors="replace")
                for entry in getattr(self.parsed, "DIRECTORY_ENTRY_IMPORT", [])]


# What the checks read of the data directories: pefile parses only these.
PARSED_DIRECTORIES = [pefile.DIRECTORY_ENTRY[name] for name in (
    "IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", "IMAGE_DIRECTORY_ENTRY_BASERELOC",
    "IMAGE_DIRECTORY_ENTRY_TLS", "IMAGE_DIRECTORY_ENTRY_EXCEPTION", "IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG")]


def read_pe(data):
    try:
        parsed = pefile.PE(data=bytes(data), fast_load=True)
    except pefile.PEFormatError as error:
        raise PEError(str(error)) from error
    header, optional = parsed.FILE_HEADER, parsed.OPTIONAL_HEADER
    if optional.Magic != PE32_PLUS:
        return PE(data, header.Machine, header.Characteristics, optional.Magic, 0, 0, [], [], parsed)
    parsed.parse_data_directories(directories=PARSED_DIRECTORIES)
    directories = [(d.VirtualAddress, d.Size) for d in optional.DATA_DIRECTORY]
    table = [Section(s.Name.rstrip(b"\0").decode("ascii", errors="replace"), s.VirtualAddress, s.Misc_VirtualSize,
                     s.PointerToRawData, s.SizeOfRawData, s.Characteristics) for s in parsed.sections]
    return PE(data, header.Machine, header.Characteristics, optional.Magic, optional.ImageBase,
              optional.DllCharacteristics, directories, table, parsed)


_disassemblies = {}


def disassembly(path):
    """objdump's listing of the file's code, once per content: the planted copies share a
    name."""
    key = hashlib.sha256(Path(path).read_bytes()).digest()
    if key not in _disassemblies:
        _disassemblies[key] = subprocess.run([objdump(), "-d", "-M", "intel", "--no-show-raw-insn", str(path)],
                                             capture_output=True, text=True, check=True).stdout
    return _disassemblies[key]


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


_instructions = {}


def instructions(path):
    """(address, mnemonic, operands) of each instruction of the disassembly, objdump's comments
    left out; of the last file asked for alone (the planted copies are many)."""
    key = hashlib.sha256(Path(path).read_bytes()).digest()
    if key not in _instructions:
        _instructions.clear()
        code = []
        for line in disassembly(path).splitlines():
            m = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
            if m:
                code.append((int(m.group(1), 16), m.group(2), m.group(3).split("#")[0].strip()))
        _instructions[key] = code
    return _instructions[key]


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
    code = instructions(path)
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


def import_functions(pe, directory="DIRECTORY_ENTRY_IMPORT"):
    """(DLL, function, file offset of the function's name) of each import of the import
    directory (or of the delay-load one); an import by ordinal as "#N", its offset None."""
    found = []
    for entry in getattr(pe.parsed, directory, []):
        dll = entry.dll.decode("ascii", errors="replace")
        for function in entry.imports:
            if function.import_by_ordinal:
                found.append((dll, f"#{function.ordinal}", None))
            else:
                found.append((dll, function.name.decode("ascii", errors="replace"), function.name_offset))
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
    """The list is also the allow-list: each line a function someone looked at before the
    program imported it, the delay-loaded ones too."""
    known = windows7_imports()
    functions = import_functions(pe) + import_functions(pe, "DIRECTORY_ENTRY_DELAY_IMPORT")
    unknown = [f"{dll}!{function}" for dll, function, _ in functions if (dll.lower(), function) not in known]
    if unknown:
        return False, f"not on the list of Windows 7's ({WINDOWS7_IMPORTS.name}): {', '.join(unknown)}"
    return True, f"{len(functions)} functions, each on the list of Windows 7's ({WINDOWS7_IMPORTS.name})"


# Exports of Windows' DLLs that forward to another DLL, by the DLL and function a program
# imports: the loader loads the forwarder's target by its module name, from the program's
# folder first while the search is not yet restricted, which it is not for static imports.
FORWARDERS = Path(__file__).with_name("forwarded_imports.txt")


def forwarders():
    """(DLL, function) -> (target DLL, how it is known), DLL names in lower case."""
    table = {}
    for line in FORWARDERS.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            dll, function, target, known = line.split(maxsplit=3)
            table[(dll.lower(), function)] = (target.lower(), known)
    return table


def check_forwarded_imports(pe, _path):
    """Suspected forwarders count as forwarders: what is not known to stay in a KnownDLL is
    looked up at run time, after the search is restricted."""
    table = forwarders()
    bad = [f"{dll}!{function} -> {table[(dll.lower(), function)][0]} ({table[(dll.lower(), function)][1]})"
           for dll, function, _ in import_functions(pe)
           if (dll.lower(), function) in table and table[(dll.lower(), function)][0] not in KNOWN_DLLS]
    if bad:
        return False, f"forwarded outside KnownDLLs ({FORWARDERS.name}): {', '.join(bad)}"
    return True, f"none of the {len(table)} forwarders of {FORWARDERS.name} imported"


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
    """Where the last field ends that the image uses: DependentLoadFlags, SecurityCookie, the
    guard's function table and flags, and the longjmp and EH continuation tables its flags announce."""
    end = 0x50
    if config["SecurityCookie"]:
        end = 0x60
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
    listing = disassembly(path)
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


# --- the guard table against every function whose address the image takes ----------------
IMAGE_REL_BASED_HIGHLOW = 3
IMAGE_REL_BASED_DIR64 = 10
UNW_FLAG_CHAININFO = 0x4
# The only instruction that forms a code address from the instruction pointer: lea (of any
# register size). A memory operand [rip+X] of any other instruction reads or writes the data
# at X; a pointer to a function stored there has a base relocation of its own.
RIP_LEA = re.compile(r"^\s*([0-9a-f]+):\s+lea\s+\w+,\[rip[+-]0x[0-9a-f]+\]\s+#\s+0x([0-9a-f]+)")
# A line of lld's map: address (an RVA), size, alignment, then the output section, an input
# section ("object:(section)") or a symbol, each in a column of its own.
MAP_LINE = re.compile(r"^([0-9a-f]{8,16}) ([0-9a-f]+) +\d+ (\s*)(\S.*)$")
MAP_SYMBOL_COLUMN = 12
MAP_INPUT_COLUMN = 4


def guard_table(pe):
    """(file offset of the table, entry size, entries): the RVAs of the load configuration's
    guard table, each entry 4 bytes and the extra bytes that GuardFlags' upper bits give."""
    config = load_config(pe)
    if config is None or not config["GuardCFFunctionTable"]:
        return None, 4, []
    at = pe.offset(config["GuardCFFunctionTable"] - pe.image_base)
    stride = 4 + ((config["GuardFlags"] & 0xF0000000) >> 28)
    return at, stride, [struct.unpack_from("<I", pe.data, at + i * stride)[0]
                        for i in range(config["GuardCFFunctionCount"])]


def without_guard_entry(data, pe, rva):
    """`data` (the image of `pe`) with the guard table's entry of `rva` taken out: the entries
    after it move up, the count is one less."""
    at, stride, entries = guard_table(pe)
    index = entries.index(rva)
    end = at + len(entries) * stride
    data[at + index * stride:end] = data[at + (index + 1) * stride:end] + bytes(stride)
    struct.pack_into("<Q", data, load_config(pe)["at"] + LOAD_CONFIG_FIELDS["GuardCFFunctionCount"][0], len(entries) - 1)


def address_taken_starts(pe, path):
    """{RVA: where it is taken} of every address-taken function start."""
    begins, ranges = unwind_functions(pe)
    return {rva: how for rva, how in taken_addresses(pe, path).items()
            if function_start(rva, begins, ranges, pe.link_map)}


class LinkMap:
    """lld's map of the link that wrote the image (-Wl,--Map): its output sections, the input
    sections (by object) and the symbols at each RVA, local ones included. The release is
    linked without a symbol table; its map is written beside it by the same link."""

    def __init__(self, path):
        self.sections, inputs, symbols = [], [], []
        for m in map(MAP_LINE.match, Path(path).read_text(errors="replace").splitlines()):
            if not m:
                continue
            rva, size, column, text = int(m.group(1), 16), int(m.group(2), 16), len(m.group(3)), m.group(4).strip()
            if column >= MAP_SYMBOL_COLUMN:
                symbols.append((rva, text))
            elif column >= MAP_INPUT_COLUMN:
                inputs.append((rva, size, re.sub(r"^.*/", "", text)))
            else:
                self.sections.append((text, rva, size))
        self.symbols = sorted(set(symbols))
        self.inputs = sorted(inputs)

    def matches(self, pe):
        """Whether the map is of this image's link: the same sections at the same RVAs."""
        return sorted(self.sections) == sorted((s.name, s.virtual_address, s.virtual_size) for s in pe.sections)

    def symbol(self, rva):
        """The symbol at or before `rva` in the same input section ("name" or "name+0x10"),
        else the input section and the offset in it (a static function, which the map
        leaves out): None where neither is known."""
        section = self.input_section(rva)
        i = bisect.bisect_right(self.symbols, (rva, "\uffff")) - 1
        if i >= 0 and section and self.symbols[i][0] >= section[0]:
            at, name = self.symbols[i]
            return name if at == rva else f"{name}+{rva - at:#x}"
        if not section:
            return None
        return section[1] + (f"+{rva - section[0]:#x}" if rva > section[0] else "")

    def starts(self, rva):
        """Whether a symbol of the link starts at `rva`; the assembler's labels (".l_start")
        mark places inside functions."""
        i = bisect.bisect_left(self.symbols, (rva, ""))
        return any(not name.startswith(".") for at, name in self.symbols[i:i + 8] if at == rva)

    def input_section(self, rva):
        """(its RVA, "object.o:(.CRT$XCU)") of the input section that holds `rva`, or None."""
        i = bisect.bisect_right(self.inputs, (rva, 1 << 64, "")) - 1
        if i >= 0 and self.inputs[i][0] <= rva < self.inputs[i][0] + self.inputs[i][1]:
            return self.inputs[i][0], self.inputs[i][2]
        return None


def code_ranges(pe):
    return [(s.virtual_address, s.virtual_address + s.virtual_size) for s in pe.sections
            if s.characteristics & SECTION_EXECUTE]


# A load of a pointer's value into a register: mov reg, QWORD PTR [rip+X].
RIP_LOAD = re.compile(r"^\s*[0-9a-f]+:\s+mov\s+\w+,QWORD PTR \[rip[+-]0x[0-9a-f]+\]\s+#\s+0x([0-9a-f]+)")


def called_only_slots(pe, path):
    """RVAs of pointers whose targets no guarded call reaches: the load configuration's two
    guard routine pointers (the routines called through them, until Windows puts its own
    there), and each slot of a delay-load import address table that the code only calls or
    jumps through (its initial target, the linker's thunk that loads the DLL, is an import's,
    not a guarded call's), not loads into a register."""
    config = load_config(pe)
    slots = {config[name] - pe.image_base for name in ("GuardCFCheckFunctionPointer", "GuardCFDispatchFunctionPointer")
             if config and config[name]} if config else set()
    loaded = {int(m.group(1), 16) - pe.image_base for m in map(RIP_LOAD.match, disassembly(path).splitlines()) if m}
    for entry in getattr(pe.parsed, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        iat = entry.struct.pIAT
        slots |= {iat + 8 * i for i in range(len(entry.imports))} - loaded
    return slots


def taken_addresses(pe, path):
    """{RVA in code: where the image takes it}: the entry point, each TLS callback, each
    address that a base relocation covers (the pointers of .CRT$XI/.CRT$XC, .ctors/.dtors,
    vtables and other tables; absolute addresses in code) but the pointers only called
    through (called_only_slots), and each RIP-relative lea."""
    code = code_ranges(pe)
    taken = {}
    skipped = called_only_slots(pe, path)

    def take(rva, how):
        if any(start <= rva < end for start, end in code):
            taken.setdefault(rva, how)

    take(pe.parsed.OPTIONAL_HEADER.AddressOfEntryPoint, ("entry point", None))
    tls = getattr(pe.parsed, "DIRECTORY_ENTRY_TLS", None)
    # An address outside the image is none of its code: taken of no callback.
    callbacks = tls.struct.AddressOfCallBacks - pe.image_base if tls else -1
    if 0 <= callbacks < pe.parsed.OPTIONAL_HEADER.SizeOfImage:
        at = pe.offset(callbacks)
        while callback := struct.unpack_from("<Q", pe.data, at)[0]:
            take(callback - pe.image_base, ("TLS callback", at))
            at += 8
    for block in getattr(pe.parsed, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type == IMAGE_REL_BASED_DIR64:
                value = struct.unpack_from("<Q", pe.data, pe.offset(entry.rva))[0]
            elif entry.type == IMAGE_REL_BASED_HIGHLOW:
                value = struct.unpack_from("<I", pe.data, pe.offset(entry.rva))[0]
            else:
                continue
            if entry.rva not in skipped:
                take(value - pe.image_base, ("pointer", entry.rva))
    for m in map(RIP_LEA.match, disassembly(path).splitlines()):
        if m:
            take(int(m.group(2), 16) - pe.image_base, ("lea", int(m.group(1), 16) - pe.image_base))
    return taken


def unwind_functions(pe):
    """(begins, ranges): the begin of each .pdata entry that is no chained part of another
    function (a function that calls or saves a register, each with one), and the sorted
    [begin, end) ranges of all entries."""
    begins, ranges = set(), []
    for entry in getattr(pe.parsed, "DIRECTORY_ENTRY_EXCEPTION", []):
        begin, end, unwind = entry.struct.BeginAddress, entry.struct.EndAddress, entry.struct.UnwindData
        ranges.append((begin, end))
        if not (pe.data[pe.offset(unwind)] >> 3) & UNW_FLAG_CHAININFO:
            begins.add(begin)
    return begins, sorted(ranges)


def function_start(rva, begins, ranges, link_map):
    """Whether the address taken is where a function starts: a .pdata entry's begin, a symbol
    of the link, or an address inside no .pdata entry (a leaf function, which has none).
    Inside an entry is inside a function: a label that no guarded call reaches."""
    if rva in begins or (link_map and link_map.starts(rva)):
        return True
    i = bisect.bisect_right(ranges, (rva, 1 << 64)) - 1
    return not (i >= 0 and ranges[i][0] <= rva < ranges[i][1])


def describe(rva, how, pe, link_map):
    kind, site = how
    name = link_map.symbol(rva) if link_map else None
    text = f"{rva:#x}" + (f" {name}" if name else "")
    if kind == "pointer":
        where = link_map.input_section(site) if link_map else None
        section = next((s.name for s in pe.sections
                        if s.virtual_address <= site < s.virtual_address + s.virtual_size), "?")
        origin = f"pointer at {site:#x} in {where[1] if where else section}"
    elif kind == "lea":
        origin = f"lea at {site:#x}" + (f" in {link_map.symbol(site)}" if link_map else "")
    else:
        origin = kind
    return f"{text} ({origin})"


def matching_map(pe):
    """(the map, "") where the image has one of its own link; else (None, why its misses go
    unnamed)."""
    if pe.link_map and not pe.link_map.matches(pe):
        return None, "; the map is of another link: misses unnamed"
    return pe.link_map, "" if pe.link_map else "; no map of the link: misses unnamed"


def check_guard_table_complete(pe, path):
    """Windows ends the program at a guarded call whose target inside the image the table
    lacks: every function whose address the image takes must be in it."""
    link_map, unnamed = matching_map(pe)
    _, _, table = guard_table(pe)
    taken = taken_addresses(pe, path)
    starts = address_taken_starts(pe, path)
    misses = sorted(set(starts) - set(table))
    found = (f"{len(starts)} address-taken function starts (of {len(taken)} code addresses taken), "
             f"{len(misses)} not among the {len(table)} of the guard table{unnamed}")
    return not misses and bool(table), found + "".join(f"\n      MISS {describe(rva, starts[rva], pe, link_map)}"
                                                     for rva in misses)


# --- the guard table against what Windows' exception dispatcher calls ----------------------
# The dispatcher calls the language handler that a function's unwind information (.xdata)
# names by its RVA alone: no relocated pointer, no lea. The C runtime's __C_specific_handler
# in turn calls the filters and termination handlers of the scope table after that RVA.
UNW_FLAG_EHANDLER = 0x1
UNW_FLAG_UHANDLER = 0x2
# A longer chain of unwind information is taken for a loop.
MAX_CHAIN = 32
C_SPECIFIC_HANDLER = "__C_specific_handler"
SCOPE_RECORD = struct.Struct("<4I")  # BeginAddress, EndAddress, HandlerAddress, JumpTarget
# A scope record's HandlerAddress that names no filter: its __except block runs.
EXCEPTION_EXECUTE_HANDLER = 1
# The functions of a miss named, at most, of all whose unwind information names it.
NAMED_FUNCTIONS = 3


def u32(pe, at):
    if not 0 <= at <= len(pe.data) - 4:
        raise PEError(f"file offset {at:#x} is past the file's end")
    return struct.unpack_from("<I", pe.data, at)[0]


def unwind_handler(pe, unwind):
    """(handler RVA, file offset of the handler's data) of the unwind information at RVA
    `unwind`, or None where it names no handler. Chained information (UNW_FLAG_CHAININFO)
    ends in the .pdata entry of the one before it, where the handler is looked up."""
    for _ in range(MAX_CHAIN):
        at = pe.offset(unwind)
        header = u32(pe, at)
        flags, codes = (header & 0xFF) >> 3, (header >> 16) & 0xFF
        # The unwind codes, two bytes each, an even number of them.
        tail = at + 4 + 2 * (codes + (codes & 1))
        if flags & UNW_FLAG_CHAININFO:
            unwind = u32(pe, tail + 8)
        elif flags & (UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER):
            return u32(pe, tail), tail + 4
        else:
            return None
    raise PEError(f"unwind information chained more than {MAX_CHAIN} times (a loop)")


def import_thunk(pe, rva):
    """"DLL!function" where the code at `rva` is the linker's thunk of a static import, a jmp
    through its import address table slot; else None."""
    try:
        at = pe.offset(rva)
    except PEError:
        return None
    if pe.data[at:at + 2] != b"\xff\x25" or at + 6 > len(pe.data):
        return None
    slot = rva + 6 + struct.unpack_from("<i", pe.data, at + 2)[0]
    for entry in getattr(pe.parsed, "DIRECTORY_ENTRY_IMPORT", []):
        for function in entry.imports:
            if function.address - pe.image_base == slot:
                name = function.name.decode("ascii", errors="replace") if function.name else f"#{function.ordinal}"
                return f"{entry.dll.decode('ascii', errors='replace')}!{name}"
    return None


def function_name(pe, rva, link_map):
    """The name of the function at `rva`: an import thunk's import, or the map's symbol."""
    thunk = import_thunk(pe, rva)
    if thunk:
        return f"import thunk of {thunk}"
    return link_map.symbol(rva) if link_map else None


def scope_calls(pe, at):
    """(RVA, what it is) of each function that __C_specific_handler calls of the scope table at
    file offset `at`: a record's filter, or where the record has no JumpTarget, its
    termination handler. The JumpTarget itself (the __except block) is jumped to."""
    for i in range(u32(pe, at)):
        if at + 4 + (i + 1) * SCOPE_RECORD.size > len(pe.data):
            raise PEError(f"the scope table at file offset {at:#x} runs past the file's end")
        _, _, handler, target = SCOPE_RECORD.unpack_from(pe.data, at + 4 + i * SCOPE_RECORD.size)
        if not target:
            yield handler, "termination handler"
        elif handler != EXCEPTION_EXECUTE_HANDLER:
            yield handler, "filter"


def dispatcher_calls(pe, link_map=None):
    """{RVA: (what it is, [begin of each function whose unwind information names it])} of each
    function that Windows' exception dispatcher calls: every language handler, and for
    __C_specific_handler (its import thunk, or the map's symbol) every function its scope
    tables have it call."""
    calls = {}
    for entry in getattr(pe.parsed, "DIRECTORY_ENTRY_EXCEPTION", []):
        begin = entry.struct.BeginAddress
        found = unwind_handler(pe, entry.struct.UnwindData)
        if found is None:
            continue
        handler, data = found
        calls.setdefault(handler, ("language handler", []))[1].append(begin)
        thunk = import_thunk(pe, handler)
        name = thunk.split("!", 1)[1] if thunk else link_map.symbol(handler) if link_map else None
        if name == C_SPECIFIC_HANDLER:
            for rva, kind in scope_calls(pe, data):
                calls.setdefault(rva, (kind, []))[1].append(begin)
    return calls


def describe_call(rva, kind, functions, pe, link_map):
    name = function_name(pe, rva, link_map)
    named = [f"{begin:#x}" + (f" {link_map.symbol(begin)}" if link_map and link_map.symbol(begin) else "")
             for begin in sorted(functions)[:NAMED_FUNCTIONS]]
    more = len(functions) - len(named)
    whose = (f"{len(functions)} functions: " if more else "") + ", ".join(named) \
        + (f" and {more} more" if more else "")
    return f"{rva:#x}" + (f" {name}" if name else "") + f" ({kind} of {whose})"


def check_dispatcher_calls(pe, _path):
    """Windows' exception dispatcher may check what it calls against the guard table as a
    guarded call would (Windows' headers name a table flag for language handlers): each
    function it calls in the image must be in the table."""
    link_map, unnamed = matching_map(pe)
    _, _, table = guard_table(pe)
    calls = dispatcher_calls(pe, link_map)
    misses = sorted(set(calls) - set(table))
    handlers = [functions for kind, functions in calls.values() if kind == "language handler"]
    found = (f"{len(handlers)} language handlers named by {sum(map(len, handlers))} functions, "
             f"scope tables' filters and termination handlers: {len(calls) - len(handlers)}; "
             f"{len(misses)} not among the {len(table)} of the guard table{unnamed}")
    return not misses and bool(table), found + "".join(
        f"\n      MISS {describe_call(rva, *calls[rva], pe, link_map)}" for rva in misses)


# --- longjmp against the long-jump table -------------------------------------------------------
# Where GuardFlags announce a long-jump table, Windows' longjmp ends the process at a target
# that the table lacks; code compiled with the guard lists its setjmp returns there. Names of
# setjmp and longjmp as C runtimes export them (msvcrt, the Universal CRT).
LONG_JUMP_FUNCTIONS = frozenset({
    "setjmp", "_setjmp", "_setjmp3", "_setjmpex", "__intrinsic_setjmp", "__intrinsic_setjmpex",
    "longjmp", "_longjmpex",
})


def check_long_jumps(pe, _path):
    """A long-jump table that lists nothing, beside a setjmp or longjmp that the image imports:
    the first longjmp of code compiled without the guard ends the process on Windows."""
    config = load_config(pe)
    if config is None:
        return False, "no load configuration"
    flags, count = config["GuardFlags"], config["GuardLongJumpTargetCount"]
    table = (f"long-jump table of {count} targets" if flags & GUARD_LONGJUMP_TABLE_PRESENT
             else "no long-jump table")
    imported = [f"{dll}!{function}" for dll, function, _ in
                import_functions(pe) + import_functions(pe, "DIRECTORY_ENTRY_DELAY_IMPORT")
                if function in LONG_JUMP_FUNCTIONS]
    passed = not imported or not flags & GUARD_LONGJUMP_TABLE_PRESENT or count > 0
    return passed, f"GuardFlags {flags:#x}, {table}; " + (
        f"imports {', '.join(imported)}" if imported else "no setjmp or longjmp imported")


# --- the stack cookie that the loader seeds --------------------------------------------------
# Windows' loader (and Wine's) replaces the value that SecurityCookie points at where it is
# this default: a cookie of the file's own value is none that it seeds.
DEFAULT_SECURITY_COOKIE = 0x2B992DDFA232
# A function's start that makes its canary of the guard (clang's): the guard's address loaded
# from a pointer to it (mov A,[rip+slot]; mov B,[A]), or the guard itself (mov B,[rip+guard]),
# then xor B,rsp.
RIP_LOAD_TO = re.compile(r"^(\w+),QWORD PTR \[rip([+-]0x[0-9a-f]+)\]$")
LOAD_THROUGH = re.compile(r"^(\w+),QWORD PTR \[(\w+)(?:\+0x0)?\]$")


def stack_guards(pe, path):
    """{RVA of a guard: how many function starts make their canary of it}."""
    code = instructions(path)
    guards = {}
    for i in range(len(code) - 1):
        load = RIP_LOAD_TO.match(code[i][2]) if code[i][1] == "mov" else None
        if not load:
            continue
        # The displacement counts from the next instruction.
        register, address = load.group(1), code[i + 1][0] + int(load.group(2), 16)
        through = next((m.group(1) for _, mnemonic, operands in code[i + 1:i + 4] if mnemonic == "mov"
                        for m in [LOAD_THROUGH.match(operands)] if m and m.group(2) == register), None)
        if through:
            address = file_value(pe, address - pe.image_base)
            if address is None:
                continue
            register = through
        if any(mnemonic == "xor" and operands == f"{register},rsp" for _, mnemonic, operands in code[i + 1:i + 6]):
            guards[address - pe.image_base] = guards.get(address - pe.image_base, 0) + 1
    return guards


def file_value(pe, rva):
    """The 8 bytes at `rva` as the file holds them, or None where they are no section's data
    in the file (zero-filled memory, or outside every section)."""
    for s in pe.sections:
        if s.virtual_address <= rva and rva + 8 <= s.virtual_address + min(s.virtual_size, s.raw_size):
            return struct.unpack_from("<Q", pe.data, s.raw_offset + rva - s.virtual_address)[0]
    return None


def check_security_cookie(pe, path):
    """The loader seeds the stack protector's guard before the image's first instruction: the
    load configuration's SecurityCookie points at the guard that the functions' canaries are
    made of, whose value in the file is the default that the loader replaces."""
    config = load_config(pe)
    if config is None:
        return False, "no load configuration"
    link_map, _ = matching_map(pe)
    guards = stack_guards(pe, path)
    guard = max(guards, key=guards.get, default=None)

    def named(rva):
        name = link_map.symbol(rva) if link_map else None
        return f"{rva + pe.image_base:#x}" + (f" {name}" if name else "")

    made = f"the canaries' guard {named(guard)} (read at {guards[guard]} function starts)" if guard is not None \
        else "no function start makes a canary of a guard"
    cookie = config["SecurityCookie"]
    if not cookie:
        return False, f"SecurityCookie 0; {made}"
    value = file_value(pe, cookie - pe.image_base)
    holds = f"holding {value:#x} in the file" if value is not None else "no data in the file"
    passed = cookie - pe.image_base == guard and value == DEFAULT_SECURITY_COOKIE
    return passed, f"SecurityCookie {named(cookie - pe.image_base)}, {holds}; {made}" + (
        "" if value == DEFAULT_SECURITY_COOKIE else f"; the default is {DEFAULT_SECURITY_COOKIE:#x}")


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
    ("guard table lists every address-taken function (entry point, TLS callbacks, .CRT$XI/.CRT$XC, "
     ".ctors/.dtors, relocated pointers, lea)", check_guard_table_complete),
    ("guard table lists every function Windows' exception dispatcher calls (.xdata's language handlers, "
     "their scope tables' filters and termination handlers)", check_dispatcher_calls),
    ("no setjmp or longjmp beside an empty long-jump table", check_long_jumps),
    ("no static import forwarded outside KnownDLLs", check_forwarded_imports),
    ("load configuration's SecurityCookie: the stack protector's guard, the default "
     f"{DEFAULT_SECURITY_COOKIE:#x} in the file", check_security_cookie),
)
# Judged only where asked (check's cookie, main's --cookie): the Debian build's own load
# configuration points SecurityCookie at the stack protector's guard. The MSVC and MSYS2
# CLANG64 builds take their runtime's load configuration, and its cookie.
ON_REQUEST = (check_security_cookie,)


def check(path, link_map=None, cookie=False):
    """(check name, passed, what was found) for each check of the table; `link_map` (a
    LinkMap) names what the guard's rows find; `cookie` judges SecurityCookie too."""
    pe = read_pe(Path(path).read_bytes())
    pe.link_map = link_map
    results = []
    for name, test in CHECKS:
        if test in ON_REQUEST and not cookie:
            continue
        if test is not check_machine and (pe.magic != PE32_PLUS or pe.machine != MACHINE_AMD64):
            results.append((name, False, "not checked: no x64 image"))
            continue
        passed, found = test(pe, path)
        results.append((name, passed, found))
    return results


def main(argv):
    # Before the programs, in either order: --map LINK_MAP, and --cookie, which judges the
    # SecurityCookie row (ON_REQUEST).
    link_map, cookie, paths = None, False, argv
    while paths[:1] == ["--cookie"] or (paths[:1] == ["--map"] and len(paths) >= 2):
        if paths[0] == "--cookie":
            cookie, paths = True, paths[1:]
        else:
            link_map, paths = LinkMap(paths[1]), paths[2:]
    if not paths:
        print(__doc__)
        return 2
    failed = False
    for path in paths:
        print(f"{path}:")
        try:
            results = check(path, link_map, cookie)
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
