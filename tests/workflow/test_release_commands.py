"""release_commands.py against the real release page and workflow, and against copies with one
side edited: each kind of drift must be reported."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import readme_commands as rc  # noqa: E402
import release_commands as rel  # noqa: E402
from test_readme_commands import edited  # noqa: E402

PAGE = (rc.ROOT / rel.PAGE).read_text(encoding="utf-8")
OTHERS = rel.other_pages()

WORKFLOW = (rc.ROOT / ".github" / "workflows" / "release.yml").read_text(encoding="utf-8")

TEST = "bash scripts/test.sh"
BUILD = "bash scripts/build.sh"
PACK = "(cd build-win && cpack -G ZIP)"
SIGN = 'bash scripts/sign.sh "$CERT" --password-file "$PASSWORD_FILE"'


class RealFiles(unittest.TestCase):
    def test_they_agree(self):
        self.assertEqual(rel.compare(PAGE, WORKFLOW), 4)

    def test_the_release_runs_the_readers_lines(self):
        self.assertEqual([command for _, command in rel.release_lines(PAGE)],
                         [TEST, BUILD, PACK, SIGN])
        readers = rel.reader_lines(PAGE, OTHERS)
        for command in (TEST, BUILD, PACK, SIGN):
            self.assertIn(command, readers)


class Drift(unittest.TestCase):
    def assertDrift(self, page, workflow, *words, others=OTHERS):
        with self.assertRaises(rc.Mismatch) as caught:
            rel.compare(page, workflow, others=others)
        for word in words:
            self.assertIn(word, str(caught.exception))

    def test_a_release_line_edited_alone(self):
        # The release section's line only (the Signing section keeps its own).
        page = edited(PAGE, f"    {PACK}\n    {SIGN}\n",
                      f"    {PACK}\n    {SIGN} --timestamp URL\n")
        self.assertDrift(page, WORKFLOW, "--timestamp URL", "another section")

    def test_a_line_edited_in_the_release_and_in_signing(self):
        page = edited(PAGE, f"    {SIGN}\n", f"    {SIGN} --timestamp URL\n", count=2)
        self.assertDrift(page, WORKFLOW, "--timestamp URL", "job build")

    def test_a_readers_line_on_another_page_edited(self):
        # Every other page that gives BUILD (the check of a download, the quick loop) edited.
        others = {name: text.replace(f"    {BUILD}\n", f"    {BUILD} --fresh\n")
                  for name, text in OTHERS.items()}
        self.assertIn("docs/security.md", [name for name in OTHERS
                                           if others[name] != OTHERS[name]])
        self.assertDrift(PAGE, WORKFLOW, BUILD, "another section", others=others)

    def test_a_workflow_line_edited_alone(self):
        workflow = edited(WORKFLOW, f"run: {BUILD}\n", f"run: {BUILD} --fresh\n")
        self.assertDrift(PAGE, workflow, "--fresh")

    def test_a_step_removed(self):
        workflow = edited(WORKFLOW, f"        run: {TEST}\n", "        run: echo no tests\n")
        self.assertDrift(PAGE, workflow, TEST, "job build")

    def test_two_steps_in_the_other_order(self):
        workflow = edited(WORKFLOW, f"run: {BUILD}\n", "run: @BUILD@\n")
        workflow = edited(workflow, f"run: {PACK}\n", f"run: {BUILD}\n")
        workflow = edited(workflow, "run: @BUILD@\n", f"run: {PACK}\n")
        self.assertDrift(PAGE, workflow, BUILD, "line before it")

    def test_a_line_in_another_shell(self):
        workflow = edited(WORKFLOW, f"        run: {SIGN}\n",
                          f"        shell: sh\n        run: {SIGN}\n")
        self.assertDrift(PAGE, workflow, '"sh"', "bash")

    def test_a_line_in_another_folder(self):
        workflow = edited(WORKFLOW, f"        run: {TEST}\n",
                          f"        working-directory: build-win\n        run: {TEST}\n")
        self.assertDrift(PAGE, workflow, "build-win", "root")

    def test_a_build_command_the_page_lacks(self):
        workflow = edited(WORKFLOW, f"        run: {PACK}\n",
                          f"        run: {PACK}\n\n      - run: cmake --build build-win\n")
        self.assertDrift(PAGE, workflow, "cmake --build build-win", "documentation's lines only")

    def test_a_script_of_the_project_run_in_another_job(self):
        workflow = edited(WORKFLOW, "        run: sha256sum -c dienste-*-win64.zip.sha256\n",
                          "        run: bash ../scripts/run.sh\n")
        self.assertDrift(PAGE, workflow, "job publish", "scripts/run.sh")

    def test_another_container(self):
        workflow = edited(WORKFLOW, "container: debian:12", "container: debian:13")
        self.assertDrift(PAGE, workflow, "debian:13", "debian:12")

    def test_no_container(self):
        workflow = edited(WORKFLOW, "    container: debian:12\n", "")
        self.assertDrift(PAGE, workflow, "no container")

    def test_the_build_job_renamed(self):
        workflow = edited(WORKFLOW, "\n  build:\n", "\n  compile:\n")
        self.assertDrift(PAGE, workflow, 'no job "build"')

    def test_contents_write_where_nothing_publishes(self):
        workflow = edited(WORKFLOW, "    permissions:\n      contents: read\n",
                          "    permissions:\n      contents: write\n")
        self.assertDrift(PAGE, workflow, "job build", "contents: write", "gh release")

    def test_publishing_without_contents_write(self):
        workflow = edited(WORKFLOW, "      contents: write\n", "      contents: read\n")
        self.assertDrift(PAGE, workflow, "job publish", "without contents: write")

    def test_attesting_without_id_token(self):
        workflow = edited(WORKFLOW, "      id-token: write\n", "")
        self.assertDrift(PAGE, workflow, "job attest", "without id-token: write")

    def test_a_write_permission_no_release_needs(self):
        workflow = edited(WORKFLOW, "      contents: write\n",
                          "      contents: write\n      packages: write\n")
        self.assertDrift(PAGE, workflow, "packages: write")

    def test_the_workflow_granting_writes_to_all_jobs(self):
        workflow = edited(WORKFLOW, "permissions: {}", "permissions: write-all")
        self.assertDrift(PAGE, workflow, "as a whole", "write-all")

    def test_the_workflow_without_permissions(self):
        workflow = edited(WORKFLOW, "permissions: {}\n", "")
        self.assertDrift(PAGE, workflow, "as a whole", "default")

    def test_an_action_pinned_to_a_major_version_only(self):
        workflow = edited(WORKFLOW, "actions/attest-build-provenance@v4.2.2",
                          "actions/attest-build-provenance@v4")
        self.assertDrift(PAGE, workflow, "@v4", "full release tag")

    def test_an_action_on_a_branch(self):
        workflow = edited(WORKFLOW, "actions/checkout@v7.0.1", "actions/checkout@main")
        self.assertDrift(PAGE, workflow, "@main")

    def test_the_section_without_its_container(self):
        page = edited(PAGE, "works in a `debian:12` container", "works in a container")
        self.assertDrift(page, WORKFLOW, "names no container")


if __name__ == "__main__":
    unittest.main()
