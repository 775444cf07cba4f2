"""What runs in a Dask worker: the keys of a run, held in the worker's memory only, and the task
that verifies a batch of files with them.

A file is read the way `orsena verify` reads it, so that the same file gives the same line: a
regular file whole, checked afterwards not to have changed while it was read; anything else (a
pipe, a device) up to 256 MiB.
"""

from __future__ import annotations

import os
import stat
import time
from typing import Optional

from distributed.diagnostics.plugin import WorkerPlugin

import orsena

from .keys import CircleKey, Keys
from .lines import json_line

# The tool's limits and the words it gives for them.
MAX_WAV_BYTES = 2**32 + 7  # the RIFF limit: a 32-bit size after an 8-byte header
MAX_STREAMED_BYTES = 256 << 20
FILE_CHANGED = "file changed as we read it"
# A byte string crosses the C interface with a signed 32-bit count.
MAX_LIBRARY_BYTES = 2**31 - 1

# The keys of each run in progress, by run id. Never a task's argument: Dask could write that to
# its logs on a failure, or spill it to disk.
_runs: dict[str, "_Verifier"] = {}

# What a file gives: the verdict's name, or else the error, and its line.
Outcome = tuple[Optional[str], Optional[str], bytes]


class KeysPlugin(WorkerPlugin):
    """Gives every worker of the cluster, including one that starts or restarts during the run, the
    keys of one run; removed when the run ends."""

    def __init__(self, run: str, keys: Keys) -> None:
        self.run = run
        self.keys = keys

    def setup(self, worker) -> None:
        _runs[self.run] = _Verifier(self.keys)

    def teardown(self, worker) -> None:
        _runs.pop(self.run, None)

    def __repr__(self) -> str:
        return f"KeysPlugin({self.run})"


class _Problem(Exception):
    """A file that gives an error line; the message is the tool's."""


def _same_state(a: os.stat_result, b: os.stat_result) -> bool:
    return (a.st_dev, a.st_ino, a.st_size, a.st_mtime_ns, a.st_ctime_ns) == (
        b.st_dev, b.st_ino, b.st_size, b.st_mtime_ns, b.st_ctime_ns)


def _read_regular(fd: int, st: os.stat_result) -> bytearray:
    if st.st_size > MAX_WAV_BYTES:
        raise _Problem(f"too large: {st.st_size} bytes, and a WAV file holds at most 4 GiB "
                       f"({MAX_WAV_BYTES} bytes, the RIFF limit)")
    if st.st_size > MAX_LIBRARY_BYTES:
        raise _Problem(f"too large for the library's C interface: {st.st_size} bytes, and a byte "
                       f"string there holds at most {MAX_LIBRARY_BYTES}; verify it with orsena")
    data = bytearray(st.st_size)
    view = memoryview(data)
    done = 0
    while done < len(data):
        n = os.preadv(fd, [view[done:]], done)
        if n == 0:  # shorter than when it was opened
            raise _Problem(FILE_CHANGED)
        done += n
    if not _same_state(st, os.fstat(fd)):
        raise _Problem(FILE_CHANGED)
    return data


def _read_stream(fd: int) -> bytearray:
    data = bytearray()
    while True:
        piece = os.read(fd, 1 << 16)
        if not piece:
            return data
        data += piece
        if len(data) > MAX_STREAMED_BYTES:
            raise _Problem("not a regular file, and longer than the 256 MiB read from a pipe or "
                           "device")


def read_recording(path: str) -> bytearray:
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as e:
        raise _Problem(e.strerror) from None
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise _Problem("is a directory")
        return _read_regular(fd, st) if stat.S_ISREG(st.st_mode) else _read_stream(fd)
    except OSError as e:
        raise _Problem(e.strerror) from None
    finally:
        os.close(fd)


class _Verifier:
    """Verification against several circle keys and pins through a Trust that holds one of each.

    A report depends on the keys only through which of them answer for the seal: in public mode
    whether the embedded key is pinned, in circle mode whether a key with the declared id made the
    tag. So one call under the right key gives the report the tool makes with all of them, and the
    report of a first call says which key is the right one. The key that answered last is tried
    first, as an archive's files mostly share their keys.
    """

    def __init__(self, keys: Keys) -> None:
        self.circles = keys.circle_keys
        self.pins = keys.pins
        known = keys.always_seals or keys.strict
        self.contact = orsena.Contact(keys.always_seals, keys.strict) if known else None
        # Plain attributes, each replaced whole, as the worker's threads share them.
        self.last_circle: Optional[CircleKey] = self.circles[0] if self.circles else None
        self.last_pin: Optional[bytes] = self.pins[0] if self.pins else None

    def _verify(self, wav, circle: Optional[CircleKey], pin: Optional[bytes]) -> orsena.Report:
        trust = orsena.Trust(circle_key=circle.key if circle else None,
                             circle_key_id=circle.key_id if circle else 0, pinned_public_key=pin)
        return orsena.verify_wav(wav, trust)

    def report(self, wav) -> orsena.Report:
        circle, pin = self.last_circle, self.last_pin
        r = self._verify(wav, circle, pin)
        if r.mode == "circle":
            answering = [c for c in self.circles if c.key_id == r.key_id]
            if circle in answering and r.reason != "bad_authenticator":
                return r
            # Another key with the declared id may have made the tag. Without one the audio is
            # never hashed, so these calls cost little.
            for c in answering:
                if c is circle:
                    continue
                again = self._verify(wav, c, pin)
                if again.reason != "bad_authenticator":
                    self.last_circle = c
                    return again
                r = again
            return r
        embedded = r.embedded_public_key
        if r.mode == "public" and embedded != pin and embedded in self.pins:
            self.last_pin = embedded
            return self._verify(wav, circle, embedded)
        return r

    def line(self, path: str, shown: str) -> Outcome:
        try:
            report = self.report(read_recording(path))
        except _Problem as e:
            return None, str(e), json_line(shown, error=str(e))
        except orsena.OrsenaError as e:
            return None, e.reason, json_line(shown, error=e.reason)
        except (orsena.InternalError, MemoryError) as e:
            why = str(e) or type(e).__name__
            return None, why, json_line(shown, error=why)
        verdict = orsena.decide(report.check, self.contact)
        return verdict.name, None, json_line(shown, report, verdict)


def verify_batch(run: str, cwd: str, names: list[str]) -> tuple[float, list[Outcome]]:
    """Verifies the files `names` (as the client named them, relative to its folder `cwd`), one
    at a time, so that a worker holds one file per thread however long the run; and how many
    seconds that took, by which the client sizes the next tasks."""
    verifier = _runs.get(run)
    if verifier is None:
        raise RuntimeError(f"this worker has no keys for run {run}")
    start = time.perf_counter()
    outcomes = [verifier.line(os.path.join(cwd, n), n) for n in names]
    return time.perf_counter() - start, outcomes
