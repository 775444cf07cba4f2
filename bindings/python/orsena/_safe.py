"""The layer people use: sealing and verifying with the defaults, the keys and the refusals of
the ``orsena`` tool, above the generated functions, which stay as the library describes them."""

from __future__ import annotations

import errno
import fcntl
import functools
import os
import signal
import stat
import time
from dataclasses import dataclass
from typing import Any, Callable, Iterable, List, Optional, Sequence, Tuple, TypeVar, Union, cast

from . import _binding
from . import _runtime as _rt
from ._binding import Contact, Report, SealMode, Verdict, circle_key_id, decide, seal_wav, verify_wav

BytesLike = Union[bytes, bytearray, memoryview]
#: A circle key, expected under its recommended id, or a key and the id its circle agreed on.
CircleKeyArg = Union[BytesLike, Tuple[BytesLike, int]]
Path = Union[str, "os.PathLike[str]"]


_F = TypeVar("_F", bound=Callable[..., Any])


def _secrets_kept(fn: _F) -> _F:
    """An exception leaves `fn` without the frames that held its keys, so that a traceback that
    shows locals (pytest -l, error reporters) prints none of them."""

    @functools.wraps(fn)
    def keeping(*args: Any, **kwargs: Any) -> Any:
        try:
            return fn(*args, **kwargs)
        except BaseException as e:
            args = kwargs = None  # type: ignore[assignment]  # noqa: F841
            raise _rt.scrubbed(e) from None

    return cast(_F, keeping)


class Trust(_binding.Trust):
    """The keys :func:`verify_wav` trusts: at most one circle key and one pinned public key.

    Build it with :meth:`for_circle` or :meth:`for_speaker`, which fill in the id a circle key
    answers to as the tool does; a bare ``Trust(circle_key=k)`` expects id 0, which no key made by
    ``orsena keygen`` carries unless its circle chose it.
    """

    @classmethod
    @_secrets_kept
    def for_circle(cls, key: BytesLike, key_id: Optional[int] = None) -> Trust:
        """Trusts circle seals made with the 32-byte `key`, under `key_id` or, by default, the
        key's recommended id (:func:`circle_key_id`), the one ``orsena seal`` writes."""
        return cls(circle_key=bytes(key), circle_key_id=circle_key_id(key) if key_id is None else key_id)

    @classmethod
    def for_speaker(cls, public_key: BytesLike) -> Trust:
        """Trusts public seals by the speaker whose 32-byte Ed25519 public key is `public_key`."""
        return cls(pinned_public_key=bytes(public_key))


class AlreadySealed(Exception):
    """The recording already carries a seal, which sealing again would replace (perhaps another
    speaker's): pass ``replace_seal=True`` to replace it. `mode` and `key_id` are those the seal
    declares, or None when the seal chunk cannot be read."""

    def __init__(self, mode: Optional[str], key_id: Optional[int], reason: str) -> None:
        if mode is not None and key_id is not None:
            text = f"already sealed, {mode} mode, key id 0x{key_id:08x} ({key_id})"
        elif reason == "unsupported_version":
            text = "already carries a seal of an unsupported version"
        else:
            text = "already carries a seal chunk that is malformed"
        super().__init__(text + "; replace_seal=True replaces it")
        self.mode, self.key_id = mode, key_id


@dataclass(frozen=True)
class ModifiedRange:
    """A run of consecutive chunks that changed after sealing, and the time it covers, in
    seconds rounded to the millisecond (None when the file declares no sample rate)."""

    first_chunk: int
    last_chunk: int
    start_seconds: Optional[float]
    end_seconds: Optional[float]


@dataclass(frozen=True)
class Verification:
    """What :func:`verify` found: the library's report, the verdict to show, and the stretches
    of the recording that changed."""

    report: Report
    verdict: Verdict
    modified_ranges: List[ModifiedRange]


def _milliseconds(frames: int, sample_rate: int) -> Optional[int]:
    # Rounded to the nearest, halves up, in integers, as the tool computes them.
    return None if sample_rate == 0 else (frames * 2000 + sample_rate) // (2 * sample_rate)


def _seconds(ms: Optional[int]) -> Optional[float]:
    return None if ms is None else ms / 1000


def modified_ranges(report: Report) -> List[ModifiedRange]:
    """The runs of consecutive modified chunks of `report`, with the times they cover."""
    out: List[ModifiedRange] = []
    m, frames = report.modified_chunks, report.chunk_frames
    if frames is None:
        return out
    i = 0
    while i < len(m):
        j = i
        while j + 1 < len(m) and m[j + 1] == m[j] + 1:
            j += 1
        start = m[i] * frames
        end = min((m[j] + 1) * frames, report.n_frames)
        out.append(ModifiedRange(m[i], m[j], _seconds(_milliseconds(start, report.sample_rate)),
                                 _seconds(_milliseconds(end, report.sample_rate))))
        i = j + 1
    return out


# ---- verification under several keys ----

_Recording = Union[BytesLike, _rt.FileContents]


def _circles(keys: Iterable[CircleKeyArg]) -> List[Tuple[bytes, int]]:
    out = []
    for k in keys:
        if isinstance(k, tuple):
            key, key_id = k
            out.append((bytes(_rt.byte_view(key, "circle_keys")), key_id))
        else:
            out.append((bytes(_rt.byte_view(k, "circle_keys")), circle_key_id(k)))
    return out


def _report(wav: _Recording, circles: Sequence[Tuple[bytes, int]], pins: Sequence[bytes]) -> Report:
    """The report under all of `circles` and `pins` through calls that each trust one of each.

    A report depends on the keys only through which of them answers for the seal: in public
    mode whether the embedded key is pinned, in circle mode whether a key with the declared id
    made the tag. So a first call says which key that is, and a call under it gives the report
    that all of them give. Without a key of the declared id the audio is never hashed, so the
    extra calls cost little."""

    def under(circle: Optional[Tuple[bytes, int]], pin: Optional[bytes]) -> Report:
        trust = _binding.Trust(circle_key=circle[0] if circle else None,
                               circle_key_id=circle[1] if circle else 0, pinned_public_key=pin)
        return verify_wav(wav, trust)  # type: ignore[arg-type]  # FileContents reads in the call

    first_circle = circles[0] if circles else None
    first_pin = pins[0] if pins else None
    r = under(first_circle, first_pin)
    if r.mode == "circle":
        answering = [c for c in circles if c[1] == r.key_id]
        if first_circle in answering and r.reason != "bad_authenticator":
            return r
        for c in answering:
            if c is first_circle:
                continue
            again = under(c, first_pin)
            if again.reason != "bad_authenticator":
                return again
            r = again
        return r
    embedded = r.embedded_public_key
    if r.mode == "public" and embedded != first_pin and embedded in pins:
        return under(first_circle, embedded)
    return r


def _verification(wav: _Recording, circle_keys: Iterable[CircleKeyArg],
                  pinned_public_keys: Iterable[BytesLike], contact: Optional[Contact]) -> Verification:
    circles = _circles(circle_keys)
    pins = [bytes(_rt.byte_view(p, "pinned_public_keys")) for p in pinned_public_keys]
    report = _report(wav, circles, pins)
    return Verification(report, decide(report.check, contact), modified_ranges(report))


@_secrets_kept
def verify(wav: BytesLike, *, circle_keys: Iterable[CircleKeyArg] = (),
           pinned_public_keys: Iterable[BytesLike] = (),
           contact: Optional[Contact] = None) -> Verification:
    """Verifies the WAV file `wav` (its bytes) as ``orsena verify`` does with the same keys.

    `circle_keys` are the circles you belong to: each a 32-byte key, expected under its
    recommended id, or a ``(key, key_id)`` pair for a circle that agreed on another id (the
    tool's ``--key-id``). `pinned_public_keys` are the speakers you trust (32-byte Ed25519 public
    keys, the tool's ``--pin``). `contact` says what you know of the claimed speaker, as the
    tool's ``--always-seals`` and ``--strict``; None for someone who is not a contact.

    Raises :class:`OrsenaError` when `wav` is not a WAV file the library can read.
    """
    return _verification(wav, circle_keys, pinned_public_keys, contact)


# A lease broken by a writer signals its holder, SIGIO by default, which would end the process:
# the signal is made SIGURG (ignored by default) for the moment until the holder is cleared.
_F_SETSIG = getattr(fcntl, "F_SETSIG", 10)  # 10 on Linux


class _Regular:
    """A regular file open for reading, with a read lease where the system grants one: the kernel
    grants it only while no one has the file open for writing (a writable shared mapping
    included), and breaks it when anyone opens the file for writing or truncates it. That is how
    a change through a shared mapping, which keeps the size and the time stamps that
    FileContents compares, is seen. No lease is had on a file of another user or on a file
    system without leases; there only those checks remain. A program that opens the file for
    writing meanwhile waits until the lease is let go (at most the system's lease-break-time)."""

    def __init__(self, path: Path) -> None:
        self.path = path
        # Opened without blocking, so that a FIFO (whose open waits for a writer) or a device is
        # refused, not waited on; a regular file is then read as usual.
        self.fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
        self.leased = False
        try:
            mode = os.fstat(self.fd).st_mode
            if not stat.S_ISREG(mode):
                raise IsADirectoryError(21, "Is a directory", os.fspath(path)) if \
                    stat.S_ISDIR(mode) else OSError(f"{os.fspath(path)}: not a regular file")
            os.set_blocking(self.fd, True)
            if not hasattr(fcntl, "F_SETLEASE"):  # Linux's
                return
            try:
                fcntl.fcntl(self.fd, _F_SETSIG, signal.SIGURG)
                fcntl.fcntl(self.fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
                self.leased = True
                fcntl.fcntl(self.fd, fcntl.F_SETOWN, 0)
            except OSError as e:
                if e.errno == errno.EAGAIN:
                    raise _rt.FileChanged(f"{os.fspath(path)}: another program has it open for "
                                          "writing, so it may change as it is read") from None
        except BaseException:
            self.close()
            raise

    def check(self) -> None:
        """Raises FileChanged when someone opened the file for writing since it was opened."""
        if self.leased and fcntl.fcntl(self.fd, fcntl.F_GETLEASE) != fcntl.F_RDLCK:
            raise _rt.FileChanged(f"{os.fspath(self.path)}: opened for writing while it was read")

    def close(self) -> None:
        if self.leased:
            fcntl.fcntl(self.fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        os.close(self.fd)


@_secrets_kept
def verify_file(path: Path, *, circle_keys: Iterable[CircleKeyArg] = (),
                pinned_public_keys: Iterable[BytesLike] = (),
                contact: Optional[Contact] = None) -> Verification:
    """:func:`verify` of the regular file at `path`, read straight into the library's buffer
    without holding the GIL, so other threads run meanwhile and no copy of the file is made in
    Python. ``orsena.FileChanged`` (an OSError) is raised for a file whose size, identity or time
    stamps change while it is read, and, where the system grants a read lease (a file of one's
    own, on a local file system), for one that another program has open for writing or opens
    for writing meanwhile. Without a lease, a change made through a shared memory mapping, which
    keeps the size and the time stamps, is not seen."""
    f = _Regular(path)
    try:
        verification = _verification(_rt.FileContents(f.fd), circle_keys, pinned_public_keys,
                                     contact)
        f.check()
        return verification
    finally:
        f.close()


# ---- sealing ----


def _seal_plan(wav: _Recording, seed: Optional[BytesLike], circle_key: Optional[BytesLike],
               key_id: Optional[int], created_unix: Optional[int], chunk_frames: Optional[int],
               replace_seal: bool) -> Tuple[SealMode, BytesLike, int, int, int]:
    if (seed is None) == (circle_key is None):
        raise TypeError("seal takes seed= (a public seal by one speaker) or circle_key= (a seal "
                        "for a circle), exactly one of them")
    if seed is not None and key_id is not None:
        raise TypeError("key_id goes with circle_key only; a public seal declares the key id of "
                        "its public key")
    # What is in the file now: its sample rate, and whether it is sealed already.
    found = verify_wav(wav, _binding.Trust())  # type: ignore[arg-type]
    if found.reason != "no_manifest" and not replace_seal:
        raise AlreadySealed(found.mode, found.key_id, found.reason)
    if circle_key is not None:
        mode, key = SealMode.CIRCLE, circle_key
        chosen_id = circle_key_id(circle_key) if key_id is None else key_id
    else:
        assert seed is not None
        mode, key, chosen_id = SealMode.PUBLIC, seed, 0  # the library writes the public key's id
    created = int(time.time()) if created_unix is None else created_unix
    frames = found.sample_rate if chunk_frames is None else chunk_frames
    return mode, key, chosen_id, created, frames


@_secrets_kept
def seal(wav: BytesLike, *, seed: Optional[BytesLike] = None,
         circle_key: Optional[BytesLike] = None, key_id: Optional[int] = None,
         created_unix: Optional[int] = None, counter: int = 0, chunk_frames: Optional[int] = None,
         replace_seal: bool = False) -> bytes:
    """The sealed bytes of the WAV file `wav`, as ``orsena seal`` makes them.

    Give exactly one key: `seed`, the speaker's 32-byte Ed25519 seed, for a public seal that
    anyone who pinned the speaker's public key can check; or `circle_key`, a 32-byte secret
    shared by a circle, declared under `key_id` (by default the key's recommended id, which is
    what ``orsena verify`` expects). `created_unix` defaults to now, `counter` to 0 and
    `chunk_frames` (the unit in which changes are located) to one second of frames.

    Raises :class:`AlreadySealed` for a recording that carries a seal, unless `replace_seal`,
    and :class:`OrsenaError` for a file the library refuses.
    """
    mode, key, chosen_id, created, frames = _seal_plan(
        wav, seed, circle_key, key_id, created_unix, chunk_frames, replace_seal)
    return seal_wav(wav, mode, key, chosen_id, created, counter, frames)


# Temporary files of seal_file that have a name: ".orsena-PID-RANDOM.tmp" beside the output. A
# file of that form whose process is gone was left by a kill, and the next seal_file into the
# folder removes it.
_TEMP_PREFIX = ".orsena-"
_TEMP_SUFFIX = ".tmp"


def _temp_name(folder: str) -> str:
    return os.path.join(folder, f"{_TEMP_PREFIX}{os.getpid()}-{os.urandom(6).hex()}{_TEMP_SUFFIX}")


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True  # another user's
    return True


def _clean_left_behind(folder: str) -> None:
    """Removes the named temporary files of seal_file runs in `folder` that were killed."""
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        if not (name.startswith(_TEMP_PREFIX) and name.endswith(_TEMP_SUFFIX)):
            continue
        pid, _, rest = name[len(_TEMP_PREFIX):-len(_TEMP_SUFFIX)].partition("-")
        if not (pid.isdigit() and len(rest) == 12) or int(pid) == os.getpid() or _alive(int(pid)):
            continue
        try:
            os.unlink(os.path.join(folder, name))
        except OSError:
            pass


def _replaceable_bits(target: str, overwrite: bool, shown: Path) -> Optional[int]:
    """The permission bits of the regular file at `target`, None when there is none. What is not a
    regular file is never replaced (renaming over a link or a device would replace the link or the
    device node, not write through it); an existing file only with `overwrite`."""
    try:
        st = os.lstat(target)
    except FileNotFoundError:
        return None
    if not stat.S_ISREG(st.st_mode):
        raise OSError(f"{os.fspath(shown)}: not a regular file, and is not replaced")
    if not overwrite:
        raise FileExistsError(17, "File exists", os.fspath(shown))
    return stat.S_IMODE(st.st_mode) & 0o777


class _Output:
    """The sealed file being written: an unnamed file in the output's folder (O_TMPFILE) where the
    system has them, so that a kill at any moment leaves nothing, else a named one of the form
    _clean_left_behind knows. Its permission bits are the recording's under the umask, never
    looser than those of a file it replaces."""

    def __init__(self, target: str, bits: int) -> None:
        self.target, self.folder = target, os.path.dirname(target)
        self.temp: Optional[str] = None
        self.fd = -1
        _clean_left_behind(self.folder)
        tmpfile = getattr(os, "O_TMPFILE", 0)
        if tmpfile:
            try:
                self.fd = os.open(self.folder, tmpfile | os.O_WRONLY | os.O_CLOEXEC, bits)
                os.stat(self._proc())  # linked later through /proc
            except OSError as e:
                if self.fd >= 0:
                    os.close(self.fd)
                    self.fd = -1
                if e.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL, errno.ENOENT):
                    raise
        if self.fd < 0:
            self.temp = _temp_name(self.folder)
            self.fd = os.open(self.temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, bits)

    def _proc(self) -> str:
        return f"/proc/self/fd/{self.fd}"

    def _link(self, name: str) -> None:
        # linkat() with AT_SYMLINK_FOLLOW, which names the file /proc's entry stands for: os.link
        # makes that call only when given a folder's descriptor (else it calls link(), which
        # would link the entry itself, across file systems).
        folder = os.open(self.folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            os.link(self._proc(), os.path.basename(name), dst_dir_fd=folder, follow_symlinks=True)
        finally:
            os.close(folder)

    def commit(self, overwrite: bool, shown: Path) -> None:
        # The bits as the umask left them at creation, and no looser than the file replaced.
        existing = _replaceable_bits(self.target, overwrite, shown)
        bits = stat.S_IMODE(os.fstat(self.fd).st_mode) & 0o777
        os.fchmod(self.fd, bits if existing is None else bits & existing)
        os.fsync(self.fd)
        if self.temp is None:
            try:
                # Named in one step, which also refuses a file that appeared meanwhile.
                self._link(self.target)
                return
            except FileExistsError:
                if not overwrite:
                    raise FileExistsError(17, "File exists", os.fspath(shown)) from None
            # link() cannot replace a file: named beside it for the moment of a rename.
            self.temp = _temp_name(self.folder)
            self._link(self.temp)
        if overwrite:
            _replaceable_bits(self.target, overwrite, shown)  # checked again just before
            os.replace(self.temp, self.target)
        else:
            os.link(self.temp, self.target)  # fails, leaving `out` as it was, if it appeared
            os.unlink(self.temp)
        self.temp = None

    def close(self) -> None:
        os.close(self.fd)
        if self.temp is not None:
            try:
                os.unlink(self.temp)
            except FileNotFoundError:
                pass


@_secrets_kept
def seal_file(path: Path, out: Path, *, seed: Optional[BytesLike] = None,
              circle_key: Optional[BytesLike] = None, key_id: Optional[int] = None,
              created_unix: Optional[int] = None, counter: int = 0,
              chunk_frames: Optional[int] = None, replace_seal: bool = False,
              overwrite: bool = False) -> None:
    """:func:`seal` from the file at `path` into a new file `out`, as ``orsena seal`` writes one:
    `out` takes the recording's permission bits under the umask, and a file it replaces
    (only with `overwrite`; an existing `out` raises FileExistsError otherwise, and what is not a
    regular file is never replaced) keeps its own bits where they are stricter. The recording is
    read into the library's buffer and the sealed file written from the library's, without
    holding the GIL and with no copy of either in Python. `out` appears whole or not at all: it is
    written as a file with no name (O_TMPFILE) that is named once it is complete, so that even a
    kill leaves nothing behind; where the system has no such files, a named temporary file
    ``.orsena-PID-RANDOM.tmp`` beside `out`, which the next seal_file into that folder removes
    once its process is gone. The recording raises ``orsena.FileChanged`` as for
    :func:`verify_file`."""
    f = _Regular(path)
    try:
        wav = _rt.FileContents(f.fd)
        mode, key, chosen_id, created, frames = _seal_plan(
            wav, seed, circle_key, key_id, created_unix, chunk_frames, replace_seal)
        target = os.path.abspath(os.fspath(out))
        _replaceable_bits(target, overwrite, out)
        output = _Output(target, stat.S_IMODE(wav.state.st_mode) & 0o777)
        try:
            _binding._lib.call(
                "seal_wav",
                (
                    _rt.byte_string_arg(wav, "path"),
                    _rt.enum_arg(mode, SealMode, "mode"),
                    _rt.byte_string_arg(key, "key"),
                    _rt.integer(chosen_id, 0, 2**32 - 1, "key_id"),
                    _rt.integer(created, 0, 2**64 - 1, "created_unix"),
                    _rt.integer(counter, 0, 2**32 - 1, "counter"),
                    _rt.integer(frames, 0, 2**32 - 1, "chunk_frames"),
                ),
                _rt.WriteInto(output.fd),
                _binding._get_OrsenaError,
            )
            f.check()
            output.commit(overwrite, out)
        finally:
            output.close()
    finally:
        f.close()
