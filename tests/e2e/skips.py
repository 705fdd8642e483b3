"""Which case cannot run where, and why: skipped there by name, the reason printed in the
run's output (docs/wine.md lists them too). An entry names its cause: the machine the
programs run on ("wine" or "windows"), the person's input ("x11" or "sendinput"), or both;
what it leaves out matches any. Every other case runs everywhere."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Skip:
    case: str
    reason: str
    machine: str = None  # "wine" or "windows": the system the programs run on
    input: str = None  # "x11" or "sendinput": how the person's keys and clicks go in


SKIPS = (
    Skip(
        "on a monitor at 144 dpi the window opens laid out for 144",
        "Windows takes a new scale for the whole system only at the next sign-in; the case "
        "needs one that the program's start reads",
        machine="windows",
    ),
    Skip(
        "a stop whose handler never returns, with a manager that waits a minute, is reported by the "
        "program 30 s after the choice",
        "Windows' manager gives a control handler 30 s, as long as the program waits, and has no "
        "setting to wait longer (documented for HandlerEx, not run): which box comes first is a race",
        machine="windows",
    ),
    Skip(
        "a system colour changed while the program runs shows in the list",
        "Wine 8 recolours no running program: after SetSysColors from another process the "
        "program's list keeps its old background, even when WM_SYSCOLORCHANGE is sent to the list "
        "itself; only a program started after the change has the new colour (measured 2026-12-17)",
        machine="wine",
    ),
)


def skip_reason(case_name, machine, input_, skips=SKIPS):
    """The reason why the case is skipped on this machine with this input; None when it runs."""
    return next((s.reason for s in skips if s.case == case_name and s.machine in (None, machine)
                 and s.input in (None, input_)), None)


def unknown_skips(case_names, skips=SKIPS):
    """Entries that name no case: a renamed case would otherwise run where it cannot."""
    return [s.case for s in skips if s.case not in case_names]
