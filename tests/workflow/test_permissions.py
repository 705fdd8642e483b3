"""permissions.py on the real workflows and on edited copies: a name or level that GitHub does
not document is refused, and the validator's copy lacks the attestations entries and nothing
else, or is not made."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import permissions as pm  # noqa: E402
from test_readme_commands import edited  # noqa: E402

WORKFLOWS = sorted((Path(__file__).resolve().parents[2] / ".github" / "workflows")
                   .glob("*.yml"))
RELEASE = next(path for path in WORKFLOWS if path.name == "release.yml").read_text(
    encoding="utf-8")


def checked(text):
    return pm.check(pm.parse(text, "workflow"), "workflow")


class RealFiles(unittest.TestCase):
    def test_every_workflow_grants_documented_permissions(self):
        for path in WORKFLOWS:
            with self.subTest(path.name):
                self.assertGreater(checked(path.read_text(encoding="utf-8")), 0)

    def test_the_release_copy_lacks_attestations_only(self):
        copy, taken = pm.validator_copy(RELEASE, "release.yml")
        self.assertEqual(taken, 1)
        self.assertNotIn("attestations", copy)
        self.assertEqual(pm.parse(copy, "copy"),
                         pm.without_unknown(pm.parse(RELEASE, "release.yml")))
        # The rest of the text is untouched, comments and all.
        self.assertEqual(len(copy.splitlines()), len(RELEASE.splitlines()) - 1)

    def test_a_workflow_without_attestations_is_copied_as_it_is(self):
        for path in WORKFLOWS:
            text = path.read_text(encoding="utf-8")
            if "attestations" not in text:
                self.assertEqual(pm.validator_copy(text, path.name), (text, 0))


class Refused(unittest.TestCase):
    def assertInvalid(self, text, *words):
        with self.assertRaises(pm.Invalid) as caught:
            checked(text)
            pm.validator_copy(text, "workflow")
        for word in words:
            self.assertIn(word, str(caught.exception))

    def test_a_misspelt_permission(self):
        self.assertInvalid(edited(RELEASE, "attestations: write", "attestation: write"),
                           '"attestation"', "job attest")

    def test_a_permission_the_documentation_lacks(self):
        self.assertInvalid(edited(RELEASE, "      contents: write\n",
                                  "      contents: write\n      workflows: write\n"),
                           '"workflows"', "job publish")

    def test_a_level_the_permission_does_not_take(self):
        self.assertInvalid(edited(RELEASE, "id-token: write", "id-token: read"),
                           "id-token", "none|write")

    def test_a_level_that_is_none_of_the_three(self):
        self.assertInvalid(edited(RELEASE, "      contents: read\n", "      contents: all\n"),
                           "contents", '"all"')

    def test_permissions_that_are_no_mapping(self):
        self.assertInvalid(edited(RELEASE, "permissions: {}", "permissions: everything"),
                           "the workflow", "everything")

    def test_attestations_in_a_flow_mapping_is_not_taken_out_by_halves(self):
        text = edited(RELEASE, "    permissions:\n      id-token: write\n      attestations: write\n",
                      "    permissions: {id-token: write, attestations: write}\n")
        self.assertGreater(checked(text), 0)
        with self.assertRaises(pm.Invalid) as caught:
            pm.validator_copy(text, "workflow")
        self.assertIn("line by line", str(caught.exception))

    def test_a_mapping_left_empty_is_not_copied(self):
        text = edited(RELEASE, "      id-token: write\n      attestations: write\n",
                      "      attestations: write\n")
        with self.assertRaises(pm.Invalid) as caught:
            pm.validator_copy(text, "workflow")
        self.assertIn("line by line", str(caught.exception))


class Accepted(unittest.TestCase):
    def test_whole_grants_and_none(self):
        for value in ("read-all", "write-all", "{}"):
            with self.subTest(value):
                self.assertEqual(checked(edited(RELEASE, "permissions: {}",
                                                f"permissions: {value}")), 4)

    def test_a_trailing_comment_on_the_attestations_line(self):
        text = edited(RELEASE, "attestations: write", "attestations: write  # the bundle")
        copy, taken = pm.validator_copy(text, "workflow")
        self.assertEqual(taken, 1)
        self.assertNotIn("attestations", copy)


if __name__ == "__main__":
    unittest.main()
