"""Which `orsena` tool a run uses, found without Dask, so that the command can say what is wrong
before anything else starts."""

from __future__ import annotations

import os
import shutil
import sysconfig

# The exit statuses of a run, the tool's: 0 every file verified, 1 an alert or a warning, 2 a file
# unsealed or under a key not trusted, 3 a usage or file error, or a run that failed.
VERIFIED, ALERT_OR_WARNING, UNSEALED, ERROR = 0, 1, 2, 3


class NoTool(RuntimeError):
    """No tool to run: one line that says where it was looked for."""


def _beside_package() -> str:
    """Where the install that put this package in place put the tool: the programs' folder of the
    same prefix or environment (P/bin beside P/lib/python3.X/site-packages, whatever the prefix),
    found from where the package lies, not from the interpreter that runs it."""
    package = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    up = os.path.relpath(sysconfig.get_path("scripts"), sysconfig.get_path("purelib"))
    return os.path.normpath(os.path.join(package, up, "orsena"))


def tool_path() -> str:
    """The tool installed with this package: the one ORSENA_TOOL names, else the one its install
    put beside it (in the same prefix or virtual environment), else the one among the programs of
    this interpreter's installation, else the first on PATH."""
    named = os.environ.get("ORSENA_TOOL")
    if named:
        if not os.access(named, os.X_OK):
            raise NoTool(f"ORSENA_TOOL names {named}, which is not a program that can be run")
        return named
    for beside in (_beside_package(), os.path.join(sysconfig.get_path("scripts"), "orsena")):
        if os.path.isfile(beside) and os.access(beside, os.X_OK):
            return beside
    found = shutil.which("orsena")
    if found is None:
        raise NoTool(f"cannot find the orsena tool, which this package installs, in "
                     f"{os.path.dirname(_beside_package())} or on PATH: reinstall the package, or "
                     f"name the tool in ORSENA_TOOL")
    return found
