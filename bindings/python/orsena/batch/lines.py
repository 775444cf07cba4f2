"""The lines of a run that no verification writes: an error line for an input that never reaches
one (a folder that cannot be read, a task the cluster gave up on), in the tool's form
(docs/json-lines.md), and the summary that ends a run."""

from __future__ import annotations

import os
from typing import Union

from .. import _ext


def json_line(file: Union[str, bytes], error: str) -> bytes:
    """The error line the tool writes for an input it could not read or check, its line feed
    included, from the library (the one serialisation of the tool's lines): a name from the command
    line or a listing carries its stray bytes as surrogateescape's lone surrogates."""
    name = os.fsencode(file) if isinstance(file, str) else file
    # The causes are the system's and the library's words, text; a stray byte in one (never
    # expected) is shown as U+FFFD rather than failing the line.
    error = error.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return (_ext.json_error_line(name, error) + "\n").encode("utf-8")


def summary_line(counts: dict[str, int], exit_status: int) -> bytes:
    """The last line of a run: how many inputs gave each verdict and how many an error line, and
    the exit status. It has no "file" member, which tells it from the lines of inputs."""
    fields = ",".join(f'"{k}":{v}' for k, v in counts.items())
    return f'{{"summary":{{{fields},"exit_status":{exit_status}}}}}\n'.encode()
