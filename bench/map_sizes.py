#!/usr/bin/python3
"""The largest inputs of a link by lld's map (build-win/dienste.map): the bytes each object
brings into the image's sections, .bss left out, largest first. Read by the binary check's
reader of the map (tests/hardening/check_binary.py), hence Debian's python3 and its pefile.

Usage: /usr/bin/python3 bench/map_sizes.py [--top N] [MAP]

MAP defaults to build-win/dienste.map; N to 10. The map names an archive's member without its
archive (libc++'s string.cpp.obj as string.cpp.obj); the linker's own sections are
"<internal>".
"""

import argparse
import bisect
import sys
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "hardening"))
import check_binary  # noqa: E402 - its reader of lld's map

UNINITIALISED = {".bss"}


def input_sizes(link_map):
    """Counter {object: bytes} of the input sections in initialised output sections."""
    sections = sorted((rva, rva + size, name) for name, rva, size in link_map.sections)
    starts = [rva for rva, _, _ in sections]
    sizes = Counter()
    for rva, size, text in link_map.inputs:
        i = bisect.bisect_right(starts, rva) - 1
        if i < 0 or sections[i][2] in UNINITIALISED or rva >= sections[i][1]:
            continue
        sizes[text.rsplit(":(", 1)[0]] += size
    return sizes


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("map", nargs="?", default="build-win/dienste.map")
    parser.add_argument("--top", type=int, default=10)
    args = parser.parse_args(argv[1:])
    sizes = input_sizes(check_binary.LinkMap(args.map))
    print(f"{args.map}: {sum(sizes.values()):,} bytes of {len(sizes)} inputs; the {args.top} largest:")
    for name, size in sizes.most_common(args.top):
        print(f"{size:>9,}  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
