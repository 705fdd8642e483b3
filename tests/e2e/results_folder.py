"""The folder a run leaves its evidence in, BUILD/e2e-results/HOST/, held by that run alone.

A second run with the same build folder and host would delete the first one's evidence while
it writes there, or fail creating the folder the first one has just made again. So a run first
locks BUILD/e2e-results/HOST.lock, beside the folder (the lock outlives every clean-up of the
folder); only the holder empties the folder and writes into it. The operating system drops the
lock when the process ends, also when it is killed, so no stale lock needs clearing. Runs with
other hosts, or other build folders, use other folders and run side by side.
"""

import os
import shutil
import sys
import time
from pathlib import Path

# Windows locks a byte range, and a locked range cannot be read by another process: the lock
# sits far past the holder's line, which stays readable.
LOCKED_AT = 1 << 20


class ResultsBusy(Exception):
    pass


class ResultsFolder:
    """Claims BUILD/e2e-results/HOST/ or raises ResultsBusy saying which run holds it. The
    folder is emptied once claimed; the claim ends with release() or with the process."""

    def __init__(self, build, host):
        self.path = Path(build) / "e2e-results" / host
        self.path.parent.mkdir(parents=True, exist_ok=True)
        lock = self.path.parent / f"{host}.lock"
        self._fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o644)
        try:
            _lock(self._fd)
        except OSError:
            holder = _read_line(lock)
            os.close(self._fd)
            raise ResultsBusy(f"another run is using {self.path} ({holder or 'holder unknown'}): "
                              "wait for it to end, or give this run another --build") from None
        os.ftruncate(self._fd, 0)
        os.write(self._fd, f"pid {os.getpid()}, since {time.strftime('%H:%M:%S')}\n".encode())
        shutil.rmtree(self.path, ignore_errors=True)
        self.path.mkdir()

    def release(self):
        if self._fd is not None:
            os.close(self._fd)  # closing the descriptor drops its lock
            self._fd = None


def _read_line(path):
    try:
        return path.read_text(encoding="ascii", errors="replace").splitlines()[0]
    except (OSError, IndexError):
        return ""


if sys.platform == "win32":
    import msvcrt

    def _lock(fd):
        os.lseek(fd, LOCKED_AT, os.SEEK_SET)
        msvcrt.locking(fd, msvcrt.LK_NBLCK, 1)
        os.lseek(fd, 0, os.SEEK_SET)
else:
    import fcntl

    def _lock(fd):
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
