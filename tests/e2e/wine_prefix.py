"""The machine under Wine: a throwaway prefix on a virtual X display.

One run (`WineRun`) owns a virtual X display (Xvfb), a prefix template prepared once by
scripts/wine-prefix.sh, a log, and a temporary folder. Each `WinePrefix` is one throwaway
prefix copied from that template, with one persistent wineserver (warm launches), the helper
programs installed in C:\\FOLDER, and every process started in it.

Read docs/wine.md before changing anything here: most steps exist because of a
measured Wine behaviour.
"""

import os
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from machine import ROOT, Log, Machine, wait_or_kill
from records import HostError

TOOLS = ("wine", "wineserver", "wineboot", "Xvfb")
SCREEN = "1024x768x24"
# Folders of a prefix that hold only Wine's own DLLs, which nothing writes after the prefix
# was made: a copy links them instead of copying 650 MB (1.5 s) per prefix.
SHARED_PREFIX_FOLDERS = ("drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs")


def check_tools(tools):
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        raise HostError("missing tools: " + ", ".join(missing) + " (install wine wine64 xvfb xdotool imagemagick)")
    if not list(Path("/usr/share/wine/fonts").glob("*")):
        raise HostError("no fonts in /usr/share/wine/fonts (install fonts-wine)")


def copy_prefix(template, destination):
    def copy(source, target):
        if Path(source).relative_to(template).as_posix().startswith(SHARED_PREFIX_FOLDERS):
            os.link(source, target)
        else:
            shutil.copy2(source, target)

    shutil.copytree(template, destination, symlinks=True, copy_function=copy)


class WineRun:
    """One display, one prefix template, a log and a temporary folder, and the prefixes made
    in them; `tear_down` ends every process started and removes the folder."""

    platform = "wine"

    def __init__(self, log_path=None, name="dienste-wine", tools=()):
        self.log = Log(log_path)
        self.tools = TOOLS + tuple(tools)
        self.tmp = Path(tempfile.mkdtemp(prefix=name + "-"))
        self.template = self.tmp / "template"
        self.display = None
        self.xvfb = None
        self.machines = []

    def describe(self):
        return f"prefixes in {self.tmp}, display {self.display}"

    def environment(self, prefix):
        env = dict(os.environ)
        env.pop("WINESERVER", None)
        env.update(
            WINEPREFIX=str(prefix),
            DISPLAY=self.display,
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
            # Code page 1252 and a German locale (Wine derives both from LC_ALL).
            LC_ALL="de_DE.UTF-8",
        )
        return env

    def set_up(self):
        check_tools(self.tools)
        self.start_xvfb()
        # The project's prefix set-up: wineboot, the fonts (Debian's Wine reads them only
        # from the prefix), and Managed=N (windows draw their frames, keys arrive without a
        # window manager). It waits for its wineserver to end: the template is at rest.
        started = time.monotonic()
        self.log(f"preparing the prefix template {self.template}")
        try:
            done = subprocess.run(
                [ROOT / "scripts" / "wine-prefix.sh"], env=self.environment(self.template), timeout=180,
                stdin=subprocess.DEVNULL, stdout=self.log.sink, stderr=self.log.sink,
            )
        except subprocess.TimeoutExpired as error:
            raise HostError("scripts/wine-prefix.sh did not finish within 180 s") from error
        if done.returncode != 0:
            raise HostError(f"scripts/wine-prefix.sh failed with {done.returncode}")
        self.log(f"template ready in {time.monotonic() - started:.1f} s")

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.log(f"start: Xvfb -screen 0 {SCREEN}")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log.sink, stderr=self.log.sink,
        )
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 10
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                if not ready:
                    raise HostError("Xvfb did not report its display within 10 s")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise HostError("Xvfb ended before reporting its display")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.log(f"Xvfb display {self.display}")

    def new_machine(self, folder, programs):
        """A prefix of its own, copied from the template, with `programs` (name -> path) in
        C:\\FOLDER and its wineserver running."""
        prefix = WinePrefix(self, self.tmp / f"prefix-{len(self.machines) + 1}", folder)
        self.machines.append(prefix)
        try:
            prefix.set_up(programs)
        except BaseException:
            prefix.close()
            raise
        return prefix

    def tear_down(self):
        for machine in self.machines:
            machine.close()
        if self.xvfb is not None:
            if self.xvfb.poll() is None:
                self.xvfb.terminate()
            wait_or_kill(self.xvfb)
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.log("clean-up done")
        self.log.close()


class WinePrefix(Machine):
    """One prefix, its persistent wineserver, and everything started in it."""

    platform = "wine"

    def __init__(self, run, prefix, folder):
        super().__init__(run.log, prefix / "drive_c" / folder)
        self.run = run
        self.display = run.display
        self.prefix = prefix
        self.folder = folder
        self.env = run.environment(prefix)
        self.wineserver = None

    def command(self, exe, *args):
        return ["wine", self.install / exe, *args]

    def environment(self):
        return self.env

    @property
    def c_root(self):
        # Through the link that Wine itself follows: a case may point drive C: elsewhere.
        return self.prefix / "dosdevices" / "c:"

    def windows_path(self, name):
        return f"C:\\{self.folder}\\{name}"

    def set_system_dpi(self, dpi):
        # Wine has one scale for all monitors: the prefix's own, read when a program starts.
        code, _ = self.run_to_end(
            ["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
             "/d", str(dpi), "/f"],
            timeout=60,
        )
        if code != 0:
            raise HostError(f"setting the prefix's scale to {dpi} dpi failed with {code}")

    def set_manager_patience(self, ms):
        """How long Wine's manager waits for a service's answer to a request (10 s unless
        set): read by services.exe when it starts, so the prefix's processes start again."""
        code, _ = self.run_to_end(
            ["wine", "reg", "add", r"HKLM\System\CurrentControlSet\Control", "/v", "ServicesPipeTimeout",
             "/t", "REG_SZ", "/d", str(ms), "/f"],
            timeout=60,
        )
        if code != 0:
            raise HostError(f"setting the manager's patience to {ms} ms failed with {code}")
        self.end_children(keep=(self.wineserver,))
        self.finish(self.start(["wineserver", "-k"]), timeout=20)
        wait_or_kill(self.wineserver)
        self.forget(self.wineserver)
        self.start_server()

    def start_server(self):
        # One server for the prefix's whole life: warm launches instead of cold ones.
        self.wineserver = self.start(["wineserver", "-f", "-p"])
        # The first wine process spawns the system processes, which inherit its stdout:
        # never a pipe here, or a reader of that pipe waits forever.
        rc, _ = self.run_to_end(["wine", "cmd", "/c", "exit"], timeout=120)
        if rc != 0:
            raise HostError(f"warm-up wine process failed with {rc}")

    def set_up(self, programs):
        started = time.monotonic()
        copy_prefix(self.run.template, self.prefix)
        self.start_server()
        self.install.mkdir()
        for name, path in programs.items():
            shutil.copy(path, self.install / name)
        self.log(f"prefix {self.prefix} ready in {time.monotonic() - started:.1f} s")

    def close(self):
        """Ends every process of the prefix and removes it."""
        if self.closed:
            return
        self.closed = True
        self.end_children(keep=(self.wineserver,))
        if self.prefix.exists():
            try:
                subprocess.run(["wineserver", "-k"], env=self.env, timeout=20,
                               stdout=self.log.sink, stderr=self.log.sink)
            except (subprocess.TimeoutExpired, OSError) as error:
                self.log(f"wineserver -k: {error}")
        if self.wineserver is not None:
            wait_or_kill(self.wineserver)
        shutil.rmtree(self.prefix, ignore_errors=True)
