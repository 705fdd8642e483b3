"""A module that a check takes from Debian's package of it, for Debian's own python3.

Another python3 first on the PATH (pyenv's, a virtual environment's) may lack it. The check
then ends with one line that names the package and the interpreter that has it, and exit
status 1, not with a traceback.
"""
import importlib
import inspect
import sys
from pathlib import Path

DEBIAN_PYTHON = "/usr/bin/python3"
ROOT = Path(__file__).resolve().parents[2]


def debian_module(module, package):
    """The module imported, or the process ended with one line naming `package`."""
    try:
        return importlib.import_module(module)
    except ModuleNotFoundError as missing:
        if missing.name != module:
            raise
        caller = Path(inspect.stack()[1].filename).resolve()
        check = caller.relative_to(ROOT) if caller.is_relative_to(ROOT) else caller
        sys.exit(f"{check} needs Debian's {package} (module {module}), which {sys.executable} "
                 f"lacks: run it with {DEBIAN_PYTHON}, {package} installed "
                 "(scripts/install-deps.sh)")
