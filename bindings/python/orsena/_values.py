"""The host side of the values a generated Python binding passes: checking them (every message
names the argument or field), their wire form, and the exceptions and record behaviour the
generated types share. Nothing here touches the library.
"""

from __future__ import annotations

import dataclasses
import enum
import operator
import struct
from typing import TYPE_CHECKING, Any, TypeVar, Union

if TYPE_CHECKING:
    from _typeshed import DataclassInstance

_T = TypeVar("_T")
_E = TypeVar("_E", bound=enum.Enum)

_MAX_COUNT = 2**31 - 1  # counts in the wire form are signed 32-bit


# ---- failures that are not the interface's own errors ----


class Error(Exception):
    """Base of every error of this package's own: the library's errors (OrsenaError), an internal
    failure, a library of another version, a file that changed while it was read, a recording
    already sealed. `except orsena.Error` catches them all."""


class InternalError(Error):
    """The library failed inside a call for a reason that is not an error of the interface: an
    argument it could not decode, or an internal failure. Carries the library's message."""

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message


class IncompatibleLibrary(Error, ImportError):
    """The library found at load time is not the one this binding was generated for."""


class InterfaceErrorBase(Error):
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


def record_repr(self: DataclassInstance) -> str:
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


def instance(value: object, cls: Union[type[_T], tuple[type[_T], ...]], path: str) -> _T:
    if not isinstance(value, cls):
        expected = " or ".join(c.__name__ for c in cls) if isinstance(cls, tuple) else cls.__name__
        raise TypeError(f"{path}: expected {expected}, got {type(value).__name__}")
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

    def fixed(self, fmt: str, size: int) -> int:
        """An integer of the struct format `fmt`, `size` bytes long."""
        if self.at + size > len(self.data):
            raise InternalError(f"the library's result ends early (offset {self.at})")
        v: int = struct.unpack_from(fmt, self.data, self.at)[0]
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

    def variant(self, cls: type[_E]) -> _E:
        index = self.fixed(">i", 4)
        try:
            return cls(index)
        except ValueError:
            raise InternalError(f"the library's result holds {index} as a {cls.__name__}") from None

    def end(self) -> None:
        if self.at != len(self.data):
            raise InternalError(f"{len(self.data) - self.at} bytes left over in the library's result")
