#!/usr/bin/env python3
"""The version of project() in CMakeLists.txt is the only one written: the version resource,
the manifest's assemblyIdentity and the package's name follow it. The version resource's
LegalCopyright is the copyright line of LICENSE.

Usage: python3 tests/release/version_check.py --build BUILD_DIR

First BUILD_DIR (a release build with its dienste.exe) is read: its dienste.exe carries the
version of CMakeLists.txt. Then a copy of the sources in BUILD_DIR/version-check/ that
differs in the version of CMakeLists.txt alone is configured, only its resources are built
(linked into a program of nothing but them) and read; the version changed once more, then
the manifest, the window description and LICENSE's copyright line edited, the same build
folder must follow each.
Exits non-zero on the first thing that does not follow.
"""

import argparse
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PROJECT_LINE = re.compile(r"project\(dienste VERSION ([0-9.]+)")
RT_RCDATA, RT_VERSION, RT_MANIFEST = 10, 16, 24
ASM = "{urn:schemas-microsoft-com:asm.v1}"
RC_OBJECT = "CMakeFiles/dienste.dir/res/dienste.rc.res"


class Mismatch(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Mismatch(what)


def run(*command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


# --- reading a PE file's resources ---------------------------------------------------------

def resources(path):
    """{(type, name): data} of a PE file, the first language of each; names are ids or text."""
    image = Path(path).read_bytes()
    check(image[:2] == b"MZ", f"{path}: no MZ header")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    check(image[pe:pe + 4] == b"PE\0\0", f"{path}: no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    check(rsrc_rva != 0, f"{path}: no resource directory")
    table = [struct.unpack_from("<8xIIII", image, optional + optional_size + 40 * i)
             for i in range(sections)]

    def offset(rva):
        for virtual_size, address, raw_size, raw_pointer in table:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_pointer + rva - address
        raise Mismatch(f"{path}: address {rva:#x} lies in no section")

    base = offset(rsrc_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                length = struct.unpack_from("<H", image, base + (name & 0x7FFFFFFF))[0]
                start = base + (name & 0x7FFFFFFF) + 2
                name = image[start:start + 2 * length].decode("utf-16-le")
            yield name, target

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            _, leaf = next(entries(languages & 0x7FFFFFFF))
            data_rva, size = struct.unpack_from("<II", image, base + leaf)
            found[(kind, name)] = image[offset(data_rva):offset(data_rva) + size]
    return found


def version_info(data):
    """The fixed part's (file, product) version numbers and the strings of a version resource."""
    strings = {}
    fixed = []

    def node(at, depth):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        if depth == 0:
            signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
                "<6I", data, value)
            check(signature == 0xFEEF04BD, "the version resource has no fixed part")
            fixed.extend([(file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
                          (product_ms >> 16, product_ms & 0xFFFF,
                           product_ls >> 16, product_ls & 0xFFFF)])
        elif depth == 3 and kind == 1:
            text = data[value:value + 2 * value_length].decode("utf-16-le")
            strings[key] = text.rstrip("\0")
        child = (value + (value_length * (2 if kind == 1 else 1)) + 3) & ~3
        while child < at + length:
            child_length = struct.unpack_from("<H", data, child)[0]
            check(child_length > 0, "the version resource has an empty block")
            node(child, depth + 1)
            child = (child + child_length + 3) & ~3

    node(0, 0)
    return fixed[0], fixed[1], strings


# --- what must follow the version ----------------------------------------------------------

def numbers(version):
    parts = [int(part) for part in version.split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


def copyright_line(license_file):
    lines = [line for line in license_file.read_text(encoding="utf-8").splitlines()
             if line.startswith("Copyright ")]
    check(len(lines) == 1, f"{license_file}: {len(lines)} copyright lines, not one")
    return lines[0]


def check_resources(program, version, manifest_template, form, license_file):
    """The resources of program: version resource, manifest and window description."""
    found = resources(program)
    dotted = ".".join(str(n) for n in numbers(version))
    file_version, product_version, strings = version_info(found[(RT_VERSION, 1)])
    check(file_version == numbers(version),
          f"{program}: FILEVERSION {file_version}, not {numbers(version)}")
    check(product_version == numbers(version),
          f"{program}: PRODUCTVERSION {product_version}, not {numbers(version)}")
    check(strings.get("FileVersion") == dotted,
          f"{program}: FileVersion {strings.get('FileVersion')!r}, not {dotted!r}")
    check(strings.get("ProductVersion") == version,
          f"{program}: ProductVersion {strings.get('ProductVersion')!r}, not {version!r}")
    copyright = copyright_line(license_file)
    check(strings.get("LegalCopyright") == copyright,
          f"{program}: LegalCopyright {strings.get('LegalCopyright')!r}, not {copyright!r} "
          f"({license_file.name})")

    manifest = found[(RT_MANIFEST, 1)]
    identity = ET.fromstring(manifest).find(f"{ASM}assemblyIdentity")
    check(identity is not None and identity.get("version") == dotted,
          f"{program}: manifest's assemblyIdentity version "
          f"{None if identity is None else identity.get('version')!r}, not {dotted!r}")
    # Nothing else of the manifest changes with the version.
    expected = manifest_template.read_text(encoding="utf-8").replace(
        "@DIENSTE_VERSION_DOTTED@", dotted)
    check(manifest.decode("utf-8") == expected,
          f"{program}: the manifest is not {manifest_template.name} with version {dotted}")

    check(found.get((RT_RCDATA, "TFRMDIENSTE")) == form.read_bytes(),
          f"{program}: the window description is not {form}")


def check_package_name(build, version):
    config = (build / "CPackConfig.cmake").read_text(encoding="utf-8")
    name = re.search(r'set\(CPACK_PACKAGE_FILE_NAME "([^"]*)"\)', config)
    expected = f"dienste-{version}-win64"
    check(name is not None and name.group(1) == expected,
          f"{build}: package name {name and name.group(1)!r}, not {expected!r}")


def set_version(cmakelists, version):
    text = cmakelists.read_text(encoding="utf-8")
    text, count = PROJECT_LINE.subn(f"project(dienste VERSION {version}", text)
    check(count == 1, f"{cmakelists}: {count} project lines with a version")
    cmakelists.write_text(text, encoding="utf-8")


def build_resources(source, build):
    """Configured anew (as a build does after an edit of CMakeLists.txt or a configured file),
    then only the resource object of dienste.exe, linked alone into a program to be read."""
    # The same configuration as scripts/build.sh, without the unit tests.
    run("cmake", "-S", str(source), "-B", str(build), "-G", "Unix Makefiles",
        "-DCMAKE_BUILD_TYPE=Release", "-DGOOGLETEST_SOURCE_DIR=",
        f"-DCMAKE_TOOLCHAIN_FILE={source}/cmake/mingw-w64-x86_64.cmake")
    run("cmake", "--build", str(build), "--target", "res/dienste.rc.res")
    program = build / "resources.exe"
    run("x86_64-w64-mingw32-ld", "--entry=0", "-o", str(program), str(build / RC_OBJECT))
    return program


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    build = parser.parse_args().build.resolve()

    version = PROJECT_LINE.search((ROOT / "CMakeLists.txt").read_text(encoding="utf-8"))[1]
    check_resources(build / "dienste.exe", version, ROOT / "res/dienste.manifest.in",
                    ROOT / "res/dienste.form", ROOT / "LICENSE")
    check_package_name(build, version)
    print(f"{build.name}/dienste.exe and package: version {version}, "
          f"\"{copyright_line(ROOT / 'LICENSE')}\"", flush=True)

    work = build / "version-check"
    shutil.rmtree(work, ignore_errors=True)
    source = work / "src"
    shutil.copytree(ROOT, source, ignore=lambda folder, names: [
        name for name in names
        if folder == str(ROOT) and (name.startswith("build") or name == ".git")])
    other_build = work / "build"
    for other in ("4.3.2", "4.3.2.1"):
        check(other != version, f"the check's version {other} is the project's own")
        set_version(source / "CMakeLists.txt", other)
        program = build_resources(source, other_build)
        check_resources(program, other, source / "res/dienste.manifest.in",
                        source / "res/dienste.form", source / "LICENSE")
        check_package_name(other_build, other)
        print(f"CMakeLists.txt with version {other} alone: version resource, manifest and "
              f"package name {other}", flush=True)

    # An edited manifest, an edited window description, then another copyright line in
    # LICENSE gets into the same build too.
    for edited, edit in (("res/dienste.manifest.in", lambda text: text + b"<!-- edited -->\n"),
                         ("res/dienste.form", lambda text: text + b"\r\n"),
                         ("LICENSE", lambda text: text.replace(b"Copyright (c) 2026 ",
                                                               b"Copyright (c) 2026-2027 ", 1))):
        path = source / edited
        before = path.read_bytes()
        path.write_bytes(edit(before))
        check(path.read_bytes() != before, f"the check's edit of {edited} changed nothing")
        program = build_resources(source, other_build)
        check_resources(program, "4.3.2.1", source / "res/dienste.manifest.in",
                        source / "res/dienste.form", source / "LICENSE")
        print(f"{edited} edited: the resources follow", flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Mismatch as failure:
        print(f"version check: {failure}", file=sys.stderr)
        sys.exit(1)
