"""The layer people use: sealing and verifying with the defaults, the keys and the refusals of
the ``orsena`` tool, above the generated functions, which stay as the library describes them."""

from __future__ import annotations

import contextlib
import dataclasses
import errno
import fcntl
import functools
import os
import signal
import stat
import time
from dataclasses import dataclass
from typing import Any, Callable, Iterable, Iterator, List, Optional, Tuple, TypeVar, Union, cast

from . import _binding, _ext
from . import _runtime as _rt
from ._binding import Contact, Report, SealCheck, SealMode, Verdict, circle_key_id, seal_wav, verify_wav
from ._ext import ContactKey, ContactLine, KeyFile, KeyKind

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


class AlreadySealed(_rt.Error):
    """The recording already carries a seal, which sealing again would replace (perhaps another
    speaker's): pass ``replace_seal=True`` to replace it. `mode` and `key_id` are those the seal
    declares, or None when the seal chunk cannot be read; the words are the library's, as the
    tool shows them."""

    def __init__(self, mode: Optional[str], key_id: Optional[int], text: str) -> None:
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
class Excerpt:
    """That the file verified is an excerpt (``orsena cut``), checked against the seal of the
    recording it was cut from, and where it lies in that recording: chunks `first_chunk` to
    `first_chunk + n_chunks - 1` of `of_chunks`, from `start_seconds` to `end_seconds` of
    `of_seconds` (None without a sample rate), and `modified_ranges`, the verification's modified
    ranges in the original's chunks and times. Its place is None, and so are the numbers, when
    its proof does not say where it lies (the verification then says why)."""

    first_chunk: Optional[int]
    n_chunks: Optional[int]
    of_chunks: Optional[int]
    start_seconds: Optional[float]
    end_seconds: Optional[float]
    of_seconds: Optional[float]
    modified_ranges: List[ModifiedRange]


@dataclass(frozen=True)
class Verification:
    """What :func:`verify` found: the library's report, the verdict to show, the stretches of
    the recording that changed, and whom it comes from: `contact`, the contact it is judged as
    coming from (whose key made the seal, else the one `claimed`); `sealed_by`, the contacts
    whose keys could have made the seal; `refuted_claim`, the claimed contact when a trusted key
    of someone else made it; `excerpt`, for an excerpt of a sealed recording, where it lies in
    it (:class:`Excerpt`)."""

    report: Report
    verdict: Verdict
    modified_ranges: List[ModifiedRange]
    contact: Optional[str] = None
    sealed_by: Tuple[str, ...] = ()
    refuted_claim: Optional[str] = None
    excerpt: Optional[Excerpt] = None


def _seconds(ms: Optional[int]) -> Optional[float]:
    return None if ms is None else ms / 1000


# ---- verification under several keys and contacts, in the library ----

_Recording = Union[BytesLike, _rt.FileContents]


@contextlib.contextmanager
def _as_package_error() -> Iterator[None]:
    """orsena_ext's errors raised as the package's OrsenaError, with the same variant and
    reason, so that one `except orsena.OrsenaError` catches both interfaces'."""
    try:
        yield
    except _ext.OrsenaError as e:
        # Each variant has the one field `reason`, which the base type does not declare.
        variant = getattr(_binding.OrsenaError, type(e).__name__.rsplit("_", 1)[-1])
        raise variant(reason=cast(str, getattr(e, "reason"))) from None


def _circles(keys: Iterable[CircleKeyArg]) -> List[_ext.CircleKey]:
    if isinstance(keys, (bytes, bytearray, memoryview)):
        raise TypeError("circle_keys takes several keys: a list of 32-byte keys or (key, key_id) "
                        "pairs, not one key")
    out = []
    for k in keys:
        if isinstance(k, tuple):
            key, key_id = k
            out.append(_ext.CircleKey(key=bytes(_rt.byte_view(key, "circle_keys")), key_id=key_id))
        else:
            out.append(_ext.CircleKey(key=bytes(_rt.byte_view(k, "circle_keys")),
                                      key_id=circle_key_id(k)))
    return out


def _pins(keys: Iterable[BytesLike]) -> List[bytes]:
    if isinstance(keys, (bytes, bytearray, memoryview)):
        raise TypeError("pinned_public_keys takes several keys: a list of 32-byte public keys, "
                        "not one key")
    return [bytes(_rt.byte_view(p, "pinned_public_keys")) for p in keys]


def _keys(circle_keys: Iterable[CircleKeyArg], pinned_public_keys: Iterable[BytesLike],
          contact: Optional[Contact], contacts: Iterable[_ext.ContactKey],
          claimed: Optional[str]) -> _ext.Keys:
    return _ext.Keys(circle_keys=_circles(circle_keys), pinned_public_keys=_pins(pinned_public_keys),
                     contacts=list(contacts),
                     always_seals=contact is not None and contact.always_seals,
                     strict=contact is not None and contact.strict, claimed=claimed)


# The first bytes of a file read to find its chunks, and the audio digested at a time: large
# enough that a call's cost is nothing beside the hashing (and that the multi-lane kernel has 16
# one-second chunks of 48 kHz stereo at once), small enough to stay in the caches between its
# read and its hashing: 3 MiB verified 100 MiB recordings 10% faster than 8 MiB, on one thread
# and on four (bindings/bench/python_threads.py).
_HEAD = 64 << 10
_AUDIO_PIECE = 3 << 20
# The library's buffers of the pieces of finished calls, for the next calls to read into (one
# each, taken and given back whole, which list.pop and append do atomically): the library maps a
# large buffer afresh, and four threads verifying file after file spent a twelfth of their time
# faulting the pages of a new one in for each file. A few are kept, a piece each.
_SPARE_BUFFERS = 4
_spare_buffers: List[Any] = []


def _pread(fd: int, n: int, offset: int) -> bytes:
    data = os.pread(fd, n, offset)
    if len(data) != n:
        raise _rt.FileChanged("the file changed while it was read")
    return data


def _audio_digests(fd: int, state: os.stat_result,
                   step: Union[_ext.VerifyStep, _ext.SealStep], first_index: int = 0) -> bytes:
    """The digests of the audio that `step` asks for, read from `fd` a few megabytes at a time
    into one reused buffer, and hashed by the library without the GIL. An excerpt's chunks are
    digested under their indexes in the original, from `first_index` on."""
    # Whole groups of the chunks the library hashes side by side, as it counts them.
    per = _ext.piece_chunks(step.chunk_size, _AUDIO_PIECE)
    parts = []
    reused = _rt.Reused(_ext._lib)
    try:
        reused.buf = _spare_buffers.pop()
    except IndexError:
        pass
    try:
        for first in range(0, step.audio_chunks, per):
            at = first * step.chunk_size
            length = min(per * step.chunk_size, step.audio_len - at)
            part = _rt.FileContents(fd, step.audio_offset + at, length, state, reused)
            with _as_package_error():
                parts.append(_ext._lib.call(
                    "chunk_digests",
                    (_rt.byte_string_arg(part, "piece"),
                     _rt.integer(step.chunk_size, 0, 2**64 - 1, "chunk_size"),
                     _rt.integer(first_index + first, 0, 2**64 - 1, "first_chunk")),
                    _rt.KeepInto(reused), _ext._get_OrsenaError))
    finally:
        if reused.buf is not None and len(_spare_buffers) < _SPARE_BUFFERS:
            _spare_buffers.append(reused.buf)
            reused.buf = None
        reused.close()
    return b"".join(parts)


def _verify_in_pieces(fd: int, keys: _ext.Keys) -> _ext.Verification:
    """The library's verification of the file at `fd` in pieces: never the whole file in one
    buffer, so a recording of any length the format allows (4 GiB) is checked with the memory of
    its digests and a piece of its audio."""
    state = os.fstat(fd)
    size = state.st_size
    pieces = [_ext.Piece(offset=0, bytes=_pread(fd, min(size, _HEAD), 0))]
    digests = b""
    while True:
        with _as_package_error():
            step = _ext.verify_step(size, pieces, digests, keys)
        if step.status is _ext.StepStatus.NEED_BYTES:
            pieces.append(_ext.Piece(offset=step.need_offset,
                                     bytes=_pread(fd, step.need_len, step.need_offset)))
        elif step.status is _ext.StepStatus.NEED_DIGESTS:
            digests = _audio_digests(fd, state, step, step.first_index)
        elif step.status is _ext.StepStatus.DONE and step.verification is not None:
            if not _rt._same_file(state, os.fstat(fd)):
                raise _rt.FileChanged("the file changed while it was read")
            return step.verification
        else:
            raise _rt.InternalError(f"verification in pieces ended in {step.status.name}")


def _verification(wav: _Recording, circle_keys: Iterable[CircleKeyArg],
                  pinned_public_keys: Iterable[BytesLike], contact: Optional[Contact],
                  contacts: Iterable[_ext.ContactKey], claimed: Optional[str],
                  seal: Optional[BytesLike] = None) -> Verification:
    keys = _keys(circle_keys, pinned_public_keys, contact, contacts, claimed)
    if seal is not None:
        with _as_package_error():
            v = _ext.verify_detached(wav, seal, keys)  # type: ignore[arg-type]  # FileContents reads in the call
    elif isinstance(wav, _rt.FileContents):
        v = _verify_in_pieces(wav.fd, keys)
    else:
        with _as_package_error():
            v = _ext.verify_with(wav, keys)
    r = v.report
    fields = {f.name: getattr(r, f.name) for f in dataclasses.fields(Report)}
    report = Report(**{**fields, "check": SealCheck[r.check.name]})
    def timed(ranges: List[_ext.ModifiedRange]) -> List[ModifiedRange]:
        return [ModifiedRange(m.first_chunk, m.last_chunk, _seconds(m.start_ms),
                              _seconds(m.end_ms)) for m in ranges]

    excerpt = None
    if v.excerpt is not None:
        e, at = v.excerpt, v.excerpt.place
        excerpt = Excerpt(None if at is None else at.first_chunk,
                          None if at is None else at.n_chunks,
                          None if at is None else at.of_chunks,
                          _seconds(e.start_ms), _seconds(e.end_ms), _seconds(e.of_ms),
                          timed(e.modified_ranges))
    return Verification(report, Verdict[v.verdict.name], timed(v.modified_ranges), v.contact,
                        tuple(v.sealed_by), v.refuted_claim, excerpt)


@_secrets_kept
def verify(wav: BytesLike, *, circle_keys: Iterable[CircleKeyArg] = (),
           pinned_public_keys: Iterable[BytesLike] = (),
           contact: Optional[Contact] = None, contacts: Iterable[ContactKey] = (),
           claimed: Optional[str] = None, seal: Optional[BytesLike] = None) -> Verification:
    """Verifies the WAV file `wav` (its bytes) as ``orsena verify`` does with the same keys and
    contacts: the library chooses the key and judges the file, in one call.

    `circle_keys` are the circles you belong to: each a 32-byte key, expected under its
    recommended id, or a ``(key, key_id)`` pair for a circle that agreed on another id (the
    tool's ``--key-id``). `pinned_public_keys` are the speakers you trust (32-byte Ed25519 public
    keys, the tool's ``--pin``). `contact` says what you know of every speaker, as the tool's
    ``--always-seals`` and ``--strict``; None for someone who is not a contact. `contacts` are
    your contacts (:class:`ContactKey`, as a contacts file lists them), whose keys are trusted
    and whose names the verification gives; `claimed` names the one the file is said to come
    from (the tool's ``--from``), which is checked against who sealed it. `seal`, the bytes of a
    detached seal (``orsena seal --detached``), is checked in place of any seal the file carries,
    as the tool's ``verify --seal``: a copy an editor re-saved, dropping the seal chunk, is still
    checked.

    Raises :class:`OrsenaError` when `wav` is not a WAV file the library can read, or a key or
    contact cannot be right.
    """
    return _verification(wav, circle_keys, pinned_public_keys, contact, contacts, claimed, seal)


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
                contact: Optional[Contact] = None, contacts: Iterable[ContactKey] = (),
                claimed: Optional[str] = None, seal: Optional[BytesLike] = None) -> Verification:
    """:func:`verify` of the regular file at `path`, read in pieces (with `seal`, a detached
    seal's bytes, the file is read whole into the library's buffer, up to 2 GiB) (its chunk headers, its seal,
    its audio a few megabytes at a time), never whole: a recording of any length the format
    allows is checked with little memory, and without holding the GIL while it is read and
    hashed, so other threads run meanwhile. ``orsena.FileChanged`` (an OSError) is raised for a
    file whose size, identity or time stamps change while it is read, and, where the system
    grants a read lease (a file of one's own, on a local file system), for one that another
    program has open for writing or opens for writing meanwhile. Without a lease, a change made
    through a shared memory mapping, which keeps the size and the time stamps, is not seen."""
    f = _Regular(path)
    try:
        verification = _verification(_rt.FileContents(f.fd), circle_keys, pinned_public_keys,
                                     contact, contacts, claimed, seal)
        f.check()
        return verification
    finally:
        f.close()


# ---- sealing ----


def _sealing(seed: Optional[BytesLike], circle_key: Optional[BytesLike], key_id: Optional[int],
             created_unix: Optional[int], counter: int, chunk_frames: Optional[int],
             replace_seal: bool) -> _ext.SealWith:
    """How to seal, as the library takes it: what is not given is left to the library's defaults
    (those of the tool)."""
    if (seed is None) == (circle_key is None):
        raise TypeError("seal takes seed= (a public seal by one speaker) or circle_key= (a seal "
                        "for a circle), exactly one of them")
    if seed is not None and key_id is not None:
        raise TypeError("key_id goes with circle_key only; a public seal declares the key id of "
                        "its public key")
    if key_id is not None:
        _rt.integer(key_id, 0, 2**32 - 1, "key_id")
    return _ext.SealWith(
        mode=_ext.SealMode.CIRCLE if circle_key is not None else _ext.SealMode.PUBLIC,
        key=bytes(_rt.byte_view(circle_key if circle_key is not None else seed,
                                "circle_key" if circle_key is not None else "seed")),
        key_id=key_id, created_unix=created_unix, counter=counter, chunk_frames=chunk_frames,
        replace=replace_seal)


@contextlib.contextmanager
def _sealing_errors(sealing: _ext.SealWith) -> Iterator[None]:
    """The library's errors as the package's, the key named as the caller gave it."""
    try:
        with _as_package_error():
            yield
    except _binding.OrsenaError as e:
        reason = cast(str, getattr(e, "reason"))
        if reason.startswith("seal.key "):
            name = "circle_key" if sealing.mode is _ext.SealMode.CIRCLE else "seed"
            raise type(e)(reason=name + reason[len("seal.key"):]) from None
        raise


def _seal_plan(read: Callable[[int, int], bytes], size: int,
               sealing: _ext.SealWith) -> Tuple[_ext.SealStep, List[_ext.Piece]]:
    """The library's first steps of sealing in pieces: the file's chunk headers read as asked for,
    until it knows where the audio is. Raises AlreadySealed for a sealed file, unless replaced."""
    pieces = [_ext.Piece(offset=0, bytes=read(0, min(size, _HEAD)))]
    while True:
        with _sealing_errors(sealing):
            step = _ext.seal_step(size, pieces, b"", sealing)
        if step.status is _ext.SealStatus.NEED_BYTES:
            pieces.append(_ext.Piece(offset=step.need_offset,
                                     bytes=read(step.need_offset, step.need_len)))
        elif step.status is _ext.SealStatus.ALREADY_SEALED and step.existing is not None:
            raise AlreadySealed(step.existing.mode, step.existing.key_id, step.existing.text)
        elif step.status is _ext.SealStatus.NEED_DIGESTS:
            return step, pieces
        else:
            raise _rt.InternalError(f"sealing in pieces began with {step.status.name}")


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
    `chunk_frames` (the unit in which changes are located) to one second of frames: the
    library's defaults, the tool's.

    Raises :class:`AlreadySealed` for a recording that carries a seal, unless `replace_seal`,
    and :class:`OrsenaError` for a file the library refuses.
    """
    sealing = _sealing(seed, circle_key, key_id, created_unix, counter, chunk_frames, replace_seal)
    view = memoryview(_rt.byte_view(wav, "wav")).cast("B")
    # Its head first, so that a sealed file is refused naming its seal.
    _seal_plan(lambda at, n: bytes(view[at:at + n]), len(view), sealing)
    with _sealing_errors(sealing):
        return _ext.seal_with(wav, sealing)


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


def _write_all(fd: int, data: BytesLike, at: int) -> None:
    view = memoryview(data).cast("B")
    while view:
        n = os.pwrite(fd, view, at)
        view, at = view[n:], at + n


def _copy(src: int, dst: int, length: int, src_at: int, dst_at: int) -> None:
    """`length` bytes of `src` at `src_at` into `dst` at `dst_at`: in the kernel where it can
    (copy_file_range, which may even share the blocks), else through a buffer of a few
    megabytes."""
    while length > 0:
        n = 0
        if hasattr(os, "copy_file_range"):
            try:
                n = os.copy_file_range(src, dst, min(length, 1 << 30), src_at, dst_at)
            except OSError as e:
                if e.errno not in (errno.EXDEV, errno.ENOSYS, errno.EINVAL, errno.EOPNOTSUPP,
                                   errno.EPERM):
                    raise
        if n == 0:
            n = min(length, _AUDIO_PIECE)
            _write_all(dst, _pread(src, n, src_at), dst_at)
        length, src_at, dst_at = length - n, src_at + n, dst_at + n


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
    read in pieces, never whole (its chunk headers, then its audio a few megabytes at a time,
    hashed by the library without holding the GIL), and the sealed file is written from the
    pieces the library gives, its audio copied from the recording as it is: a recording of any
    length the format allows (4 GiB) is sealed with the memory of its digests. `out` appears
    whole or not at all: it is written as a file with no name (O_TMPFILE) that is named once it
    is complete, so that even a kill leaves nothing behind; where the system has no such files,
    a named temporary file ``.orsena-PID-RANDOM.tmp`` beside `out`, which the next seal_file
    into that folder removes once its process is gone. The recording raises
    ``orsena.FileChanged`` as for :func:`verify_file`."""
    sealing = _sealing(seed, circle_key, key_id, created_unix, counter, chunk_frames, replace_seal)
    f = _Regular(path)
    try:
        state = os.fstat(f.fd)
        size = state.st_size
        plan, pieces = _seal_plan(lambda at, n: _pread(f.fd, n, at), size, sealing)
        target = os.path.abspath(os.fspath(out))
        _replaceable_bits(target, overwrite, out)
        output = _Output(target, stat.S_IMODE(state.st_mode) & 0o777)
        try:
            digests = _audio_digests(f.fd, state, plan)
            with _sealing_errors(sealing):
                done = _ext.seal_step(size, pieces, digests, sealing)
            if done.status is not _ext.SealStatus.DONE:
                raise _rt.InternalError(f"sealing in pieces ended in {done.status.name}")
            for piece in done.pieces:
                if piece.copy_from is None:
                    _write_all(output.fd, piece.bytes, piece.at)
                else:
                    _copy(f.fd, output.fd, piece.len, piece.copy_from, piece.at)
            if not _rt._same_file(state, os.fstat(f.fd)):
                raise _rt.FileChanged("the file changed while it was read")
            f.check()
            output.commit(overwrite, out)
        finally:
            output.close()
    finally:
        f.close()


@_secrets_kept
def seal_with_signer(wav: BytesLike, public_key: BytesLike, sign: Callable[[bytes], BytesLike], *,
                     created_unix: Optional[int] = None, counter: int = 0,
                     chunk_frames: Optional[int] = None, replace_seal: bool = False) -> bytes:
    """The bytes of `wav` sealed in public mode by the speaker whose Ed25519 public key is
    `public_key`, with a seed that never enters this process: `sign(message)` is called once
    with the bytes to sign and returns the 64-byte Ed25519 signature, made wherever the seed is
    kept (a platform keystore, a token, an agent). The library checks the signature against
    `public_key` before it seals, and the sealed bytes are those :func:`seal` with the seed would
    give. Defaults and refusals as :func:`seal`; a signature that does not verify raises
    :class:`OrsenaError` (``InvalidArgument``)."""
    # The library's plan, as for a seed (one that is never used: the keeper signs), for its
    # refusal of a sealed file and its chunk; the time is taken once, for both calls.
    created = int(time.time()) if created_unix is None else created_unix
    view = memoryview(_rt.byte_view(wav, "wav")).cast("B")
    plan, _ = _seal_plan(lambda at, n: bytes(view[at:at + n]), len(view), _ext.SealWith(
        mode=_ext.SealMode.PUBLIC, key=bytes(32), key_id=None, created_unix=created,
        counter=counter, chunk_frames=chunk_frames, replace=replace_seal))
    frames = plan.chunk_frames
    with _as_package_error():
        message = _ext.seal_message(wav, public_key, created, counter, frames)
    signature = bytes(sign(message))
    with _as_package_error():
        return _ext.seal_with_signature(wav, public_key, created, counter, frames, signature)

# ---- key files ----


@_secrets_kept
def read_key_file(data: BytesLike, kind: KeyKind) -> KeyFile:
    """The key in `data`, the bytes of a key file such as ``orsena keygen`` writes, which must
    hold a key of `kind` (:class:`KeyKind`): a typed file of another kind is refused, naming
    both. Files of the older forms (32 raw bytes, or 64 hex digits) are read as `kind`.

    Raises :class:`OrsenaError` (``InvalidArgument``) for bytes that are no such key file; the
    message never quotes any of them."""
    with _as_package_error():
        return _ext.read_key_file(data, kind)


@_secrets_kept
def read_key(path: Path, kind: KeyKind) -> KeyFile:
    """:func:`read_key_file` of the file at `path`, read as the tool reads one: as many of its
    first bytes as tell a key file from anything longer (the library's
    ``key_file_read_bytes``)."""
    f = _Regular(path)
    try:
        data = os.read(f.fd, _ext.key_file_read_bytes())
    finally:
        f.close()
    return read_key_file(data, kind)


@_secrets_kept
def key_file_text(kind: KeyKind, key: BytesLike) -> str:
    """The text of a key file of `kind` holding the 32-byte `key`, as ``orsena keygen`` writes
    it, which :func:`read_key_file` and the tool read back."""
    with _as_package_error():
        return _ext.key_file_text(kind, key)


@_secrets_kept
def write_key_file(path: Path, kind: KeyKind, key: BytesLike, *, overwrite: bool = False) -> None:
    """Writes a key file of `kind` holding `key` at `path`, as ``orsena keygen`` does: mode 0600
    for a secret, never over an existing file unless `overwrite`."""
    text = key_file_text(kind, key).encode()
    mode = 0o644 if kind is KeyKind.SPEAKER_PUBLIC_KEY else 0o600
    flags = os.O_WRONLY | os.O_CREAT | os.O_CLOEXEC | (os.O_TRUNC if overwrite else os.O_EXCL)
    fd = os.open(path, flags, mode)
    try:
        if kind is not KeyKind.SPEAKER_PUBLIC_KEY:
            os.fchmod(fd, 0o600)  # an existing file replaced keeps no looser mode
        os.write(fd, text)
        os.fsync(fd)
    finally:
        os.close(fd)


# ---- contacts ----

def read_contacts(text_or_path: Union[str, BytesLike, "os.PathLike[str]"]) -> List[ContactLine]:
    """The contacts of a contacts file, as ``orsena verify`` reads them (the library's reader):
    given the file's text (a ``str``, or its bytes), or a path-like (``pathlib.Path``) of the
    file, read whole. A line that is no contact, a name given twice or a speaker's key under two
    names raises :class:`OrsenaError` (``InvalidArgument``) in the tool's words, naming the line.

    A circle's :attr:`ContactLine.key_file` is as its line names it, relative to the contacts
    file's folder; :func:`contact_keys` reads the circles' keys. Reading by path does not judge
    the file's owner and mode, which ``orsena`` refuses when others can change the file."""
    if isinstance(text_or_path, str):
        data: BytesLike = text_or_path.encode()
    elif isinstance(text_or_path, (bytes, bytearray, memoryview)):
        data = text_or_path
    elif isinstance(text_or_path, os.PathLike):
        f = _Regular(text_or_path)
        most = _ext.contacts_read_bytes()  # one byte past the largest, which the library refuses
        try:
            chunks = []
            size = 0
            while size < most:
                chunk = os.read(f.fd, most - size)
                if not chunk:
                    break
                chunks.append(chunk)
                size += len(chunk)
        finally:
            f.close()
        data = b"".join(chunks)
    else:
        raise TypeError("read_contacts takes a contacts file's text (str or bytes) or its path "
                        f"(a path-like such as pathlib.Path), not {type(text_or_path).__name__}")
    with _as_package_error():
        return _ext.read_contacts(data)


def contacts_line(contact: ContactLine) -> str:
    """The line of a contacts file (without its line feed) that holds `contact`, which
    :func:`read_contacts` and the tool read back as the same contact. Raises
    :class:`OrsenaError` (``InvalidArgument``) for a contact no line can hold, in the words the
    reader would refuse its line with."""
    with _as_package_error():
        return _ext.contact_line(contact)


def _with_keys(contacts: Iterable[ContactLine],
               circle_key: Callable[[ContactLine, str], bytes]) -> List[ContactKey]:
    """`contacts` as the library's verification takes them: a speaker with its public key, a
    circle with the key `circle_key` reads from its key file (the line's path joined to the
    contacts file's folder, as the tool joins them). The caller words a key file it cannot read;
    :func:`contact_keys` and ``orsena.batch`` each have their own."""
    out = []
    for c in contacts:
        if c.kind is KeyKind.CIRCLE_KEY:
            assert c.key_file is not None
            out.append(ContactKey(name=c.name, circle_key=circle_key(c, c.key_file),
                                  key_id=c.key_id, always_seals=c.always_seals, strict=c.strict))
        else:
            out.append(ContactKey(name=c.name, public_key=c.public_key,
                                  always_seals=c.always_seals, strict=c.strict))
    return out


@_secrets_kept
def contact_keys(contacts: Iterable[ContactLine], folder: Path) -> List[ContactKey]:
    """`contacts` as :func:`verify` takes them: a speaker with its public key, a circle with the
    key of its key file, read (:func:`read_key`) relative to `folder`, the contacts file's
    folder, as the tool reads it. Raises :class:`OrsenaError` naming the key file and the
    contact when a circle's key file cannot be read."""
    def circle_key(c: ContactLine, key_file: str) -> bytes:
        path = os.path.join(os.fspath(folder), key_file)
        try:
            return read_key(path, KeyKind.CIRCLE_KEY).key
        except OSError as e:
            raise _binding.OrsenaError.InvalidArgument(
                reason=f"{path}: {e.strerror or e} (the key file of the contact {c.name})"
            ) from None
        except _rt.Error as e:
            raise _binding.OrsenaError.InvalidArgument(
                reason=f"{path}: {getattr(e, 'reason', e)} (the key file of the contact "
                       f"{c.name})") from None

    return _with_keys(contacts, circle_key)


# ---- words ----

_WORDS: Optional[List[_ext.ReasonWords]] = None


def reason_text(report: Report, pinned: bool = False) -> str:
    """What `report`'s reason means, in the words ``orsena verify`` shows (the library's rows):
    `pinned` says whether any public key was pinned, which changes the words for an untrusted
    speaker's seal."""
    global _WORDS
    if _WORDS is None:
        _WORDS = _ext.reason_words()
    for row in _WORDS:
        if row.reason == report.reason and row.mode in (None, report.mode) \
                and row.pinned in (None, pinned):
            return row.text
    return report.reason
