"""The lines of a run that the tool does not write: an error line for an input that never reaches
it (a folder that cannot be read, a task the cluster gave up on), in the tool's form
(docs/json-lines.md), and the summary that ends a run."""

from __future__ import annotations

import json
import re
from typing import Union

# The lone surrogates that Python's surrogateescape decodes each stray byte of a name to.
_STRAY_BYTE = re.compile("[\udc80-\udcff]")


def json_string(text: Union[str, bytes]) -> str:
    """`text` as a JSON string: well-formed UTF-8 as it is, only `"`, `\\` and control characters
    escaped, and each byte that belongs to no UTF-8 sequence as \\udcxx, so that a reader gets the
    very bytes of a file name back through surrogateescape."""
    if isinstance(text, str):
        # A name from the command line or a listing carries its stray bytes as those surrogates;
        # anything else outside UTF-8 (a lone surrogate of another range) cannot be a name.
        text = text.encode("utf-8", "surrogateescape")
    escaped = json.dumps(text.decode("utf-8", "surrogateescape"), ensure_ascii=False)
    return _STRAY_BYTE.sub(lambda m: f"\\u{ord(m.group()):04x}", escaped)


def json_line(file: Union[str, bytes], error: str) -> bytes:
    """The error line the tool writes for an input it could not read or check, its line feed
    included; every other line of a run is the tool's own."""
    out = '{"file":' + json_string(file) + ',"error":' + json_string(error) + "}\n"
    return out.encode("utf-8", "surrogateescape")


def summary_line(counts: dict[str, int], exit_status: int) -> bytes:
    """The last line of a run: how many inputs gave each verdict and how many an error line, and
    the exit status. It has no "file" member, which tells it from the lines of inputs."""
    fields = ",".join(f'"{k}":{v}' for k, v in counts.items())
    return f'{{"summary":{{{fields},"exit_status":{exit_status}}}}}\n'.encode()
