"""The memory benchmark's reading of /proc: what it counts as the pages that the program filled."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_wine import BenchError  # noqa: E402
from memory_compare import kib_fields, private_within  # noqa: E402

IMAGE = (0x140000000, 0x140000000 + 0x6B000)


def mapping(bounds, name="", clean=0, dirty=0, anonymous=0, swap=0, swap_pss=0):
    return (f"{bounds} rw-p 00000000 00:00 0 {name}\n"
            f"Size:               {4 * 1024} kB\n"
            f"Private_Clean:      {clean} kB\n"
            f"Private_Dirty:      {dirty} kB\n"
            f"Anonymous:          {anonymous} kB\n"
            f"Swap:               {swap} kB\n"
            f"SwapPss:            {swap_pss} kB\n"
            "VmFlags: rd wr mr mw me ac\n")


class PrivateWithinImage(unittest.TestCase):
    def test_counts_filled_and_swapped_pages_of_mappings_inside_only(self):
        smaps = "".join([
            mapping("00022000-00220000", dirty=1040, anonymous=1040),  # below the image
            mapping("140000000-140001000", "/c/dienste.exe", clean=4),
            mapping("140001000-14004e000", dirty=308, anonymous=308, swap=8, swap_pss=8),
            # A mapped file: dirty pages not yet written back are no copies of the process.
            mapping("14004e000-140061000", "/c/dienste.exe", clean=12, dirty=76, anonymous=20),
            mapping("14006b000-14006c000", dirty=4, anonymous=4),  # just past the image's end
        ])
        self.assertEqual(private_within(smaps, *IMAGE), (308 + 8 + 20) * 1024)

    def test_a_mapping_across_a_bound_is_an_error_not_a_share(self):
        for bounds in ("13ffff000-140001000", "14006a000-14006c000"):
            with self.subTest(bounds=bounds):
                with self.assertRaises(BenchError):
                    private_within(mapping(bounds, dirty=8), *IMAGE)


class KibFields(unittest.TestCase):
    def test_reads_sizes_in_bytes_and_skips_other_lines(self):
        status = "Name:\tdienste.exe\nVmRSS:\t   22948 kB\nRssAnon:\t    5720 kB\nThreads:\t4\nVmSwap:\t       0 kB\n"
        self.assertEqual(kib_fields(status), {"VmRSS": 22948 * 1024, "RssAnon": 5720 * 1024, "VmSwap": 0})


if __name__ == "__main__":
    unittest.main()
