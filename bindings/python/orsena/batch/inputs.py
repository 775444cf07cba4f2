"""The inputs of a run, produced one at a time so that a listing of millions of paths is never held
whole: files named, the `.wav` files under folders named (as `orsena verify` finds them), and the
paths of listings, one per line."""

from __future__ import annotations

import os
import stat
from typing import BinaryIO, Iterable, Iterator, NamedTuple, Optional


class Input(NamedTuple):
    name: str  # as the output shows it; a path relative to the client's folder, or absolute
    error: Optional[str] = None  # set when there is nothing to read: the error line's text


def _is_wav_name(name: str) -> bool:
    return name[-4:].lower() == ".wav"


_KINDS = (
    (stat.S_ISLNK, "a symbolic link"),
    (stat.S_ISDIR, "a directory"),
    (stat.S_ISFIFO, "a FIFO"),
    (stat.S_ISSOCK, "a socket"),
    (stat.S_ISCHR, "a character device"),
    (stat.S_ISBLK, "a block device"),
)


def _found(path: str) -> Optional[Input]:
    """A `.wav` name found in a folder: a regular file to read, or an error line that says why it is
    none, as the tool has it. Only regular files are read from a folder (a FIFO could block the run
    for good); a link to a folder is not followed, and gives nothing."""
    try:
        st = os.stat(path)
    except OSError as e:
        is_link = os.path.islink(path)
        return Input(path, f"a symbolic link that cannot be followed: {e.strerror}" if is_link
                     else e.strerror)
    if stat.S_ISDIR(st.st_mode):
        return None
    if not stat.S_ISREG(st.st_mode):
        kind = next((k for test, k in _KINDS if test(st.st_mode)), "not a regular file")
        return Input(path, f"is {kind}, not a regular file; in a folder only regular files are read")
    return Input(path)


def _folder(folder: str) -> Iterator[Input]:
    """The `.wav` files at any depth under `folder`, in byte order of their names within each
    folder, a subfolder's files where its name falls; symbolic links to folders are not followed,
    those to files are, and a `.wav` name that is no regular file is an error line of its own. A
    folder that cannot be read gives an error line of its own."""
    try:
        with os.scandir(folder) as it:
            entries = sorted(it, key=lambda e: os.fsencode(e.name))
    except OSError as e:
        yield Input(folder, e.strerror)
        return
    for entry in entries:
        try:
            if entry.is_dir() and not entry.is_symlink():
                yield from _folder(os.path.join(folder, entry.name))
                continue
        except OSError:
            pass  # of a kind that cannot be told: judged by its name below
        if _is_wav_name(entry.name):
            found = _found(os.path.join(folder, entry.name))
            if found is not None:
                yield found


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
