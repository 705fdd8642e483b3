#!/usr/bin/env python3
"""Every job of a workflow ends in bounded time and leaves its evidence.

- Every job has `timeout-minutes`: without one GitHub lets a hung job run for six hours and
  then says nothing about why.
- Every step that runs tests (ctest, the end-to-end suite's driver, scripts/test.sh) has its
  own `timeout-minutes`, shorter than its job's: a hang then fails that step, and the steps
  after it (the uploads, the clean-up) still run, instead of the whole job being cancelled.
- Every upload of artifacts that runs after a failure (`failure()` in its `if:`) runs after a
  cancellation too (`cancelled()`): a run cancelled at its time limit is the one whose
  evidence is wanted most.

Usage: time_limits.py WORKFLOW...
Exits 1 and says what is wrong where not.
"""
import re
import sys
from pathlib import Path

import yaml  # Debian's python3-yaml, as for readme_commands.py

TEST_RUN = re.compile(r"\bctest\b|run_e2e\.py|scripts/test\.sh")
UPLOAD = "actions/upload-artifact@"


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
            condition = str(step.get("if", ""))
            if str(step.get("uses", "")).startswith(UPLOAD) and "failure()" in condition \
                    and "cancelled()" not in condition:
                raise Unbounded(f"{where} uploads on \"{condition}\" but not on cancelled(): a run "
                                "cancelled at its time limit would leave no evidence")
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
