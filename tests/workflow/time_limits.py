#!/usr/bin/env python3
"""Every job of a workflow ends in bounded time and leaves its evidence.

- Every job has `timeout-minutes`: without one GitHub lets a hung job run for six hours and
  then says nothing about why.
- Every step that runs tests (ctest, the end-to-end suite's driver, scripts/test.sh) has its
  own `timeout-minutes`, shorter than its job's: a hang then fails that step, and the steps
  after it (the uploads, the clean-up) still run, instead of the whole job being cancelled.
- Every upload of evidence (results, logs, screenshots: any upload but the package) runs
  after a failed step and after a cancellation: its `if:` is true in both, as `always()` or
  `failure() || cancelled()` are. A step without `if:`, or with `failure()` alone, runs in
  neither case or not after a cancellation, and a run cancelled at its time limit is the one
  whose evidence is wanted most. The package (every path a .zip or its .sha256) is uploaded
  on success only, as a step without `if:` is.

An `if:` is judged as GitHub evaluates it: an expression without a status function
(`success()`, `failure()`, `cancelled()`, `always()`) stands for `success() && (...)`.
After a failed step failure() alone is true, after a cancellation cancelled() alone; always()
is true in both. Anything but these functions, `!`, `&&`, `||` and parentheses (a context's
value, say) cannot be judged here and is refused for an upload of evidence.

Usage: /usr/bin/python3 tests/workflow/time_limits.py WORKFLOW...
(Debian's python3, for Debian's python3-yaml.)
Exits 1 and says what is wrong where not.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
from debian_module import debian_module  # noqa: E402

yaml = debian_module("yaml", "python3-yaml")

TEST_RUN = re.compile(r"\bctest\b|run_e2e\.py|scripts/test\.sh")
UPLOAD = "actions/upload-artifact@"
PACKAGE = re.compile(r"\.zip(\.sha256)?$")
# The status functions' values after a failed step and after a cancellation.
OUTCOMES = {
    "a failure": {"success": False, "failure": True, "cancelled": False, "always": True},
    "a cancellation": {"success": False, "failure": False, "cancelled": True, "always": True},
}
STATUS = re.compile(r"\b(success|failure|cancelled|always)\(\s*\)")


class Unbounded(Exception):
    pass


def minutes(value):
    """A number of minutes as the workflow gives it, or None where it gives none; an
    expression (${{ ... }}) cannot be judged here and is refused."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value <= 0:
        raise Unbounded(f"timeout-minutes \"{value}\" is not a positive number")
    return value


def runs_after(condition, outcome):
    """Whether a step with this `if:` runs after the outcome (a key of OUTCOMES); raises
    Unbounded for an expression that is more than status functions."""
    expression = re.sub(r"^\$\{\{(.*)\}\}$", r"\1", condition.strip(), flags=re.S).strip()
    if not STATUS.search(expression):
        expression = f"success() && ({expression or 'true'})"
    values = OUTCOMES[outcome]
    python = STATUS.sub(lambda call: f" {values[call.group(1)]} ", expression)
    python = python.replace("&&", " and ").replace("||", " or ")
    python = re.sub(r"!(?!=)", " not ", python).replace("true", " True ")
    python = python.replace("false", " False ")
    if not re.fullmatch(r"(\s|True|False|and|or|not|\(|\))*", python):
        raise Unbounded(f"\"{condition}\" cannot be judged here (only success(), failure(), "
                        "cancelled(), always(), !, &&, || and parentheses)")
    try:
        return bool(eval(python, {"__builtins__": {}}))  # noqa: S307 (only the words above)
    except SyntaxError:
        raise Unbounded(f"\"{condition}\" is no expression")


def is_package(step):
    paths = str((step.get("with") or {}).get("path", "")).split()
    return bool(paths) and all(PACKAGE.search(path) for path in paths)


def step_name(number, step):
    return f"step {number} ({step.get('name') or step.get('uses') or str(step.get('run', '')).strip()[:40]})"


def check(tree, name):
    """How many jobs were checked; raises Unbounded on the first thing missing."""
    jobs = tree.get("jobs") if isinstance(tree, dict) else None
    if not isinstance(jobs, dict) or not jobs:
        raise Unbounded(f"{name}: no jobs")
    for job, definition in jobs.items():
        if not isinstance(definition, dict):
            raise Unbounded(f"{name}: job {job} is not a mapping")
        try:
            job_limit = minutes(definition.get("timeout-minutes"))
        except Unbounded as error:
            raise Unbounded(f"{name}: job {job}: {error}")
        if job_limit is None:
            raise Unbounded(f"{name}: job {job} has no timeout-minutes: a hang would run for six hours")
        for number, step in enumerate(definition.get("steps") or [], 1):
            if not isinstance(step, dict):
                continue
            where = f"{name}: job {job}, {step_name(number, step)}"
            try:
                limit = minutes(step.get("timeout-minutes"))
            except Unbounded as error:
                raise Unbounded(f"{where}: {error}")
            if TEST_RUN.search(str(step.get("run", ""))) and limit is None:
                raise Unbounded(f"{where} runs tests and has no timeout-minutes of its own: a hang "
                                "would cancel the job and skip the uploads after it")
            if limit is not None and limit >= job_limit:
                raise Unbounded(f"{where}: timeout-minutes {limit} is not shorter than the job's "
                                f"{job_limit}")
            if not str(step.get("uses", "")).startswith(UPLOAD) or is_package(step):
                continue
            condition = str(step.get("if", ""))
            try:
                missed = [outcome for outcome in OUTCOMES if not runs_after(condition, outcome)]
            except Unbounded as error:
                raise Unbounded(f"{where} uploads evidence on {error}")
            if missed:
                raise Unbounded(f"{where} uploads evidence on \"{condition or 'no if:'}\", "
                                f"not after {' nor after '.join(missed)}: a run that fails or "
                                "is cancelled at its time limit would leave none")
    return len(jobs)


def main():
    paths = [Path(arg) for arg in sys.argv[1:]]
    if not paths:
        print("usage: time_limits.py WORKFLOW...", file=sys.stderr)
        return 2
    for path in paths:
        try:
            count = check(yaml.safe_load(path.read_text(encoding="utf-8")), str(path))
        except (Unbounded, yaml.YAMLError) as error:
            print(f"time limits: {error}", file=sys.stderr)
            return 1
        print(f"{path}: {count} job(s), each with its time limit, every test step shorter, "
              "evidence also on cancellation")
    return 0


if __name__ == "__main__":
    sys.exit(main())
