"""The ways a person ends the program, and the ways other programs ask it to: each ends it
with exit code 0 and takes the window."""

from cases import case
from session import EXIT_DEADLINE

# A task manager's "End task" gives up on a window that has not gone within a few seconds.
END_TASK_DEADLINE = 2.0


def close_box(s):
    point = s.probe_ok("closebox").one("CLOSEBOX")
    return point.x, point.y


EXITS = [
    ("Alt+E", lambda s: s.keys("Alt+E"), EXIT_DEADLINE),
    ("Alt+F4", lambda s: s.keys("Alt+F4"), EXIT_DEADLINE),
    ("the close box", lambda s: s.click(*close_box(s)), EXIT_DEADLINE),
    # No input follows these: the program must not wait for any.
    ("End task (WM_CLOSE sent by another program)", lambda s: s.probe_ok("send-close", "5000"),
     END_TASK_DEADLINE),
    ("a WM_CLOSE posted by another program", lambda s: s.probe_ok("post-close"), END_TASK_DEADLINE),
]

for exit_name, action, deadline in EXITS:

    @case(f"{exit_name} ends the program with exit code 0")
    def ends(s, action=action, deadline=deadline):
        s.launch()
        action(s)
        s.expect_clean_exit(deadline)
