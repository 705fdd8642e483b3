"""readme_commands.py against the real Windows page and workflow, and against copies of them with
one side edited: each kind of drift must be reported, and a workflow that only says the same
thing in other YAML must not be."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import readme_commands as rc  # noqa: E402

PAGE = (rc.ROOT / rc.PAGE).read_text(encoding="utf-8")
WORKFLOW = (rc.ROOT / ".github" / "workflows" / "windows.yml").read_text(encoding="utf-8")

MSVC_CTEST = "ctest --test-dir build -C Release --output-on-failure"
MSYS2_CONFIGURE = "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release"
MSYS2_BUILD = "cmake --build build"
CPACK = "cpack -G ZIP -C Release"
JOB_NAMES = list(rc.parse_workflow(WORKFLOW)["jobs"])


def edited(text, old, new, count=1):
    """The text with old replaced: old must be there as often as the edit means."""
    if text.count(old) != count:
        raise AssertionError(f"{old!r} is {text.count(old)} times in the text, not {count}: "
                             "the test no longer edits what it means to")
    return text.replace(old, new)


def edited_in_job(workflow, job, old, new):
    """The workflow with old replaced in one job's part only: the msys2 and e2e jobs share
    their build lines."""
    start = workflow.index(f"\n  {job}:\n")
    following = [workflow.find(f"\n  {name}:\n", start + 1) for name in JOB_NAMES]
    end = min([i for i in following if i > start] or [len(workflow)])
    return workflow[:start] + edited(workflow[start:end], old, new) + workflow[end:]


def edited_first(text, old, new, count):
    """The text with the first of `count` occurrences of old replaced."""
    edited(text, old, old, count)
    return text.replace(old, new, 1)


class RealFiles(unittest.TestCase):
    def test_they_agree_on_every_line_of_the_section(self):
        lines = sum(len(block.lines) for block in rc.section_blocks(PAGE))
        self.assertEqual(rc.compare(PAGE, WORKFLOW), lines)

    def test_the_section_gives_each_build_its_lines(self):
        steps = rc.expected_steps(PAGE)
        msvc = [command for _, command, _, _ in steps["msvc"]]
        msys2 = [command for _, command, _, _ in steps["msys2"]]
        e2e = [command for _, command, _, _ in steps["e2e"]]
        self.assertEqual(msvc[-1], CPACK)
        self.assertIn(MSVC_CTEST, msvc)
        self.assertEqual(msys2[:2], [MSYS2_CONFIGURE, MSYS2_BUILD])
        self.assertEqual(e2e[:2], [MSYS2_CONFIGURE, MSYS2_BUILD])
        self.assertTrue(all("--host windows" in c for c in e2e[2:]), e2e)
        # The Debian cross build's lines (docs/testing.md) are no workflow's.
        everything = msvc + msys2 + e2e
        self.assertFalse([c for c in everything if "build-win" in c], everything)


class Drift(unittest.TestCase):
    def assertDrift(self, page, workflow, *words):
        with self.assertRaises(rc.Mismatch) as caught:
            rc.compare(page, workflow)
        for word in words:
            self.assertIn(word, str(caught.exception))

    def test_a_page_line_edited_alone(self):
        page = edited(PAGE, "    " + MSVC_CTEST, "    ctest --test-dir build -C Release")
        self.assertDrift(page, WORKFLOW, "ctest --test-dir build -C Release", "job msvc")

    def test_a_workflow_line_edited_alone(self):
        workflow = edited_in_job(WORKFLOW, "msys2", MSYS2_CONFIGURE, MSYS2_CONFIGURE + " -DX=1")
        self.assertDrift(PAGE, workflow, MSYS2_CONFIGURE, "job msys2")

    def test_the_suite_on_windows_with_another_host(self):
        workflow = edited_in_job(WORKFLOW, "e2e", "--host windows --build build\n", "--host wine --build build\n")
        self.assertDrift(PAGE, workflow, "run_e2e.py --host windows", "job e2e")

    def test_the_clean_up_step_removed(self):
        workflow = edited_in_job(WORKFLOW, "e2e", " --remove-test-services", "")
        self.assertDrift(PAGE, workflow, "--remove-test-services", "job e2e")

    def test_a_step_removed(self):
        workflow = edited(WORKFLOW, f"        run: {CPACK}\n", "        run: echo no package\n")
        self.assertDrift(PAGE, workflow, CPACK)

    def test_two_steps_in_the_other_order(self):
        workflow = edited_in_job(WORKFLOW, "msys2", f"run: {MSYS2_CONFIGURE}", "run: @CONFIGURE@")
        workflow = edited_in_job(workflow, "msys2", f"run: {MSYS2_BUILD}\n", f"run: {MSYS2_CONFIGURE}\n")
        workflow = edited(workflow, "run: @CONFIGURE@", f"run: {MSYS2_BUILD}")
        self.assertDrift(PAGE, workflow, MSYS2_BUILD, "line before it")

    def test_a_line_in_the_other_job(self):
        page = edited_first(PAGE, f"    {MSYS2_CONFIGURE}\n",
                              f"    {MSYS2_CONFIGURE}\n    {MSVC_CTEST}\n", count=2)
        self.assertDrift(page, WORKFLOW, MSVC_CTEST, "job msys2")

    def test_a_step_in_another_shell(self):
        workflow = edited(WORKFLOW, f"        run: {MSVC_CTEST}\n",
                          f"        shell: pwsh\n        run: {MSVC_CTEST}\n")
        self.assertDrift(PAGE, workflow, "pwsh", "cmd")

    def test_the_msys2_job_in_plain_bash(self):
        workflow = edited_in_job(WORKFLOW, "msys2", "shell: msys2 {0}", "shell: bash")
        self.assertDrift(PAGE, workflow, "bash", "msys2")

    def test_cpack_outside_the_build_folder(self):
        workflow = edited(WORKFLOW, "        working-directory: build\n", "")
        self.assertDrift(PAGE, workflow, CPACK, "build")

    def test_two_cmd_lines_in_one_step(self):
        # cmd would go on after a failed configure and report the build's exit code only.
        workflow = edited(WORKFLOW, "        run: cmake --build build --config Release\n",
                          "        run: |\n          cmake --build build --config Release\n"
                          f"          {MSVC_CTEST}\n")
        self.assertDrift(PAGE, workflow, "only one line")

    def test_a_new_windows_block_no_job_runs(self):
        page = edited(PAGE, "\n### The tests and c:\\dienste.txt",
                      "\nWith clang-cl:\n\n    cmake -S . -B build -T ClangCL\n"
                      "\n### The tests and c:\\dienste.txt")
        self.assertDrift(page, WORKFLOW, "no workflow job is known to run", "clang-cl")

    def test_a_block_in_a_subsection_is_read_and_one_after_the_section_is_not(self):
        block = "\nWith clang-cl:\n\n    cmake -S . -B build -T ClangCL\n"
        inside = edited(PAGE, "\n## What runs where\n",
                        f"\n### Another compiler\n{block}\n## What runs where\n")
        self.assertDrift(inside, WORKFLOW, "no workflow job is known to run", "clang-cl")
        after = edited(PAGE, "\n## What runs where\n", f"\n## What runs where\n{block}")
        self.assertEqual(rc.compare(after, WORKFLOW), rc.compare(PAGE, WORKFLOW))

    def test_a_job_renamed(self):
        workflow = edited(WORKFLOW, "\n  msys2:\n", "\n  mingw:\n")
        self.assertDrift(PAGE, workflow, 'no job "msys2"')


class OtherYaml(unittest.TestCase):
    """What the workflow may say in other YAML is the same workflow."""

    def test_quoted_block_and_commented_runs_and_unindented_steps(self):
        workflow = f"""# a comment
name: "Windows"
on: [push, pull_request]
jobs:
  msvc:
    runs-on: windows-latest
    steps:
    - uses: actions/checkout@v7.0.1
    - run: vcpkg install gtest:x64-windows-static  # the static triplet
      shell: cmd
    -
      shell: cmd
      run: |
        cmake -S . -B build -A x64 -DCMAKE_TOOLCHAIN_FILE=%VCPKG_ROOT%/scripts/buildsystems/vcpkg.cmake -DVCPKG_TARGET_TRIPLET=x64-windows-static

    - {{"shell": "cmd", "run": "echo a step in a flow mapping"}}
    - shell: cmd
      run: 'cmake --build build --config Release'
    - shell: cmd
      run: "{MSVC_CTEST}"
    - shell: cmd
      working-directory: build
      run: >-
        {CPACK}
  msys2:
    runs-on: windows-latest
    defaults:
      run: {{shell: "msys2 {{0}}"}}
    steps:
      - shell: msys2 {{0}}
        run: {MSYS2_CONFIGURE}
      - shell: 'msys2 {{0}}'
        run: {MSYS2_BUILD}
      - shell: "msys2 {{0}}"
        run: ctest --test-dir build --output-on-failure
  e2e:
    runs-on: windows-latest
    defaults: {{run: {{shell: "msys2 {{0}}"}}}}
    steps:
      - run: {MSYS2_CONFIGURE}
      - run: {MSYS2_BUILD}
      - run: python tests/e2e/run_e2e.py --host windows --build build
      - if: always()
        run: "python tests/e2e/run_e2e.py --host windows --build build --remove-test-services"
"""
        lines = sum(len(block.lines) for block in rc.section_blocks(PAGE))
        self.assertEqual(rc.compare(PAGE, workflow), lines)


if __name__ == "__main__":
    unittest.main()
