#!/usr/bin/env python3
"""The release workflow builds with the documentation's own Debian command lines.

Every indented command line of the section "Releases from a tag" of docs/releasing.md must be
the whole `run:` of one step of the release workflow's build job, in the page's order, in bash,
in the checkout's root (other steps may stand between them), and a line that README.md or a
page of docs/ gives its reader in another section too: the release builds as a reader
rebuilds. No step of the workflow may run a script of the project, cmake, cpack or
osslsigncode other than by those lines. Besides: the build job runs in the container that the section names; a job holds a
write permission only where it uses it, and holds the ones it uses; every action is pinned to
a full release tag. Exits 1 and says what differs where not.

Usage: /usr/bin/python3 tests/workflow/release_commands.py [--page PAGE] [--workflow WORKFLOW]
(Debian's python3, for readme_commands.py's python3-yaml.)
"""
import argparse
import re
import sys
from pathlib import Path

import readme_commands as rc

PAGE = "docs/releasing.md"
SECTION = "## Releases from a tag"
JOB = "build"
SHELL = "bash"
# "... works in a `debian:12` container": the image the section promises.
CONTAINER = re.compile(r"`([\w.-]+:[\w.-]+)` container")
# What builds, tests, signs or packs: the project's scripts (but check-tag.sh, which reads the
# version and builds nothing) and the tools they call.
BUILDING = re.compile(r"scripts/(?!check-tag\.sh\b)|\b(?:cmake|cpack|ctest|osslsigncode)\b")
PINNED = re.compile(r"^[\w.-]+/[\w.-]+(?:/[\w./-]+)?@v\d+\.\d+\.\d+$")
# Each write permission and what in a job uses it: a run: mentioning the command, or an
# action whose name begins so.
USES = {"contents": ("run", "gh release"),
        "id-token": ("uses", "actions/attest"),
        "attestations": ("uses", "actions/attest")}


class Mismatch(rc.Mismatch):
    pass


# ---- the pages ----------------------------------------------------------------------------------

def release_lines(page_text):
    """[(line number, command)] of the release section's blocks, in order."""
    lines = [line for block in rc.section_blocks(page_text, SECTION, PAGE) for line in block.lines]
    if not lines:
        raise Mismatch(f'{PAGE}: no command lines in "{SECTION}"')
    return lines


def other_pages(root=rc.ROOT):
    """{name: text} of README.md and every page of docs/ but the release page."""
    paths = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    return {str(path.relative_to(root)): path.read_text(encoding="utf-8") for path in paths
            if path != root / PAGE}


def reader_lines(page_text, others):
    """The command lines of every other section: of the release page and of the other pages."""
    pages = {PAGE: page_text, **others}
    return {command for name, text in pages.items()
            for heading in text.splitlines()
            if rc.HEADING.match(heading) and not (name == PAGE and heading.rstrip() == SECTION)
            for block in rc.section_blocks(text, heading.rstrip(), name, subsections=False)
            for _, command in block.lines}


def section_text(page_text):
    lines = page_text.splitlines()
    start = lines.index(SECTION)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("#")),
               len(lines))
    return "\n".join(lines[start:end])


# ---- the workflow ------------------------------------------------------------------------------

def all_steps(tree):
    """[(job, step number, step)] of every job."""
    return [(job, number, step)
            for job, definition in tree["jobs"].items() if isinstance(definition, dict)
            for number, step in enumerate(definition.get("steps") or [], 1)
            if isinstance(step, dict)]


def check_container(page_text, tree, name):
    wanted = CONTAINER.search(section_text(page_text))
    if not wanted:
        raise Mismatch(f'{PAGE}: "{SECTION}" names no container ("in a `IMAGE` container")')
    container = tree["jobs"][JOB].get("container")
    image = container.get("image") if isinstance(container, dict) else container
    if image != wanted.group(1):
        raise Mismatch(f"{name}: job {JOB} runs in {image or 'no container'}, {PAGE} says "
                       f"{wanted.group(1)}")


def check_building_steps(page_text, tree, name):
    lines = {command for _, command in release_lines(page_text)}
    for job, number, step in all_steps(tree):
        run = step.get("run")
        if isinstance(run, str) and BUILDING.search(run) and run.strip() not in lines:
            raise Mismatch(f"{name}: job {job}, step {number} runs\n    {run.strip()}\n  which "
                           f'is not a line of "{SECTION}" in {PAGE}: the release builds '
                           "with the documentation's lines only")


def check_permissions(tree, name):
    top = tree.get("permissions")
    if top is None or top == "write-all" or (
            isinstance(top, dict) and "write" in top.values()):
        raise Mismatch(f"{name}: the workflow as a whole grants {top or 'the default'} "
                       "permissions; it must grant none to write ({} or read only)")
    for job, definition in tree["jobs"].items():
        permissions = definition.get("permissions") if isinstance(definition, dict) else None
        if not isinstance(permissions, dict):
            if permissions is not None and permissions != {}:
                raise Mismatch(f"{name}: job {job} holds \"{permissions}\"; name each "
                               "permission it needs")
            permissions = {}
        steps = [step for j, _, step in all_steps(tree) if j == job]
        for permission, (key, what) in USES.items():
            used = any(isinstance(step.get(key), str) and
                       (what in step[key] if key == "run" else step[key].startswith(what))
                       for step in steps)
            holds = permissions.get(permission) == "write"
            if holds and not used:
                raise Mismatch(f"{name}: job {job} holds {permission}: write but no step of "
                               f"it {'runs' if key == 'run' else 'uses'} {what}")
            if used and not holds:
                raise Mismatch(f"{name}: job {job} {'runs' if key == 'run' else 'uses'} "
                               f"{what} without {permission}: write")
        for permission, level in permissions.items():
            if level == "write" and permission not in USES:
                raise Mismatch(f"{name}: job {job} holds {permission}: write, which no step "
                               f"of a release needs")


def check_pins(tree, name):
    for job, number, step in all_steps(tree):
        uses = step.get("uses")
        if isinstance(uses, str) and not PINNED.match(uses):
            raise Mismatch(f"{name}: job {job}, step {number} uses {uses}, not pinned to a "
                           "full release tag (owner/name@vX.Y.Z)")


# ---- the comparison ----------------------------------------------------------------------------

def compare(page_text, workflow_text, workflow_name="release.yml", others=None):
    """Every check above; returns how many of the page's lines the build job runs. others:
    {name: text} of the other pages, read from the tree where None."""
    tree = rc.parse_workflow(workflow_text)
    if not isinstance(tree["jobs"].get(JOB), dict):
        raise Mismatch(f'{workflow_name}: no job "{JOB}"')
    expected = release_lines(page_text)
    elsewhere = reader_lines(page_text, other_pages() if others is None else others)
    for number, command in expected:
        if command not in elsewhere:
            raise Mismatch(f"{PAGE}:{number}: {command}\n  is a line of the release only, "
                           "not one that README.md or docs/ gives its reader in another "
                           "section")
    steps = rc.job_steps(tree, JOB)
    position = 0
    for number, command in expected:
        found = next((k for k in range(position, len(steps)) if steps[k][0] == command), None)
        if found is None:
            why = (" after the step of the page's line before it"
                   if any(run == command for run, *_ in steps[:position]) else "")
            runs = "\n".join(f"    step {n}: {run}" for run, _, _, n in steps)
            raise Mismatch(f"{PAGE}:{number}: {command}\n  is not the run: of a step of job "
                           f"{JOB} in {workflow_name}{why}; the job's run: lines are\n{runs}")
        run, shell, folder, step_number = steps[found]
        if shell.split()[:1] != [SHELL]:
            raise Mismatch(f"{workflow_name}: job {JOB}, step {step_number} ({command}): shell "
                           f"is \"{shell}\", the page's lines are {SHELL} lines")
        if folder not in (None, "", "."):
            raise Mismatch(f"{workflow_name}: job {JOB}, step {step_number} ({command}): runs in "
                           f"\"{folder}\", the page's lines in the checkout's root")
        position = found + 1
    check_container(page_text, tree, workflow_name)
    check_building_steps(page_text, tree, workflow_name)
    check_permissions(tree, workflow_name)
    check_pins(tree, workflow_name)
    return len(expected)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", type=Path, default=rc.ROOT / PAGE)
    parser.add_argument("--workflow", type=Path,
                        default=rc.ROOT / ".github" / "workflows" / "release.yml")
    args = parser.parse_args()
    try:
        count = compare(args.page.read_text(encoding="utf-8"),
                        args.workflow.read_text(encoding="utf-8"), args.workflow.name)
    except rc.Mismatch as error:
        print(f"{PAGE} and release workflow differ: {error}", file=sys.stderr)
        return 1
    print(f"{PAGE} and {args.workflow.name} agree: {count} release command lines, the "
          "container, permissions where used, pinned actions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
