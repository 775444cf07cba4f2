"""What every generated Python binding shares: the C structures of the boundary, loading and
checking the library, moving values in and out of library buffers, and the call itself.

The generated module describes the interface (names, types, documentation); this file only knows
the calling conventions of orsena_ffi.h, so nothing about an operation is written here.
"""

from __future__ import annotations

import ctypes
import dataclasses
import operator
import os
import struct
from typing import Any, Callable, Optional

# ---- the structures of the boundary ----


class ByteBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.c_void_p)]


class BorrowedBytes(ctypes.Structure):
    # c_char_p takes a bytes object (lending its storage without a copy) or an address.
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.c_char_p)]


class CallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", ByteBuffer)]


_CALL_SUCCESS, _CALL_ERROR, _CALL_INTERNAL_ERROR = 0, 1, 2
_MAX_COUNT = 2**31 - 1  # counts in the wire form are signed 32-bit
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

# ---- failures that are not the interface's own errors ----


class InternalError(Exception):
    """The library failed inside a call for a reason that is not an error of the interface: an
    argument it could not decode, or an internal failure. Carries the library's message."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class IncompatibleLibrary(ImportError):
    """The library found at load time is not the one this binding was generated for."""


class InterfaceErrorBase(Exception):
    """Base of the generated error types: keeps each field as an attribute, and shows only the
    fields that are not secret in its message."""

    _fields: tuple[str, ...] = ()
    _secrets: frozenset[str] = frozenset()

    def __init__(self, **fields: Any) -> None:
        shown = [f for f in self._fields if f not in self._secrets]
        if len(shown) == 1:
            message = str(fields[shown[0]])
        else:
            message = ", ".join(f"{f}={fields[f]!r}" for f in shown)
        super().__init__(message)
        for name, value in fields.items():
            setattr(self, name, value)

    def __repr__(self) -> str:
        return f"{type(self).__qualname__}({str(self)!r})"


def nest(outer: type, inner: type, name: str) -> type:
    """Makes `inner` reachable, and named, as `outer.name`."""
    inner.__name__ = name
    inner.__qualname__ = f"{outer.__qualname__}.{name}"
    setattr(outer, name, inner)
    return inner


# ---- records ----

SECRET = {"secret": True}  # dataclass field metadata of a secret field


def record_repr(self) -> str:
    """The repr of a generated record, with every secret field that holds a value masked."""
    parts = []
    for f in dataclasses.fields(self):
        value = getattr(self, f.name)
        shown = "<secret>" if f.metadata.get("secret") and value is not None else repr(value)
        parts.append(f"{f.name}={shown}")
    return f"{type(self).__qualname__}({', '.join(parts)})"


# ---- checking host values; every message names the argument or field ----


def integer(value: Any, low: int, high: int, path: str) -> int:
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{path}: expected an integer, got {type(value).__name__}")
    v = operator.index(value)
    if not low <= v <= high:
        raise OverflowError(f"{path}: {v} is out of range ({low} to {high})")
    return v


def boolean(value: Any, path: str) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{path}: expected a bool, got {type(value).__name__}")
    return value


def byte_view(value: Any, path: str) -> memoryview:
    """The bytes of a bytes-like object as a flat view; no copy."""
    if isinstance(value, str) or not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{path}: expected bytes, bytearray or memoryview, got {type(value).__name__}")
    view = memoryview(value)
    if not view.c_contiguous:
        raise TypeError(f"{path}: the memoryview is not contiguous")
    view = view.cast("B") if view.format != "B" or view.ndim != 1 else view
    if len(view) > _MAX_COUNT:
        raise OverflowError(f"{path}: {len(view)} bytes, more than {_MAX_COUNT} can be passed")
    return view


def instance(value: Any, cls: type, path: str) -> Any:
    if not isinstance(value, cls):
        raise TypeError(f"{path}: expected {cls.__name__}, got {type(value).__name__}")
    return value


# ---- the wire form ----


class Writer:
    """Encodes small values (everything but a whole byte-string argument) into a bytearray."""

    __slots__ = ("out",)

    def __init__(self) -> None:
        self.out = bytearray()

    def fixed(self, fmt: str, value: Any, low: int, high: int, path: str) -> None:
        self.out += struct.pack(fmt, integer(value, low, high, path))

    def boolean(self, value: Any, path: str) -> None:
        self.out.append(1 if boolean(value, path) else 0)

    def variant(self, value: Any, cls: type, path: str) -> None:
        self.out += struct.pack(">i", instance(value, cls, path).value)

    def tag(self, present: bool) -> None:
        self.out.append(1 if present else 0)

    def count(self, n: int, path: str) -> None:
        if n > _MAX_COUNT:
            raise OverflowError(f"{path}: {n} elements, more than {_MAX_COUNT} can be passed")
        self.out += struct.pack(">i", n)

    def byte_string(self, value: Any, path: str) -> None:
        view = byte_view(value, path)
        self.count(len(view), path)
        self.out += view

    def string(self, value: Any, path: str) -> None:
        if not isinstance(value, str):
            raise TypeError(f"{path}: expected str, got {type(value).__name__}")
        raw = value.encode("utf-8")
        self.count(len(raw), path)
        self.out += raw


class Reader:
    """Decodes a value the library encoded; a malformed one is an internal failure."""

    __slots__ = ("data", "at")

    def __init__(self, data: bytes) -> None:
        self.data = data
        self.at = 0

    def fixed(self, fmt: str, size: int) -> Any:
        if self.at + size > len(self.data):
            raise InternalError(f"the library's result ends early (offset {self.at})")
        (v,) = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return v

    def boolean(self) -> bool:
        b = self.fixed("B", 1)
        if b > 1:
            raise InternalError(f"the library's result holds {b} as a boolean")
        return b == 1

    def tag(self) -> bool:
        return self.boolean()

    def count(self) -> int:
        n = self.fixed(">i", 4)
        if n < 0 or self.at + n > len(self.data):
            raise InternalError(f"the library's result holds an impossible count {n}")
        return n

    def byte_string(self) -> bytes:
        n = self.count()
        self.at += n
        return self.data[self.at - n : self.at]

    def string(self) -> str:
        return self.byte_string().decode("utf-8")

    def variant(self, cls: type) -> Any:
        index = self.fixed(">i", 4)
        try:
            return cls(index)
        except ValueError:
            raise InternalError(f"the library's result holds {index} as a {cls.__name__}") from None

    def end(self) -> None:
        if self.at != len(self.data):
            raise InternalError(f"{len(self.data) - self.at} bytes left over in the library's result")


# ---- arguments, checked and encoded before the library is asked for a buffer ----


class _ByteStringArg:
    """A byte string, copied once straight from the caller's object into its library buffer."""

    __slots__ = ("view",)

    def __init__(self, view: memoryview) -> None:
        self.view = view

    def to_buffer(self, lib: Library, status: CallStatus) -> ByteBuffer:
        n = len(self.view)
        buf = lib.alloc(4 + n, status)
        dst = memoryview((ctypes.c_ubyte * (4 + n)).from_address(buf.data)).cast("B")
        dst[:4] = struct.pack(">i", n)
        dst[4:] = self.view
        return buf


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


def byte_string_arg(value: Any, path: str) -> _ByteStringArg:
    return _ByteStringArg(byte_view(value, path))


def encoded_arg(put: Callable[[Writer, Any, str], None], value: Any, path: str,
                secret: bool = False) -> _EncodedArg:
    w = Writer()
    put(w, value, path)
    return _EncodedArg(w.out if secret else bytes(w.out))


_ENUM_ARGS: dict = {}  # enumeration member -> its argument, which never changes


def enum_arg(value: Any, cls: type, path: str) -> _EncodedArg:
    arg = _ENUM_ARGS.get(value) if type(value) is cls else None
    if arg is None:
        instance(value, cls, path)
        arg = _ENUM_ARGS[value] = _EncodedArg(struct.pack(">i", value.value))
    return arg


TAKE_BYTE_STRING = object()  # result marker: a whole byte string, copied once out of its buffer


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
        self._alloc = self._function(buffers[0], ("u64",), "buffer")
        self._from_bytes = self._function(buffers[1], (BorrowedBytes,), "buffer")
        self._free = self._function(buffers[2], ("buffer",), None)
        self._ops = {
            op: self._function(symbol, args, result)
            for op, (symbol, args, result) in functions.items()
        }

    def _function(self, symbol: str, args: tuple, result: Optional[str]):
        fn = getattr(self._dll, symbol)
        fn.argtypes = [_C_TYPES.get(a, a) for a in args] + [ctypes.POINTER(CallStatus)]
        fn.restype = _C_TYPES[result] if result else None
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
        buf = self._alloc(size, status)
        self._raise_internal(status)
        return buf

    def from_bytes(self, data: bytes | int, n: int, status: CallStatus) -> ByteBuffer:
        buf = self._from_bytes(BorrowedBytes(n, data), status)
        self._raise_internal(status)
        return buf

    def free(self, buf: ByteBuffer, status: CallStatus) -> None:
        self._free(buf, status)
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

    def call(self, op: str, args: tuple, result: Any, error: Optional[Callable[[Reader], Exception]]):
        """Calls `op` with checked arguments (plain integers, or arguments that become buffers)
        and returns its decoded result, or raises its error."""
        fn = self._ops[op]
        status = CallStatus()
        native: list = []
        try:
            for a in args:
                native.append(a if type(a) is int else a.to_buffer(self, status))
        except BaseException:
            for buf in native:
                if type(buf) is ByteBuffer:
                    self.free(buf, CallStatus())
            raise
        finally:
            for a in args:
                if type(a) is _EncodedArg:
                    a.wipe()
        # From here the library owns every argument buffer, so none of them is released again on
        # any path below, whatever interrupts it.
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

    def _result(self, out: Any, result: Any, status: CallStatus) -> Any:
        if result is None or isinstance(out, int):
            return out
        if result is TAKE_BYTE_STRING:
            try:
                n = struct.unpack(">i", ctypes.string_at(out.data, 4))[0] if out.len >= 4 else -1
                if n < 0 or 4 + n != out.len:
                    raise InternalError("the library's byte-string result is malformed")
                return ctypes.string_at(out.data + 4, n)
            finally:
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
            from ._location import LIBRARY_DIR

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
