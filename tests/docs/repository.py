"""The files of the repository: what git tracks in a checkout, else what lies in the tree.

An exported tree (a release's sources, a copy without .git) has no index to ask. There every
file under the root counts, the build folders and __pycache__ excepted, and the caller says
that it checked so.
"""
import subprocess
from pathlib import Path

# Left out where there is no git to ask: the build folders at the top (/build*/ in
# .gitignore), git's own and Python's caches anywhere.
UNTRACKED_FOLDERS = (".git", "__pycache__")


def tracked_files(root):
    """(relative paths of the repository's files as POSIX strings, True when git listed
    them). git answers only where root is the top of a checkout: inside another checkout
    (a copy under build-again/, say) root's own files are not that checkout's."""
    root = Path(root).resolve()
    try:
        top = subprocess.run(["git", "-C", str(root), "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True)
        if top.returncode == 0 and Path(top.stdout.strip()).resolve() == root:
            listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"],
                                    capture_output=True, check=True).stdout
            return {name.decode("utf-8") for name in listed.split(b"\0") if name}, True
    except FileNotFoundError:  # no git on this machine
        pass
    files = set()
    for path in root.rglob("*"):
        relative = path.relative_to(root)
        if (relative.parts[0].startswith("build") and len(relative.parts) > 1
                or any(part in UNTRACKED_FOLDERS for part in relative.parts)):
            continue
        if path.is_file():
            files.add(relative.as_posix())
    return files, False


def tracked_folders(files):
    """Every folder that holds one of the files, the root as ""."""
    folders = {""}
    for name in files:
        parts = name.split("/")[:-1]
        folders.update("/".join(parts[:end]) for end in range(1, len(parts) + 1))
    return folders
