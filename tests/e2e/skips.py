"""Which case a host cannot run, and why: skipped there by name, the reason printed in the
run's output (docs/wine.md lists them too). A case is skipped only where an entry names its
host and platform; every other case runs everywhere."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Skip:
    case: str
    host: str  # "wine" or "windows"
    platform: str  # "wine" or "windows": the system the programs run on
    reason: str


SKIPS = (
    Skip(
        "on a monitor at 144 dpi the window opens laid out for 144",
        "windows",
        "windows",
        "Windows takes a new scale for the whole system only at the next sign-in; the case "
        "needs one that the program's start reads",
    ),
)


def skip_reason(case_name, host, platform, skips=SKIPS):
    """The reason why the case is skipped on this host and platform; None when it runs."""
    return next((s.reason for s in skips if (s.case, s.host, s.platform) == (case_name, host, platform)), None)


def unknown_skips(case_names, skips=SKIPS):
    """Entries that name no case: a renamed case would otherwise run where it cannot."""
    return [s.case for s in skips if s.case not in case_names]
