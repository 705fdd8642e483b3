#!/usr/bin/env python3
"""A workflow's permissions are the ones GitHub documents, and a copy for the schema check.

The newest @action-validator/cli (0.6.0, pinned in tests/workflow/) has a schema older than
the `attestations` permission and rejects any workflow that grants it. So its names and levels
are checked here, for every workflow, against the list that GitHub documents, and the
validator is given a copy with the `attestations` lines taken out; the copy is read back and
must be the same workflow but for exactly those entries, or nothing is written.

Usage: /usr/bin/python3 tests/workflow/permissions.py WORKFLOW --copy FILE
(Debian's python3, for Debian's python3-yaml.)
Exits 1 and says what is wrong where not.
"""
import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
from debian_module import debian_module  # noqa: E402

yaml = debian_module("yaml", "python3-yaml")

# "Defining access for the GITHUB_TOKEN scopes" in GitHub's workflow syntax
# (docs.github.com/en/actions/reference/workflows-and-actions/workflow-syntax, as stored in
# December 2026): each permission with the levels it takes.
LEVELS = {"read", "write", "none"}
DOCUMENTED = {
    "actions": LEVELS,
    "artifact-metadata": LEVELS,
    "attestations": LEVELS,
    "checks": LEVELS,
    "code-quality": LEVELS,
    "contents": LEVELS,
    "copilot-requests": {"write", "none"},
    "deployments": LEVELS,
    "discussions": LEVELS,
    "id-token": {"write", "none"},
    "issues": LEVELS,
    "models": {"read", "none"},
    "packages": LEVELS,
    "pages": LEVELS,
    "pull-requests": LEVELS,
    "security-events": LEVELS,
    "statuses": LEVELS,
    "vulnerability-alerts": {"read", "none"},
}
WHOLE = {"read-all", "write-all"}
# Documented, but unknown to the validator's schema: taken out of its copy.
UNKNOWN_TO_VALIDATOR = "attestations"
LINE = re.compile(rf"^\s+{UNKNOWN_TO_VALIDATOR}:\s*[\w-]+\s*(#.*)?$")


class Invalid(Exception):
    pass


def parse(text, name):
    try:
        tree = yaml.safe_load(text)
    except yaml.YAMLError as error:
        raise Invalid(f"{name}: not YAML: {error}")
    if not isinstance(tree, dict):
        raise Invalid(f"{name}: not a workflow")
    return tree


def blocks(tree):
    """[(where, permissions value)]: the workflow's own, then each job's that has one."""
    found = [("the workflow", tree["permissions"])] if "permissions" in tree else []
    jobs = tree.get("jobs")
    for job, definition in (jobs.items() if isinstance(jobs, dict) else []):
        if isinstance(definition, dict) and "permissions" in definition:
            found.append((f"job {job}", definition["permissions"]))
    return found


def check(tree, name):
    """How many permissions are granted; raises Invalid on a name or level not documented."""
    count = 0
    for where, value in blocks(tree):
        if (isinstance(value, str) and value in WHOLE) or value == {}:
            continue
        if not isinstance(value, dict):
            raise Invalid(f"{name}: {where}: permissions \"{value}\" is neither "
                          f"{' nor '.join(sorted(WHOLE))} nor a mapping")
        for permission, level in value.items():
            if permission not in DOCUMENTED:
                raise Invalid(f"{name}: {where}: \"{permission}\" is no permission GitHub "
                              f"documents ({', '.join(DOCUMENTED)})")
            if level not in DOCUMENTED[permission]:
                raise Invalid(f"{name}: {where}: {permission}: \"{level}\"; GitHub documents "
                              f"{'|'.join(sorted(DOCUMENTED[permission]))}")
            count += 1
    return count


def without_unknown(tree):
    """The tree with the permission the validator lacks taken out of every mapping."""
    copy = dict(tree)
    if isinstance(tree.get("permissions"), dict):
        copy["permissions"] = {k: v for k, v in tree["permissions"].items()
                               if k != UNKNOWN_TO_VALIDATOR}
    if isinstance(tree.get("jobs"), dict):
        copy["jobs"] = {}
        for job, definition in tree["jobs"].items():
            if isinstance(definition, dict) and isinstance(definition.get("permissions"), dict):
                definition = dict(definition)
                definition["permissions"] = {k: v for k, v in definition["permissions"].items()
                                             if k != UNKNOWN_TO_VALIDATOR}
            copy["jobs"][job] = definition
    return copy


def validator_copy(text, name):
    """(the text for the validator, how many lines were taken out). Lines, not a YAML dump: a
    dump would change more than that permission (`on:` comes back as `true:`)."""
    kept, taken = [], 0
    for line in text.splitlines(keepends=True):
        if LINE.match(line.rstrip("\n")):
            taken += 1
        else:
            kept.append(line)
    copy = "".join(kept)
    tree = parse(text, name)
    if parse(copy, name) != without_unknown(tree):
        raise Invalid(f"{name}: {UNKNOWN_TO_VALIDATOR} cannot be taken out line by line for the "
                      "schema check (a flow mapping, or a mapping left empty?)")
    return copy, taken


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workflow", type=Path)
    parser.add_argument("--copy", type=Path, required=True,
                        help="where the validator's copy is written")
    args = parser.parse_args()
    name = str(args.workflow)
    try:
        text = args.workflow.read_text(encoding="utf-8")
        count = check(parse(text, name), name)
        copy, taken = validator_copy(text, name)
    except Invalid as error:
        print(f"permissions: {error}", file=sys.stderr)
        return 1
    args.copy.write_text(copy, encoding="utf-8")
    note = (f"; {taken} {UNKNOWN_TO_VALIDATOR} line(s) taken out of the validator's copy"
            if taken else "")
    print(f"{name}: {count} permission(s), each as GitHub documents it{note}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
