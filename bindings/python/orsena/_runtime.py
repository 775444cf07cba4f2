"""What every generated Python binding shares: the C structures of the boundary, loading and
checking the library, moving values in and out of library buffers, and the call itself.

The generated module describes the interface (names, types, documentation); this file only knows
the calling conventions of orsena_ffi.h, so nothing about an operation is written here.
"""

from __future__ import annotations

import ctypes
import enum
import os
import stat
import struct
from typing import TYPE_CHECKING, Any, Callable, Optional, TypeVar, Union, overload

if TYPE_CHECKING:
    from concurrent.futures import Future, ThreadPoolExecutor

# The generated module reaches everything through this one: re-exported.
from ._values import (  # noqa: F401
    SECRET,
    Error,
    IncompatibleLibrary,
    InterfaceErrorBase,
    InternalError,
    Reader,
    Writer,
    boolean,
    byte_view,
    instance,
    integer,
    nest,
    record_repr,
)

_T = TypeVar("_T")

__all__ = [
    "SECRET", "Error", "IncompatibleLibrary", "InterfaceErrorBase", "InternalError", "Reader", "Writer",
    "boolean", "byte_view", "instance", "integer", "nest", "record_repr",
    "ByteBuffer", "BorrowedBytes", "CallStatus", "FileChanged", "FileContents", "KeepInto", "Reused",
    "WriteInto",
    "byte_string_arg", "encoded_arg", "enum_arg", "scrubbed", "TAKE_BYTE_STRING", "Library",
]

# ---- the structures of the boundary ----


class ByteBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.c_void_p)]


class BorrowedBytes(ctypes.Structure):
    # c_char_p takes a bytes object (lending its storage without a copy) or an address.
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.c_char_p)]


class CallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", ByteBuffer)]


class _OwnedBuffer(ByteBuffer):
    """A buffer the library handed over (an argument's, before the call, or a result), released
    when it is dropped unless it was released or given back to the library before, so that an
    exception landing anywhere (a signal handler's, raised just after the call that returned the
    buffer) loses none. `given`, a flag the arguments of one call share, gives them all back to
    the library by one store right before the call. Each library makes a subclass that knows how
    to release its buffers."""

    def _release(self, plain: ByteBuffer) -> None:
        raise NotImplementedError

    def __del__(self) -> None:
        given = self.__dict__.get("given")
        if self.data and not (given is not None and given.value):
            try:
                self._release(ByteBuffer(self.capacity, self.len, self.data))
            except Exception:  # at interpreter exit; nothing to tell
                pass


_CALL_SUCCESS, _CALL_ERROR, _CALL_INTERNAL_ERROR = 0, 1, 2
_C_TYPES = {
    "buffer": ByteBuffer,
    "u8": ctypes.c_uint8,
    "i8": ctypes.c_int8,
    "u16": ctypes.c_uint16,
    "i16": ctypes.c_int16,
    "u32": ctypes.c_uint32,
    "i32": ctypes.c_int32,
    "u64": ctypes.c_uint64,
    "i64": ctypes.c_int64,
}

# ---- arguments, checked and encoded before the library is asked for a buffer ----


class _ByteStringArg:
    """A byte string, copied once straight from the caller's object into its library buffer."""

    __slots__ = ("view",)

    def __init__(self, view: memoryview) -> None:
        self.view = view

    def to_buffer(self, lib: Library, status: CallStatus) -> ByteBuffer:
        n = len(self.view)
        buf = lib.alloc(4 + n, status)
        _prefault(buf.data, 4 + n)
        struct.pack_into(">i", (ctypes.c_ubyte * 4).from_address(buf.data), 0, n)
        source = _address(self.view)
        if source is not None:
            # ctypes.memmove is a foreign call, so the copy runs without the GIL and other
            # threads go on meanwhile.
            ctypes.memmove(buf.data + 4, source, n)
        else:
            memoryview((ctypes.c_ubyte * n).from_address(buf.data + 4)).cast("B")[:] = self.view
        return buf


_PAGE = 4096
_MADV_POPULATE_WRITE = 23  # Linux 5.14 and later; older kernels refuse it, which changes nothing
_LARGE = 1 << 20
try:
    _madvise: Optional[Callable[..., int]] = ctypes.CDLL(None, use_errno=True).madvise
    _madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]  # type: ignore[union-attr]
    _madvise.restype = ctypes.c_int  # type: ignore[union-attr]
except (OSError, AttributeError):
    _madvise = None


def _prefault(address: int, size: int) -> None:
    """Maps the pages of a large new buffer in one call, without the GIL, before it is filled:
    the library maps every large argument buffer afresh, and faulting it in page by page while
    copying costs a fifth of the copy and serialises threads on the page tables."""
    start = -(-address // _PAGE) * _PAGE
    end = (address + size) // _PAGE * _PAGE
    if _madvise is not None and size >= _LARGE and end > start:
        _madvise(start, end - start, _MADV_POPULATE_WRITE)


def _address(view: memoryview) -> Optional[int]:
    """Where the bytes of a flat view start, when ctypes can say without a copy: a whole `bytes`,
    or anything writable."""
    if not view.readonly:
        return ctypes.addressof((ctypes.c_char * len(view)).from_buffer(view))
    if type(view.obj) is bytes and len(view) == len(view.obj):
        return ctypes.cast(ctypes.c_char_p(view.obj), ctypes.c_void_p).value
    return None


class FileChanged(Error, OSError):
    """A file changed (grew, shrank or was replaced) while it was read into a call."""


class FileContents:
    """The contents of a regular file, open at `fd`, passed as a byte-string argument: read
    straight into the library's buffer when the call is made (each read releases the GIL), and
    never held in a Python object. The file must keep the size and identity it had when opened
    (`state`, by default as it is now). With `offset` and `length`, only those bytes of it."""

    __slots__ = ("fd", "state", "offset", "length", "into")

    def __init__(self, fd: int, offset: int = 0, length: Optional[int] = None,
                 state: Optional[os.stat_result] = None, into: Optional[Reused] = None) -> None:
        self.fd = fd
        self.state = os.fstat(fd) if state is None else state
        self.offset = offset
        self.length = self.state.st_size - offset if length is None else length
        # A buffer of an earlier call's result to read the bytes into, when it is large enough.
        self.into = into

    def __len__(self) -> int:
        return self.length


def _same_file(a: os.stat_result, b: os.stat_result) -> bool:
    return (a.st_dev, a.st_ino, a.st_size, a.st_mtime_ns, a.st_ctime_ns) == (
        b.st_dev, b.st_ino, b.st_size, b.st_mtime_ns, b.st_ctime_ns)


_READERS = 4
_SPLIT_FROM = 16 << 20
_reader_pool: Optional[ThreadPoolExecutor] = None


def _readers() -> ThreadPoolExecutor:
    global _reader_pool
    if _reader_pool is None:
        from concurrent.futures import ThreadPoolExecutor

        _reader_pool = ThreadPoolExecutor(_READERS, thread_name_prefix="orsena-read")
    return _reader_pool


def _read_range(fd: int, dst: memoryview, start: int, end: int, at: int = 0) -> None:
    """Bytes `start` to `end` of the range of the file that begins at `at`, into `dst`."""
    done = start
    while done < end:
        got = os.preadv(fd, [dst[done:end]], at + done)
        if got == 0:
            raise FileChanged("the file changed while it was read")
        done += got


class Reused:
    """A library buffer kept between calls: the result of one (KeepInto) read into again as the
    argument of the next (FileContents(into=...)), so that a file read in pieces maps no fresh
    memory for each piece. `close` returns it to the library."""

    __slots__ = ("lib", "buf")

    def __init__(self, lib: Library) -> None:
        self.lib = lib
        self.buf: Optional[ByteBuffer] = None

    def take(self, size: int) -> Optional[ByteBuffer]:
        """The buffer, now the caller's, if it holds `size` bytes; else None (it stays here)."""
        buf = self.buf
        if buf is None or buf.capacity < size:
            return None
        self.buf = None
        buf.len = size
        return buf

    def close(self) -> None:
        if self.buf is not None:
            buf, self.buf = self.buf, None
            self.lib.free(buf, CallStatus())


class KeepInto:
    """A byte-string result taken as `bytes`, its buffer kept in `reused` for the next call
    rather than returned to the library."""

    __slots__ = ("reused",)

    def __init__(self, reused: Reused) -> None:
        self.reused = reused


class _FileArg:
    __slots__ = ("file",)

    def __init__(self, file: FileContents) -> None:
        self.file = file

    def to_buffer(self, lib: Library, status: CallStatus) -> ByteBuffer:
        n = len(self.file)
        reused = self.file.into.take(4 + n) if self.file.into is not None else None
        buf = reused if reused is not None else lib.alloc(4 + n, status)
        futures: list[Future[None]] = []
        try:
            if reused is None:
                _prefault(buf.data, 4 + n)
            struct.pack_into(">i", (ctypes.c_ubyte * 4).from_address(buf.data), 0, n)
            dst = memoryview((ctypes.c_ubyte * n).from_address(buf.data + 4)).cast("B")
            pieces = [(i * n // _READERS, (i + 1) * n // _READERS) for i in range(_READERS)]
            at = self.file.offset
            if n < _SPLIT_FROM:
                _read_range(self.file.fd, dst, 0, n, at)
            else:
                # A large file is read in pieces at once: copying from the page cache is bound by
                # one core's memory bandwidth, and several cores copy faster.
                for a, b in pieces:
                    futures.append(_readers().submit(_read_range, self.file.fd, dst, a, b, at))
                for f in futures:
                    f.result()
            if not _same_file(self.file.state, os.fstat(self.file.fd)):
                raise FileChanged("the file changed while it was read")
        except BaseException:
            try:
                # The pieces not yet begun are dropped; those being read are waited for. A
                # cancelled piece has no outcome to wait for (asking it raises CancelledError).
                for f in futures:
                    f.cancel()
                for f in futures:
                    if not f.cancelled():
                        f.exception()
            except BaseException:
                # Interrupted again while pieces are still being read into it: the buffer is
                # left to them, never released under their feet.
                buf.given = ctypes.c_bool(True)
                raise
            lib.free(buf, CallStatus())
            raise
        return buf


class WriteInto:
    """A byte-string result written straight from the library's buffer to the file open at `fd`
    (each write releases the GIL), never held in a Python object; the call returns its length."""

    __slots__ = ("fd",)

    def __init__(self, fd: int) -> None:
        self.fd = fd


class _EncodedArg:
    """A value already in its wire form: `bytes`, or, when it may hold a secret, a bytearray
    that the call wipes once it is over."""

    __slots__ = ("data",)

    def __init__(self, data: bytes | bytearray) -> None:
        self.data = data

    def to_buffer(self, lib: Library, status: CallStatus) -> ByteBuffer:
        if isinstance(self.data, bytes):
            return lib.from_bytes(self.data, len(self.data), status)
        staging = (ctypes.c_char * len(self.data)).from_buffer(self.data)
        try:
            return lib.from_bytes(ctypes.addressof(staging), len(self.data), status)
        finally:
            del staging

    def wipe(self) -> None:
        if isinstance(self.data, bytearray):
            self.data[:] = bytes(len(self.data))


def byte_string_arg(value: Any, path: str) -> _ByteStringArg | _FileArg:
    if type(value) is FileContents:
        if not stat.S_ISREG(value.state.st_mode):
            raise TypeError(f"{path}: not a regular file")
        if len(value) > 2**31 - 5:
            raise OverflowError(f"{path}: {len(value)} bytes, more than a call can take")
        return _FileArg(value)
    return _ByteStringArg(byte_view(value, path))


def encoded_arg(put: Callable[[Writer, _T, str], None], value: _T, path: str,
                secret: bool = False) -> _EncodedArg:
    w = Writer()
    try:
        put(w, value, path)
    except BaseException as e:
        if not secret:
            raise
        # The encoder's frames hold the secret fields they read, which a traceback that shows
        # locals (pytest -l, error reporters) would print: they are left out of this one, and
        # what was encoded so far is wiped.
        w.out[:] = bytes(len(w.out))
        raise scrubbed(e) from None
    return _EncodedArg(w.out if secret else bytes(w.out))


def scrubbed(e: BaseException) -> BaseException:
    """`e` without the frames it has passed through, for an exception leaving code whose frames
    hold a secret; the frame that raises it again starts its traceback anew."""
    e.__context__ = None
    return e.with_traceback(None)


# An enumeration member -> its argument, which never changes.
_ENUM_ARGS: dict[enum.Enum, _EncodedArg] = {}


def enum_arg(value: object, cls: type[enum.Enum], path: str) -> _EncodedArg:
    arg = _ENUM_ARGS.get(value) if type(value) is cls else None
    if arg is None:
        member = instance(value, cls, path)
        arg = _ENUM_ARGS[member] = _EncodedArg(struct.pack(">i", member.value))
    return arg


class _TakeByteString:
    """The result marker of a whole byte string, copied once out of its buffer."""

    __slots__ = ()


TAKE_BYTE_STRING = _TakeByteString()

# What a call takes: plain integers, and arguments that become buffers.
_Argument = Union[int, _ByteStringArg, _FileArg, _EncodedArg]
# How a call's result is taken: decoded from its buffer, as a whole byte string, written to a
# file, or (None) the plain integer the library returns, if any.
_Result = Union[Callable[[Reader], object], _TakeByteString, WriteInto, KeepInto, None]
_ErrorDecoder = Optional[Callable[[Reader], Exception]]


# ---- the library ----


class Library:
    """The loaded library, checked against what the binding was generated for. Holds nothing that
    changes after loading, so any number of threads may call through it at once."""

    def __init__(
        self,
        library: str,
        soname: str,
        checks: tuple[tuple[str, str, int], ...],
        buffers: tuple[str, str, str],
        functions: dict[str, tuple[str, tuple[str, ...], Optional[str]]],
    ) -> None:
        self.path, self._dll = _open(library, soname)
        for symbol, kind, expected in checks:
            self._check(symbol, kind, expected)
        lib = self

        class Owned(_OwnedBuffer):
            def _release(self, plain: ByteBuffer) -> None:
                lib._free(plain, CallStatus())

        self._owned = Owned
        self._alloc = self._function(buffers[0], ("u64",), "buffer")
        self._from_bytes = self._function(buffers[1], (BorrowedBytes,), "buffer")
        self._free = self._function(buffers[2], ("buffer",), None)
        self._ops = {
            op: self._function(symbol, args, result)
            for op, (symbol, args, result) in functions.items()
        }

    def _function(self, symbol: str, args: tuple[Union[str, type], ...],
                  result: Optional[str]) -> Callable[..., Any]:
        fn = self._dll[symbol]
        fn.argtypes = [_C_TYPES[a] if isinstance(a, str) else a for a in args] + [
            ctypes.POINTER(CallStatus)]
        fn.restype = (self._owned if result == "buffer" else _C_TYPES[result]) if result else None
        return fn

    def _check(self, symbol: str, kind: str, expected: int) -> None:
        """One of the constants (contract version, interface checksums) that must be what the
        binding was generated for: a binding made for another library must not run."""
        fn = getattr(self._dll, symbol)
        fn.argtypes, fn.restype = [], _C_TYPES[kind]
        actual = fn()
        if actual != expected:
            raise IncompatibleLibrary(
                f"{self.path}: {symbol}() is {actual}, but this binding was generated for a "
                f"library where it is {expected}; regenerate the binding for this library"
            )

    # Buffer management. These fail only on sizes the checks above already refuse. The status
    # is the caller's (one per call, never shared between threads): on success the library
    # leaves it untouched, so it can serve every step of a call.

    def alloc(self, size: int, status: CallStatus) -> ByteBuffer:
        buf: ByteBuffer = self._alloc(size, status)
        self._raise_internal(status)
        return buf

    def from_bytes(self, data: bytes | int, n: int, status: CallStatus) -> ByteBuffer:
        buf: ByteBuffer = self._from_bytes(BorrowedBytes(n, data), status)
        self._raise_internal(status)
        return buf

    def free(self, buf: ByteBuffer, status: CallStatus) -> None:
        plain = ByteBuffer(buf.capacity, buf.len, buf.data)
        buf.data = None  # released now: nothing to release when it is dropped
        self._free(plain, status)
        self._raise_internal(status)

    def _raise_internal(self, status: CallStatus) -> None:
        if status.code != _CALL_SUCCESS:
            raise InternalError(self._take(status.error_buf, CallStatus()).decode("utf-8", "replace"))

    def _take(self, buf: ByteBuffer, status: CallStatus) -> bytes:
        """The bytes of a buffer the caller owns, which is released whatever happens."""
        try:
            return ctypes.string_at(buf.data, buf.len) if buf.len else b""
        finally:
            self.free(buf, status)

    @overload
    def call(self, op: str, args: tuple[_Argument, ...], result: Callable[[Reader], _T],
             error: _ErrorDecoder) -> _T: ...

    @overload
    def call(self, op: str, args: tuple[_Argument, ...], result: _TakeByteString,
             error: _ErrorDecoder) -> bytes: ...

    @overload
    def call(self, op: str, args: tuple[_Argument, ...], result: WriteInto,
             error: _ErrorDecoder) -> int: ...

    @overload
    def call(self, op: str, args: tuple[_Argument, ...], result: KeepInto,
             error: _ErrorDecoder) -> bytes: ...

    @overload
    def call(self, op: str, args: tuple[_Argument, ...], result: None,
             error: _ErrorDecoder) -> Optional[int]: ...

    def call(self, op: str, args: tuple[_Argument, ...], result: _Result,
             error: _ErrorDecoder) -> object:
        """Calls `op` with checked arguments (plain integers, or arguments that become buffers)
        and returns its decoded result, or raises its error."""
        fn = self._ops[op]
        status = CallStatus()
        native: list[Union[int, ByteBuffer]] = []
        given = ctypes.c_bool(False)
        try:
            for a in args:
                if isinstance(a, int):
                    native.append(a)
                else:
                    buf = a.to_buffer(self, status)
                    buf.given = given
                    native.append(buf)
        except BaseException:
            for n in native:
                if not isinstance(n, int):
                    self.free(n, CallStatus())
            raise
        finally:
            for a in args:
                if type(a) is _EncodedArg:
                    a.wipe()
        # From here the library owns every argument buffer, so none of them is released again on
        # any path below, whatever interrupts it. One store, and no point between it and the call
        # where Python runs a signal handler.
        given.value = True
        out = fn(*native, status)
        if status.code == _CALL_SUCCESS:
            return self._result(out, result, status)
        raw = self._take(status.error_buf, CallStatus())
        if status.code == _CALL_ERROR and error is not None:
            r = Reader(raw)
            exc = error(r)
            r.end()
            raise exc
        raise InternalError(raw.decode("utf-8", "replace"))

    def _result(self, out: Any, result: _Result, status: CallStatus) -> object:
        if result is None or isinstance(out, int):
            return out
        if isinstance(result, (_TakeByteString, WriteInto, KeepInto)):
            kept = False
            try:
                n = struct.unpack(">i", ctypes.string_at(out.data, 4))[0] if out.len >= 4 else -1
                if n < 0 or 4 + n != out.len:
                    raise InternalError("the library's byte-string result is malformed")
                if isinstance(result, KeepInto):
                    body = ctypes.string_at(out.data + 4, n)
                    result.reused.close()
                    result.reused.buf, kept = out, True
                    return body
                if isinstance(result, _TakeByteString):
                    return ctypes.string_at(out.data + 4, n)
                view = memoryview((ctypes.c_ubyte * n).from_address(out.data + 4)).cast("B")
                done = 0
                while done < n:
                    done += os.write(result.fd, view[done:])
                return n
            finally:
                if not kept:
                    self.free(out, status)
        r = Reader(self._take(out, status))
        value = result(r)
        r.end()
        return value


def _open(library: str, soname: str) -> tuple[str, ctypes.CDLL]:
    """Finds the library: the file named by <LIBRARY>_LIBRARY in the environment if set, else
    one beside this package, else one where the installation put it, else the system loader's
    search (LD_LIBRARY_PATH, the ld.so cache, the default directories) by its soname."""
    override = os.environ.get(f"{library.upper()}_LIBRARY")
    if override:
        candidates = [override]
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        candidates = [os.path.join(here, soname)]
        try:
            # Written by `cmake --install` only: a wheel's package has the library beside it.
            from ._location import LIBRARY_DIR  # type: ignore[import-not-found,unused-ignore]

            candidates.append(os.path.normpath(os.path.join(here, LIBRARY_DIR, soname)))
        except ImportError:
            pass
        candidates = [c for c in candidates if os.path.exists(c)] + [soname]
    errors = []
    for path in candidates:
        try:
            return path, ctypes.CDLL(path)
        except OSError as e:
            errors.append(str(e))
    raise ImportError(f"cannot load {soname}: " + "; ".join(errors))
