"""A drive C: whose root lies on a small filesystem of its own, for a case that fills it.

Under Wine only, and only as root: a tmpfs is mounted in the prefix's folder, every entry of
the prefix's drive_c is linked into it (so that only files written into C:\\ itself take its
space), and the prefix's dosdevices/c: link is pointed at it. Everything is put back on every
way out of the `with` block. Where it cannot be made, the case is skipped with the reason.
"""

import contextlib
import errno
import os
import shutil
import subprocess

from records import CaseSkipped, HostError

MOUNT_DEADLINE = 20  # seconds; bounds a hanging mount or unmount, not a speed goal


def why_not(machine):
    """Why a small drive C: cannot be made for the machine; None when it can."""
    if machine.platform != "wine":
        return "drive C: of Windows itself cannot be moved onto a small volume of the run's own"
    if os.geteuid() != 0:
        return "mounting a small filesystem for drive C: needs root, and the run is not root"
    if not shutil.which("mount") or not shutil.which("umount"):
        return "mount and umount are not installed"
    return None


def fill(folder, name="filler.bin"):
    """Writes a file into `folder` until the filesystem takes no more; returns its path."""
    path = folder / name
    block = b"\0" * 4096
    with open(path, "wb", buffering=0) as out:
        while True:
            try:
                out.write(block)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                break
    # A partial last block may still fit.
    with open(path, "ab", buffering=0) as out:
        for size in (2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1):
            with contextlib.suppress(OSError):
                out.write(b"\0" * size)
    return path


def run(machine, argv):
    done = subprocess.run(argv, timeout=MOUNT_DEADLINE, capture_output=True)
    machine.log(f"{' '.join(map(str, argv))} -> {done.returncode} {done.stderr.decode(errors='replace').strip()}")
    return done.returncode


@contextlib.contextmanager
def small_c_drive(machine, size="64k"):
    """Drive C: on a tmpfs of `size`; yields the mounted folder (C:\\ as this process sees
    it). Raises CaseSkipped where it cannot be made."""
    reason = why_not(machine)
    if reason:
        raise CaseSkipped(reason)
    link = machine.prefix / "dosdevices" / "c:"
    drive_c = machine.prefix / "drive_c"
    mount_point = machine.prefix / "small-c"
    old_target = os.readlink(link)
    mount_point.mkdir()
    mounted = False
    try:
        if run(machine, ["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", mount_point]) != 0:
            raise CaseSkipped("mount -t tmpfs failed although the run is root (a container without "
                              "the right to mount?)")
        mounted = True
        for entry in drive_c.iterdir():
            if entry.name != "dienste.txt":
                (mount_point / entry.name).symlink_to(entry)
        link.unlink()
        link.symlink_to(mount_point)
        machine.log(f"drive C: now {mount_point} (tmpfs, {size})")
        yield mount_point
    finally:
        if link.is_symlink() and os.readlink(link) != old_target:
            link.unlink()
            link.symlink_to(old_target)
        if mounted and run(machine, ["umount", mount_point]) != 0:
            # Something of Wine's still has it open: detach it now, gone when it is let go.
            if run(machine, ["umount", "-l", mount_point]) != 0:
                raise HostError(f"{mount_point} could not be unmounted")
        mount_point.rmdir()
