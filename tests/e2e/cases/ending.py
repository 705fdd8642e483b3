"""The ways a person ends the program: each ends it with exit code 0 and takes the window."""

from cases import case
from session import UI_DEADLINE, check, ms


def close_box(s):
    point = s.probe_ok("closebox").one("CLOSEBOX")
    return point.x, point.y


EXITS = [
    ("Alt+E", lambda s: s.host.keys("alt+e")),
    ("Alt+F4", lambda s: s.host.keys("alt+F4")),
    ("the close box", lambda s: s.host.click(*close_box(s))),
]

for exit_name, action in EXITS:

    @case(f"{exit_name} ends the program with exit code 0")
    def ends(s, action=action):
        s.launch()
        action(s)
        code = s.wait_exit()
        check(code == 0, f"exit code {code}")
        s.probe_ok("window-gone", ms(UI_DEADLINE))
