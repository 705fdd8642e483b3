"""What a run leaves for whoever reads it afterwards, besides its output: a JUnit XML file of
the cases, which CI systems show, and a Markdown table of them (case, result, seconds, the
failing line), which a GitHub Actions job shows as its step summary. Both are written into the
results folder in every run; the table also goes to the file that GITHUB_STEP_SUMMARY names,
where that is set.
"""

import os
import re
import traceback
import xml.etree.ElementTree as ET
from dataclasses import dataclass
from pathlib import Path

CASES_FOLDER = Path(__file__).resolve().parent / "cases"
JUNIT_FILE = "junit.xml"
SUMMARY_FILE = "summary.md"
# Characters that XML 1.0 does not allow, which a window title could still carry.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


@dataclass
class Result:
    name: str
    outcome: str  # "passed", "failed" or "skipped"
    seconds: float = 0.0
    message: str = ""  # why it failed or was skipped; what a passing case could not check
    where: str = ""  # the case's line that failed ("cases/desktop.py:123"), where known
    details: str = ""  # the traceback of an exception that no check of the case raised


def failing_line(error):
    """The line of a case that raised `error`: the innermost frame in the cases' folder, as
    "cases/FILE:LINE"; "" where the error came from no case."""
    frames = traceback.extract_tb(error.__traceback__)
    for frame in reversed(frames):
        path = Path(frame.filename).resolve()
        if path.is_relative_to(CASES_FOLDER):
            return f"cases/{path.relative_to(CASES_FOLDER).as_posix()}:{frame.lineno}"
    return ""


def clean(text):
    return NOT_XML.sub("?", text)


def junit(results, suite, seconds):
    """The JUnit XML text of one run's results."""
    counts = {outcome: sum(r.outcome == outcome for r in results) for outcome in ("failed", "skipped")}
    root = ET.Element("testsuites")
    element = ET.SubElement(root, "testsuite", name=suite, tests=str(len(results)),
                            failures=str(counts["failed"]), errors="0", skipped=str(counts["skipped"]),
                            time=f"{seconds:.1f}")
    for result in results:
        case = ET.SubElement(element, "testcase", classname=suite, name=clean(result.name),
                             time=f"{result.seconds:.1f}")
        if result.outcome == "failed":
            failure = ET.SubElement(case, "failure", message=clean(result.message))
            failure.text = clean(f"{result.where}: {result.message}" if result.where else result.message)
            if result.details:
                failure.text += "\n" + clean(result.details)
        elif result.outcome == "skipped":
            ET.SubElement(case, "skipped", message=clean(result.message))
        elif result.message:
            ET.SubElement(case, "system-out").text = clean(result.message)
    ET.indent(root)
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="unicode") + "\n"


def cell(text):
    return text.replace("\\", "\\\\").replace("|", "\\|").replace("\n", " ").replace("`", "'")


def summary(results, suite, seconds):
    """The Markdown table of one run's results, failures first."""
    counts = {outcome: sum(r.outcome == outcome for r in results) for outcome in ("passed", "failed", "skipped")}
    lines = [
        f"### {suite}: {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped "
        f"({seconds:.0f} s)",
        "",
        "| case | result | seconds | failing line |",
        "|---|---|---|---|",
    ]
    order = {"failed": 0, "skipped": 1, "passed": 2}
    for result in sorted(results, key=lambda r: order[r.outcome]):
        line = f"`{result.where}` {cell(result.message)}" if result.where else cell(result.message)
        lines.append(f"| {cell(result.name)} | {result.outcome} | {result.seconds:.1f} | {line} |")
    return "\n".join(lines) + "\n"


def write(folder, results, suite, seconds, environ=os.environ):
    """Writes both files into `folder`, and the table to the step summary where there is one;
    returns the paths written."""
    written = [folder / JUNIT_FILE, folder / SUMMARY_FILE]
    written[0].write_text(junit(results, suite, seconds), encoding="utf-8")
    table = summary(results, suite, seconds)
    written[1].write_text(table, encoding="utf-8")
    step_summary = environ.get("GITHUB_STEP_SUMMARY")
    if step_summary:
        with open(step_summary, "a", encoding="utf-8") as file:
            file.write(table)
        written.append(Path(step_summary))
    return written
