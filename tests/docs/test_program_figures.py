"""program_figures.py on the real pages, with a build's figures and installed versions given:
a figure that differs fails where the toolchain is the one the page names, and is only reported
where it is another; --update's pages then agree, changed nowhere else."""
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import program_figures as pfg  # noqa: E402

PAGES = pfg.read_pages()
# What the pages say today, read by the check itself: the build that matches them.
RECORDED = {}
for _page, _text in PAGES.items():
    RECORDED.update(pfg.versions_at(_text, _page)[1])
AS_WRITTEN = {figure.key: int(pfg.figure_at(PAGES[figure.page], figure).group(1).replace(",", ""))
              for figure in pfg.FIGURES}


def edited(page, old, new):
    text = PAGES[page]
    if text.count(old) != 1:
        raise AssertionError(f"{old!r} is {text.count(old)} times in {page}, not once")
    return {**PAGES, page: text.replace(old, new)}


class RealPages(unittest.TestCase):
    def test_every_figure_and_toolchain_is_read(self):
        self.assertEqual(set(RECORDED), set(pfg.PACKAGES))
        self.assertEqual(set(AS_WRITTEN), {"size", "guard_entries", "call_sites"})
        said, wrong = pfg.compare(PAGES, AS_WRITTEN, RECORDED)
        self.assertEqual(wrong, [])
        self.assertEqual(len(said), len(pfg.FIGURES))

    def test_the_pages_name_the_commands_that_print_the_figures(self):
        self.assertIn("`stat -c %s build-win/dienste.exe`", PAGES["docs/releasing.md"])
        for command in ("llvm-readobj-19 --file-headers --coff-load-config",
                        "tests/hardening/check_binary.py build-win/dienste.exe"):
            self.assertIn(command, " ".join(PAGES["docs/security.md"].split()))


class Drift(unittest.TestCase):
    def test_a_figure_that_differs_with_the_same_toolchain_fails(self):
        for key, what in (("size", "the program's size in bytes"),
                          ("guard_entries", "GuardCFFunctionCount"),
                          ("call_sites", "the guarded call sites")):
            with self.subTest(figure=key):
                build = {**AS_WRITTEN, key: AS_WRITTEN[key] + 1000}
                said, wrong = pfg.compare(PAGES, build, RECORDED)
                self.assertEqual(len(wrong), 1, wrong)
                self.assertIn(what, wrong[0])
                self.assertIn(f"the build's {build[key]:,}" if key == "size"
                              else f"the build's {build[key]}", wrong[0])
                self.assertEqual(len(said), len(pfg.FIGURES) - 1)

    def test_a_stale_page_fails(self):
        # The planted fault: the page's size of two days ago.
        pages = edited("docs/releasing.md", f"it is {AS_WRITTEN['size']:,} bytes",
                       "it is 288,768 bytes")
        _, wrong = pfg.compare(pages, AS_WRITTEN, RECORDED)
        self.assertEqual(len(wrong), 1, wrong)
        self.assertIn(f"docs/releasing.md: the program's size in bytes 288,768, the build's "
                      f"{AS_WRITTEN['size']:,}, with the same clang-19", wrong[0])

    def test_another_toolchain_is_reported_and_passes(self):
        for package, installed in (("clang-19", "1:19.1.8-1~deb12u1"), ("lld-19", None),
                                   ("mingw-w64-x86-64-dev", "10.0.0-4")):
            with self.subTest(package=package):
                build = {key: value + 1 for key, value in AS_WRITTEN.items()}
                said, wrong = pfg.compare(PAGES, build, {**RECORDED, package: installed})
                self.assertEqual(wrong, [])
                self.assertEqual(len(said), 2)  # one line a page
                for line in said:
                    self.assertIn(f"installed: {package} {installed or 'not installed'}.", line)
                    self.assertIn("Not compared", line)
                    self.assertIn(pfg.UPDATE, line)
                self.assertIn(f"the build's {build['size']:,}", said[0])

    def test_a_figure_or_toolchain_not_read_once_fails(self):
        security = PAGES["docs/security.md"]
        cases = [
            edited("docs/security.md", f"GuardCFFunctionCount: {AS_WRITTEN['guard_entries']}",
                   "GuardCFFunctionCount = 455"),
            {**PAGES, "docs/security.md": security + "\n    GuardCFFunctionCount: 1\n"},
            edited("docs/releasing.md", f"it is {AS_WRITTEN['size']:,} bytes",
                   f"it has {AS_WRITTEN['size']:,} bytes"),
            edited("docs/releasing.md", "measured with clang-19", "built with clang-19"),
            {**PAGES, "docs/security.md": security + "\n(measured with clang-19 1, lld-19 1 "
                                                     "and mingw-w64-x86-64-dev 1)\n"},
        ]
        for number, pages in enumerate(cases):
            with self.subTest(case=number):
                with self.assertRaises(pfg.Mismatch) as caught:
                    pfg.compare(pages, AS_WRITTEN, RECORDED)
                self.assertIn("not once", str(caught.exception))


class Update(unittest.TestCase):
    def test_the_build_and_the_toolchain_written_in(self):
        build = {"size": 189_952, "guard_entries": 301, "call_sites": 88}
        installed = {"clang-19": "1:19.1.8-1", "lld-19": "1:19.1.8-2",
                     "mingw-w64-x86-64-dev": "10.0.0-4"}
        pages = pfg.updated(PAGES, build, installed)
        said, wrong = pfg.compare(pages, build, installed)
        self.assertEqual(wrong, [])
        self.assertIn("it is 189,952 bytes", pages["docs/releasing.md"])
        self.assertIn("GuardCFFunctionCount: 301", pages["docs/security.md"])
        self.assertIn("measured with clang-19 1:19.1.8-1, lld-19\n1:19.1.8-2 and "
                      "mingw-w64-x86-64-dev 10.0.0-4", pages["docs/releasing.md"])
        # Nothing else changed: written back, the old figures give the pages again.
        self.assertEqual(pfg.updated(pages, AS_WRITTEN, RECORDED), PAGES)

    def test_a_page_already_true_is_left_as_it_is(self):
        self.assertEqual(pfg.updated(PAGES, AS_WRITTEN, RECORDED), PAGES)


class InstalledVersions(unittest.TestCase):
    def test_dpkg_answers_for_a_package_and_not_for_another(self):
        dpkg = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "dpkg"],
                              capture_output=True, text=True, check=True).stdout
        versions = pfg.installed_versions(("dpkg", "dienste-no-such-package"))
        self.assertEqual(versions, {"dpkg": dpkg, "dienste-no-such-package": None})


if __name__ == "__main__":
    unittest.main()
