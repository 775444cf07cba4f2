"""Decodes the description records (docs/interface-records.md, format version 2) into the model.

Every read is checked where it happens: a record that ends early, has bytes left over, or holds
a tag this format does not define is refused as corrupt, naming its symbol.
"""

from __future__ import annotations

import struct

from . import model
from .model import InterfaceError

MAGIC = b"ORSM"
FORMAT_VERSION = 2
HEAD_SIZE = 10  # magic, version, kind, body length
SYMBOL_PREFIX = "BIND_META_"

KINDS = {1: "namespace", 2: "function", 3: "record", 4: "enum", 5: "error"}
_TYPE_TAGS = {
    0x01: "u8",
    0x02: "i8",
    0x03: "u16",
    0x04: "i16",
    0x05: "u32",
    0x06: "i32",
    0x07: "u64",
    0x08: "i64",
    0x09: "bool",
    0x0A: "string",
    0x0B: "bytes",
    0x10: "optional",
    0x11: "list",
    0x20: "enum",
    0x21: "record",
    0x22: "error",
}
_MAX_NESTING = 16  # far beyond any real type; stops a corrupt record from recursing without end


class _Cursor:
    def __init__(self, data: bytes, symbol: str) -> None:
        self._data = data
        self._at = 0
        self._symbol = symbol

    def fail(self, why: str):
        raise InterfaceError(f"{self._symbol}: corrupt record: {why}")

    def _take(self, n: int, what: str) -> bytes:
        if len(self._data) - self._at < n:
            self.fail(f"ends inside {what} (needs {n} bytes at offset {self._at})")
        out = self._data[self._at : self._at + n]
        self._at += n
        return out

    def u8(self, what: str) -> int:
        return self._take(1, what)[0]

    def boolean(self, what: str) -> bool:
        b = self.u8(what)
        if b > 1:
            self.fail(f"{what} is the byte {b:#04x}, not a boolean")
        return b == 1

    def i32(self, what: str) -> int:
        return struct.unpack(">i", self._take(4, what))[0]

    def u64(self, what: str) -> int:
        return struct.unpack(">Q", self._take(8, what))[0]

    def i64(self, what: str) -> int:
        return struct.unpack(">q", self._take(8, what))[0]

    def count(self, what: str) -> int:
        n = self.i32(f"the count of {what}")
        if n < 0:
            self.fail(f"the count of {what} is negative ({n})")
        return n

    def string(self, what: str) -> str:
        raw = self._take(self.count(what), what)
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            self.fail(f"{what} is not UTF-8")

    def end(self) -> None:
        if self._at != len(self._data):
            self.fail(f"{len(self._data) - self._at} bytes left over after the body")


def split_head(symbol: str, head: bytes) -> tuple[str, int]:
    """The kind and body length from a record's head; refuses unknown formats."""
    if len(head) < HEAD_SIZE:
        raise InterfaceError(f"{symbol}: corrupt record: shorter than its {HEAD_SIZE}-byte head")
    if head[:4] != MAGIC:
        raise InterfaceError(f"{symbol}: corrupt record: the magic is {head[:4].hex()}, not 'ORSM'")
    version, kind = head[4], head[5]
    if version != FORMAT_VERSION:
        raise InterfaceError(
            f"{symbol}: record format version {version}; this generator reads version "
            f"{FORMAT_VERSION} only"
        )
    if kind not in KINDS:
        raise InterfaceError(f"{symbol}: record kind {kind} is unknown to this generator")
    (length,) = struct.unpack(">i", head[6:10])
    if length < 0:
        raise InterfaceError(f"{symbol}: corrupt record: negative body length {length}")
    return KINDS[kind], length


def decode(symbol: str, record: bytes):
    """One whole record (head and body) as ('namespace', (library, name)) or (kind, model item)."""
    kind, length = split_head(symbol, record[:HEAD_SIZE])
    if len(record) != HEAD_SIZE + length:
        raise InterfaceError(
            f"{symbol}: corrupt record: its head announces {HEAD_SIZE + length} bytes, "
            f"the symbol holds {len(record)}"
        )
    c = _Cursor(record[HEAD_SIZE:], symbol)
    item = _BODIES[kind](c)
    c.end()
    return kind, item


def _type(c: _Cursor, what: str, depth: int = 0) -> model.Type:
    if depth > _MAX_NESTING:
        c.fail(f"the type of {what} nests more than {_MAX_NESTING} deep")
    tag = c.u8(f"the type of {what}")
    kind = _TYPE_TAGS.get(tag)
    if kind is None:
        c.fail(f"the type of {what} has the unknown tag {tag:#04x}")
    if kind in model.WRAPPERS:
        return model.Type(kind, inner=_type(c, what, depth + 1))
    if kind in model.REFERENCES:
        return model.Type(kind, name=c.string(f"the type name of {what}"))
    return model.Type(kind)


def _opt_type(c: _Cursor, what: str):
    return _type(c, what) if c.boolean(f"the presence of {what}") else None


def _default(c: _Cursor, what: str):
    if not c.boolean(f"the presence of the default of {what}"):
        return None
    tag = c.u8(f"the default of {what}")
    if tag == 1:
        return model.Absent()
    if tag == 2:
        return c.u64(f"the default of {what}")
    if tag == 3:
        return c.i64(f"the default of {what}")
    if tag == 4:
        return c.boolean(f"the default of {what}")
    if tag == 5:
        return c.string(f"the default of {what}")
    c.fail(f"the default of {what} has the unknown literal tag {tag:#04x}")


def _fields(c: _Cursor, owner: str) -> tuple[model.Field, ...]:
    out = []
    for _ in range(c.count(f"the fields of {owner}")):
        name = c.string(f"a field name of {owner}")
        what = f"field {owner}.{name}"
        out.append(
            model.Field(
                name=name,
                type=_type(c, what),
                default=_default(c, what),
                secret=c.boolean(f"the secret flag of {what}"),
                docs=c.string(f"the documentation of {what}"),
            )
        )
    return tuple(out)


def _namespace(c: _Cursor):
    return c.string("the library name"), c.string("the namespace name")


def _function(c: _Cursor) -> model.Function:
    module_path = c.string("the module path")
    name = c.string("the function name")
    if c.boolean(f"the asynchronous flag of {name}"):
        c.fail(f"function {name} is asynchronous, which this generator cannot map")
    params = []
    for _ in range(c.count(f"the parameters of {name}")):
        pname = c.string(f"a parameter name of {name}")
        what = f"parameter {pname} of {name}"
        params.append(
            model.Param(
                name=pname,
                type=_type(c, what),
                default=_default(c, what),
                secret=c.boolean(f"the secret flag of {what}"),
            )
        )
    return model.Function(
        module_path=module_path,
        name=name,
        params=tuple(params),
        result=_opt_type(c, f"the result of {name}"),
        error=_opt_type(c, f"the error of {name}"),
        docs=c.string(f"the documentation of {name}"),
    )


def _record(c: _Cursor) -> model.Record:
    module_path = c.string("the module path")
    name = c.string("the record name")
    return model.Record(module_path, name, _fields(c, name), c.string(f"the documentation of {name}"))


def _enum(c: _Cursor) -> model.Enum:
    module_path = c.string("the module path")
    name = c.string("the enumeration name")
    variants = tuple(
        model.Variant(c.string(f"a variant name of {name}"), c.string(f"a variant's docs in {name}"))
        for _ in range(c.count(f"the variants of {name}"))
    )
    return model.Enum(module_path, name, variants, c.string(f"the documentation of {name}"))


def _error(c: _Cursor) -> model.Error:
    module_path = c.string("the module path")
    name = c.string("the error name")
    variants = []
    for _ in range(c.count(f"the variants of {name}")):
        vname = c.string(f"a variant name of {name}")
        fields = _fields(c, f"{name}.{vname}")
        variants.append(model.ErrorVariant(vname, fields, c.string(f"the docs of {name}.{vname}")))
    return model.Error(module_path, name, tuple(variants), c.string(f"the documentation of {name}"))


_BODIES = {
    "namespace": _namespace,
    "function": _function,
    "record": _record,
    "enum": _enum,
    "error": _error,
}
