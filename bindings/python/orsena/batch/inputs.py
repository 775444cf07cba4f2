"""The inputs of a run, produced one at a time so that a listing of millions of paths is never held
whole: files named, the `.wav` files under folders named (as `orsena verify` finds them), and the
paths of listings, one per line."""

from __future__ import annotations

import os
from typing import BinaryIO, Iterable, Iterator, NamedTuple, Optional


class Input(NamedTuple):
    name: str  # as the output shows it; a path relative to the client's folder, or absolute
    error: Optional[str] = None  # set when there is nothing to read: the error line's text


def _is_wav_name(name: str) -> bool:
    return name[-4:].lower() == ".wav"


def _folder(folder: str) -> Iterator[Input]:
    """The `.wav` files at any depth under `folder`, in byte order of their names within each
    folder, a subfolder's files where its name falls; symbolic links to folders are not followed,
    those to files are. A folder that cannot be read gives an error line of its own."""
    try:
        with os.scandir(folder) as it:
            entries = sorted(it, key=lambda e: os.fsencode(e.name))
    except OSError as e:
        yield Input(folder, e.strerror)
        return
    for e in entries:
        try:
            if e.is_dir() and not e.is_symlink():
                yield from _folder(os.path.join(folder, e.name))
            elif _is_wav_name(e.name) and e.is_file():
                yield Input(os.path.join(folder, e.name))
        except OSError:
            continue  # gone, or of a kind that cannot be told: not a recording found here


def expand(name: str) -> Iterator[Input]:
    """One name of the command line or a listing: a folder stands for its recordings, anything else
    for itself (opening it tells what it is)."""
    if not os.path.isdir(name):
        yield Input(name)
        return
    found = False
    for i in _folder(name):
        found = True
        yield i
    if not found:
        yield Input(name, "a folder that holds no .wav file")


def listed(listing: BinaryIO) -> Iterator[str]:
    """The paths of a listing, one per line (a line feed ends each, a last one may lack it; empty
    lines are skipped). A path is bytes on Linux, and stays so through surrogateescape."""
    for line in listing:
        path = line[:-1] if line.endswith(b"\n") else line
        if path:
            yield os.fsdecode(path)


def inputs(names: Iterable[str]) -> Iterator[Input]:
    for name in names:
        yield from expand(name)
