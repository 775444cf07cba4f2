"""The interface as the description records state it, independent of any host language.

The reader fills these from a built library; each emitter turns one into source code. Nothing
here knows a byte of the record format or a word of a host language.
"""

from __future__ import annotations

import hashlib
from dataclasses import dataclass, field
from typing import Optional, Union

# Leaf types that need nothing more than their tag.
INTEGERS = {
    "u8": (False, 8),
    "i8": (True, 8),
    "u16": (False, 16),
    "i16": (True, 16),
    "u32": (False, 32),
    "i32": (True, 32),
    "u64": (False, 64),
    "i64": (True, 64),
}
SCALARS = set(INTEGERS) | {"bool", "string", "bytes"}
WRAPPERS = {"optional", "list"}
REFERENCES = {"enum", "record", "error"}


@dataclass(frozen=True)
class Type:
    """A scalar (`kind` in SCALARS), a wrapper around `inner`, or a reference to `name`."""

    kind: str
    inner: Optional[Type] = None
    name: Optional[str] = None

    @property
    def is_integer(self) -> bool:
        return self.kind in INTEGERS

    def describe(self) -> str:
        if self.kind in WRAPPERS:
            return f"{self.kind} {self.inner.describe()}"
        if self.kind in REFERENCES:
            return f"{self.kind} {self.name}"
        return self.kind


@dataclass(frozen=True)
class Absent:
    """The default of an optional value that is left out."""


Default = Union[Absent, int, bool, str]


@dataclass(frozen=True)
class Param:
    name: str
    type: Type
    default: Optional[Default]
    secret: bool


@dataclass(frozen=True)
class Field:
    name: str
    type: Type
    default: Optional[Default]
    secret: bool
    docs: str


@dataclass(frozen=True)
class Variant:
    name: str
    docs: str


@dataclass(frozen=True)
class ErrorVariant:
    name: str
    fields: tuple[Field, ...]
    docs: str


@dataclass(frozen=True)
class Function:
    module_path: str
    name: str
    params: tuple[Param, ...]
    result: Optional[Type]
    error: Optional[Type]
    docs: str


@dataclass(frozen=True)
class Record:
    module_path: str
    name: str
    fields: tuple[Field, ...]
    docs: str


@dataclass(frozen=True)
class Enum:
    module_path: str
    name: str
    variants: tuple[Variant, ...]
    docs: str


@dataclass(frozen=True)
class Error:
    module_path: str
    name: str
    variants: tuple[ErrorVariant, ...]
    docs: str


@dataclass(frozen=True)
class Symbols:
    """The exported names a caller needs, derived from the namespace by the calling conventions."""

    soname: str
    contract_version: str
    buffer_alloc: str
    buffer_from_bytes: str
    buffer_free: str
    functions: dict[str, str]  # operation name -> exported function
    checksums: dict[str, str]  # operation name -> checksum function


@dataclass
class Interface:
    library: str
    namespace: str
    functions: list[Function] = field(default_factory=list)
    records: list[Record] = field(default_factory=list)
    enums: list[Enum] = field(default_factory=list)
    errors: list[Error] = field(default_factory=list)
    # What the binding checks at load, read from the built library.
    symbols: Optional[Symbols] = None
    contract_version: Optional[int] = None
    checksums: dict[str, int] = field(default_factory=dict)  # operation name -> value

    def lookup(self, t: Type) -> Union[Enum, Record, Error]:
        table = {"enum": self.enums, "record": self.records, "error": self.errors}[t.kind]
        return next(x for x in table if x.name == t.name)


def shape(f: Function) -> str:
    """An operation's interface shape in one line: name, parameters and types, result, error."""
    params = ", ".join(f"{p.name}: {p.type.describe()}" for p in f.params)
    result = f.result.describe() if f.result is not None else "none"
    error = f.error.describe() if f.error is not None else "none"
    return f"{f.name}({params}) -> {result} ! {error}"


def shape_checksum(f: Function) -> int:
    """The first two bytes of the SHA-256 of `shape(f)`, big-endian."""
    return int.from_bytes(hashlib.sha256(shape(f).encode()).digest()[:2], "big")


class InterfaceError(Exception):
    """The library's description cannot be turned into a binding; the message says why."""
