"""Verification of many recordings on a Dask cluster, one independent task per batch of files.

`python3 -m orsena.batch verify ...` takes what `orsena verify` takes and writes, for every input,
the line `orsena verify --json` writes for it, then a summary line. From Python::

    from distributed import Client
    from orsena.batch import Keys, inputs, verify
    with Client("tcp://scheduler:8786") as client:
        tally = verify(client, inputs(["archive/"]), Keys(pins=(public_key,)), sys.stdout.buffer)

The workers read the files by the path the client gives, so they must see the same storage at
the same place, and must have this package and the library installed.
"""

from typing import TYPE_CHECKING, Any

from .inputs import Input, inputs
from .keys import CircleKey, Keys
from .lines import json_line
from .progress import Progress

if TYPE_CHECKING:
    from .run import Tally, verify

__all__ = ["CircleKey", "Input", "Keys", "Progress", "Tally", "inputs", "json_line", "verify"]

MISSING = ("orsena.batch needs Dask's distributed scheduler, which is not installed: "
           "pip install '.[batch]' from a clone of the project (pip install 'orsena[batch]' "
           "from a package index that serves it) installs it with the package; on Debian's "
           "python3: apt-get install python3-distributed")


def __getattr__(name: str) -> Any:
    # What needs Dask is imported when it is first used, so that without Dask the module can
    # still say what is missing.
    if name in ("Tally", "verify"):
        try:
            from . import run
        except ModuleNotFoundError as e:
            if e.name != "distributed" and not (e.name or "").startswith("distributed."):
                raise
            raise ModuleNotFoundError(MISSING, name=e.name) from None
        return getattr(run, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
