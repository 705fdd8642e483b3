#!/usr/bin/env python3
"""The Windows page's command lines are the steps of the Windows workflow.

Every indented command line of the section "Commands, as the workflow runs them" of
docs/windows.md (its subsections included) must be the whole `run:` of one step of the job
that builds that way, in the page's order, in the shell the page means: the MSYS2 lines in the msys2 job's MSYS2
shell, the Visual Studio lines and the cpack line in the msvc job's cmd, cpack in the build
folder, the end-to-end lines in the e2e job's MSYS2 shell. Other steps may stand between
them. Exits 1 and says what differs where not.

Usage: /usr/bin/python3 tests/workflow/readme_commands.py [--page PAGE] [--workflow WORKFLOW]
(Debian's python3, for Debian's python3-yaml.)
"""
import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
from debian_module import debian_module  # noqa: E402

yaml = debian_module("yaml", "python3-yaml")

ROOT = Path(__file__).resolve().parents[2]
PAGE = "docs/windows.md"
SECTION = "## Commands, as the workflow runs them"
HEADING = re.compile(r"(#+)\s")


class Mismatch(Exception):
    pass


# ---- the page -------------------------------------------------------------------------------

class Block:
    def __init__(self, intro, lines):
        self.intro = intro      # the paragraph before the block, one line
        self.lines = lines      # (line number, command)


def section_blocks(text, section=SECTION, where=PAGE, subsections=True):
    """The indented code blocks of a section, each with the paragraph that introduces it. The
    section ends at the next heading of its level or above; with subsections=False at the
    next heading of any level."""
    lines = text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.rstrip() == section)
    except StopIteration:
        raise Mismatch(f'{where}: no heading "{section}"')
    level = len(HEADING.match(section).group(1))
    blocks, paragraph, code = [], [], None
    after_blank = True
    for number, line in enumerate(lines[start + 1:], start + 2):
        heading = HEADING.match(line)
        if heading:
            if not subsections or len(heading.group(1)) <= level:
                break
            paragraph, code, after_blank = [], None, True
            continue
        if not line.strip():
            after_blank = True
            continue
        # As in Markdown: an indented line continues a paragraph unless a blank line ends it.
        if line.startswith("    ") and (after_blank or code is not None):
            if code is None:
                code = []
                blocks.append(Block(" ".join(paragraph), code))
            code.append((number, line.strip()))
        else:
            if code is not None or after_blank:
                paragraph = []
            code = None
            paragraph.append(line.strip())
        after_blank = False
    return blocks


# Which job runs a block, told by its introducing paragraph: (job, shell prefix, folder).
JOBS = (("With MinGW-w64 from MSYS2", ("msys2", "msys2", None)),
        ("With Visual Studio", ("msvc", "cmd", None)),
        ("in the build folder", ("msvc", "cmd", "build")),
        ("The end-to-end suite on Windows itself", ("e2e", "msys2", None)),
        ("after an interrupted one", ("e2e", "msys2", None)))


def expected_steps(page_text, where=PAGE):
    """{job: [(line number, command, shell prefix, working directory)]} in the page's order."""
    steps = {}
    for block in section_blocks(page_text, where=where):
        target = next((job for key, job in JOBS if key in block.intro), None)
        if target is None:
            raise Mismatch(f"{where}:{block.lines[0][0]}: a Windows command block that no "
                           f"workflow job is known to run (introduced by "
                           f'"{block.intro[:60]}..."): add it to JOBS in {Path(__file__).name}')
        job, shell, folder = target
        steps.setdefault(job, []).extend((n, cmd, shell, folder) for n, cmd in block.lines)
    if not steps:
        raise Mismatch(f'{where}: no command lines in "{SECTION}"')
    return steps


# ---- the workflow ------------------------------------------------------------------------------

def parse_workflow(text):
    try:
        tree = yaml.safe_load(text)
    except yaml.YAMLError as error:
        raise Mismatch(f"workflow: not YAML: {error}")
    if not isinstance(tree, dict) or not isinstance(tree.get("jobs"), dict):
        raise Mismatch("workflow: no jobs")
    return tree


def job_steps(tree, job):
    """[(run text, shell, working directory, step number)] of the steps with a run."""
    definition = tree["jobs"].get(job)
    if not isinstance(definition, dict):
        raise Mismatch(f'workflow: no job "{job}"')
    defaults = definition.get("defaults")
    defaults = defaults.get("run") if isinstance(defaults, dict) else None
    defaults = defaults if isinstance(defaults, dict) else {}
    steps = []
    for number, step in enumerate(definition.get("steps") or [], 1):
        if isinstance(step, dict) and isinstance(step.get("run"), str):
            steps.append((step["run"].strip(), step.get("shell") or defaults.get("shell") or "",
                          step.get("working-directory") or defaults.get("working-directory"),
                          number))
    return steps


# ---- the comparison ----------------------------------------------------------------------------

def compare(page_text, workflow_text, workflow_name="workflow", where=PAGE):
    """The page's lines each found as its own step, in order; returns how many."""
    tree = parse_workflow(workflow_text)
    count = 0
    for job, expected in expected_steps(page_text, where).items():
        steps = job_steps(tree, job)
        position = 0
        for number, command, shell, folder in expected:
            found = next((k for k in range(position, len(steps)) if steps[k][0] == command),
                         None)
            if found is None:
                if any(run == command for run, *_ in steps[:position]):
                    why = " after the step of the page's line before it"
                elif any(command in map(str.strip, run.splitlines()) for run, *_ in steps):
                    # cmd reports the exit code of a script's last command only.
                    why = ", only one line of a step's run:, which must be that line alone"
                else:
                    why = ""
                runs = "\n".join(f"    step {n}: {run}" for run, _, _, n in steps)
                raise Mismatch(f"{where}:{number}: {command}\n  is not the run: of a step "
                               f"of job {job} in {workflow_name}{why}; the job's run: "
                               f"lines are\n{runs}")
            run, step_shell, step_folder, step_number = steps[found]
            if not step_shell.startswith(shell):
                raise Mismatch(f"{workflow_name}: job {job}, step {step_number} "
                               f"({command}): shell is \"{step_shell}\", the page means "
                               f"{shell}")
            if (step_folder or None) != folder:
                raise Mismatch(f"{workflow_name}: job {job}, step {step_number} "
                               f"({command}): runs in \"{step_folder or '.'}\", the page "
                               f"in \"{folder or '.'}\"")
            position = found + 1
            count += 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", type=Path, default=ROOT / PAGE)
    parser.add_argument("--workflow", type=Path,
                        default=ROOT / ".github" / "workflows" / "windows.yml")
    args = parser.parse_args()
    try:
        count = compare(args.page.read_text(encoding="utf-8"),
                        args.workflow.read_text(encoding="utf-8"), args.workflow.name,
                        str(args.page.relative_to(ROOT) if args.page.is_relative_to(ROOT)
                            else args.page))
    except Mismatch as error:
        print(f"{PAGE} and workflow differ: {error}", file=sys.stderr)
        return 1
    print(f"{PAGE} and {args.workflow.name} agree: {count} Windows command lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
