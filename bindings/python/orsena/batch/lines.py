"""The JSON Lines of a run: one line per input, byte for byte what `orsena verify --json` writes for
the same file and keys (docs/json-lines.md), and the summary that ends a run."""

from __future__ import annotations

import json
import re
from typing import Optional, Union

from .. import Report, Verdict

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


def _seconds(frames: int, sample_rate: int) -> str:
    if sample_rate == 0:
        return "null"
    # Milliseconds rounded to the nearest, halves up, in integers as the tool computes them.
    ms = (frames * 2000 + sample_rate) // (2 * sample_rate)
    return f"{ms // 1000}.{ms % 1000:03d}"


def _ranges(r: Report) -> list[str]:
    out: list[str] = []
    m = r.modified_chunks
    if r.chunk_frames is None:
        return out
    i = 0
    while i < len(m):
        j = i
        while j + 1 < len(m) and m[j + 1] == m[j] + 1:
            j += 1
        start = m[i] * r.chunk_frames
        end = min((m[j] + 1) * r.chunk_frames, r.n_frames)
        out.append(f'{{"first_chunk":{m[i]},"last_chunk":{m[j]},'
                   f'"start_seconds":{_seconds(start, r.sample_rate)},'
                   f'"end_seconds":{_seconds(end, r.sample_rate)}}}')
        i = j + 1
    return out


def _number(v: Optional[int]) -> str:
    return "null" if v is None else str(v)


def _flag(v: bool) -> str:
    return "true" if v else "false"


def _name(member) -> str:
    """A member as the tool names it: VERIFIED -> Verified, UNKNOWN_KEY -> UnknownKey."""
    return "".join(word.capitalize() for word in member.name.split("_"))


def json_line(file: Union[str, bytes], report: Optional[Report] = None,
              verdict: Optional[Verdict] = None, error: Optional[str] = None) -> bytes:
    """The line for one input, its line feed included: the report and the verdict, or, when the
    file could not be read or checked, the error."""
    out = '{"file":' + json_string(file)
    if report is None:
        return (out + ',"error":' + json_string(error or "") + "}\n").encode("utf-8",
                                                                           "surrogateescape")
    r = report
    out += (f',"verdict":"{_name(verdict)}","check":"{_name(r.check)}","reason":"{r.reason}"'
            f',"mode":{"null" if r.mode is None else chr(34) + r.mode + chr(34)}'
            f',"key_id":{_number(r.key_id)},"created_unix":{_number(r.created_unix)}'
            f',"counter":{_number(r.counter)},"sample_rate":{r.sample_rate}'
            f',"channels":{r.channels},"n_frames":{r.n_frames}'
            f',"chunk_frames":{_number(r.chunk_frames)},"n_chunks":{_number(r.n_chunks)}'
            f',"authenticated":{_flag(r.authenticated)}'
            f',"authenticator_valid":{_flag(r.authenticator_valid)}'
            f',"content_matches":{_flag(r.content_matches)}'
            f',"modified_chunks":[{",".join(map(str, r.modified_chunks))}]'
            f',"modified_ranges":[{",".join(_ranges(r))}]'
            ',"embedded_public_key":'
            + ("null" if r.embedded_public_key is None else f'"{r.embedded_public_key.hex()}"')
            # Keys given as arguments belong to no contact.
            + ',"contact":null}\n')
    return out.encode("utf-8", "surrogateescape")


def summary_line(counts: dict[str, int], exit_status: int) -> bytes:
    """The last line of a run: how many inputs gave each verdict and how many an error line, and
    the exit status. It has no "file" member, which tells it from the lines of inputs."""
    fields = ",".join(f'"{k}":{v}' for k, v in counts.items())
    return f'{{"summary":{{{fields},"exit_status":{exit_status}}}}}\n'.encode()
