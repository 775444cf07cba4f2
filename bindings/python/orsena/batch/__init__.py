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

from .inputs import Input, inputs
from .keys import CircleKey, Keys
from .lines import json_line
from .run import Tally, verify

__all__ = ["CircleKey", "Input", "Keys", "Tally", "inputs", "json_line", "verify"]
