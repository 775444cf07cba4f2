"""The exports of a WebAssembly module, and the bytes its data symbols point at.

The counterpart of elf.py for the wasm32 build: a data symbol is exported as an immutable global
whose initial value is its address in linear memory, and the memory's initial bytes are the
module's active data segments. Nothing is run. A module records no sizes of its data symbols, so
each symbol's size is 0 (unknown), which the reader accepts: a record's head gives its length.
"""

from __future__ import annotations

import os

from .elf import Symbol
from .model import InterfaceError

MAGIC = b"\0asm"
_STT_OBJECT, _STT_FUNC = 1, 2
_SECTION_IMPORT, _SECTION_GLOBAL, _SECTION_EXPORT, _SECTION_DATA = 2, 6, 7, 11
_EXPORT_FUNC, _EXPORT_GLOBAL = 0, 3
_I32_CONST, _END = 0x41, 0x0B


class WasmModule:
    def __init__(self, data: bytes, path: str = "module") -> None:
        self._data = data
        self._path = path
        if data[:4] != MAGIC:
            self._fail("not a WebAssembly module")
        if data[4:8] != b"\x01\x00\x00\x00":
            self._fail("not a version 1 WebAssembly module")
        self._imported_globals = 0
        self._globals: list[int | None] = []  # the i32.const initial value of each defined global
        self._segments: list[tuple[int, bytes]] = []  # (address, bytes) of each active segment
        exports: list[tuple[str, int, int]] = []
        at = 8
        while at < len(data):
            section, at = data[at], at + 1
            size, at = self._uleb(at)
            end = at + size
            if end > len(data):
                self._fail(f"section {section} runs past the end of the file")
            if section == _SECTION_IMPORT:
                self._imports(at, end)
            elif section == _SECTION_GLOBAL:
                self._read_globals(at, end)
            elif section == _SECTION_EXPORT:
                exports = self._exports(at, end)
            elif section == _SECTION_DATA:
                self._data_segments(at, end)
            at = end
        self.symbols = [self._symbol(name, kind, index) for name, kind, index in exports
                        if kind in (_EXPORT_FUNC, _EXPORT_GLOBAL)]
        # A module has no soname; the binding names it by its file.
        self.soname = os.path.basename(path)

    def read(self, address: int, size: int) -> bytes:
        """`size` bytes of the initial memory at `address`, which must lie in one data segment."""
        for start, body in self._segments:
            if start <= address and address + size <= start + len(body):
                return body[address - start : address - start + size]
        self._fail(f"{size} bytes at address {address:#x} are outside the module's data")

    def _symbol(self, name: str, kind: int, index: int) -> Symbol:
        if kind == _EXPORT_FUNC:
            return Symbol(name=name, value=index, size=0, type=_STT_FUNC, defined=True)
        local = index - self._imported_globals
        value = self._globals[local] if 0 <= local < len(self._globals) else None
        # A global without a constant address (the stack pointer, an imported one) is no data.
        return Symbol(name=name, value=value or 0, size=0, type=_STT_OBJECT, defined=value is not None)

    def _imports(self, at: int, end: int) -> None:
        n, at = self._uleb(at)
        for _ in range(n):
            _, at = self._name(at)
            _, at = self._name(at)
            kind, at = self._byte(at), at + 1
            if kind == 0:  # function: type index
                _, at = self._uleb(at)
            elif kind == 1:  # table: element type, limits
                at = self._limits(at + 1)
            elif kind == 2:  # memory: limits
                at = self._limits(at)
            elif kind == 3:  # global: value type, mutability
                self._imported_globals += 1
                at += 2
            else:
                self._fail(f"unknown import kind {kind}")
        if at != end:
            self._fail("the import section does not end where its size says")

    def _read_globals(self, at: int, end: int) -> None:
        n, at = self._uleb(at)
        for _ in range(n):
            op, at = self._byte(at + 2), at + 3  # after the value type and mutability
            value = None
            if op == _I32_CONST:
                value, at = self._sleb(at)
                value &= 0xFFFF_FFFF
            elif op == 0x42:  # i64.const
                _, at = self._sleb(at)
            elif op in (0x43, 0x44):  # f32.const, f64.const
                at += 4 if op == 0x43 else 8
            elif op == 0x23:  # global.get
                _, at = self._uleb(at)
            else:
                self._fail(f"a global's initialiser starts with the unknown instruction {op:#x}")
            if self._byte(at) != _END:
                self._fail("a global's initialiser is not a single constant")
            self._globals.append(value)
            at += 1
        if at != end:
            self._fail("the global section does not end where its size says")

    def _exports(self, at: int, end: int) -> list[tuple[str, int, int]]:
        n, at = self._uleb(at)
        out = []
        for _ in range(n):
            name, at = self._name(at)
            kind, at = self._byte(at), at + 1
            index, at = self._uleb(at)
            out.append((name, kind, index))
        if at != end:
            self._fail("the export section does not end where its size says")
        return out

    def _data_segments(self, at: int, end: int) -> None:
        n, at = self._uleb(at)
        for _ in range(n):
            flags, at = self._uleb(at)
            if flags == 1:  # passive: not in the initial memory
                size, at = self._uleb(at)
                at += size
                continue
            if flags == 2:
                _, at = self._uleb(at)  # memory index
            elif flags != 0:
                self._fail(f"unknown data segment kind {flags}")
            if self._byte(at) != _I32_CONST:
                self._fail("a data segment's address is not a constant")
            address, at = self._sleb(at + 1)
            if self._byte(at) != _END:
                self._fail("a data segment's address is not a single constant")
            size, at = self._uleb(at + 1)
            if at + size > end:
                self._fail("a data segment runs past its section")
            self._segments.append((address & 0xFFFF_FFFF, self._data[at : at + size]))
            at += size
        if at != end:
            self._fail("the data section does not end where its size says")

    def _limits(self, at: int) -> int:
        flags, at = self._byte(at), at + 1
        _, at = self._uleb(at)
        if flags & 1:
            _, at = self._uleb(at)
        return at

    def _name(self, at: int) -> tuple[str, int]:
        n, at = self._uleb(at)
        if at + n > len(self._data):
            self._fail("a name runs past the end of the file")
        return self._data[at : at + n].decode("utf-8", errors="replace"), at + n

    def _byte(self, at: int) -> int:
        if at >= len(self._data):
            self._fail("the file is cut short")
        return self._data[at]

    def _uleb(self, at: int) -> tuple[int, int]:
        return self._leb(at, signed=False)

    def _sleb(self, at: int) -> tuple[int, int]:
        return self._leb(at, signed=True)

    def _leb(self, at: int, signed: bool) -> tuple[int, int]:
        """A LEB128 integer at `at`, and the offset after it."""
        value, shift = 0, 0
        while True:
            b = self._byte(at)
            at += 1
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                if signed and b & 0x40:
                    value -= 1 << shift
                return value, at
            if shift > 63:
                self._fail("an integer is longer than its type")

    def _fail(self, why: str):
        raise InterfaceError(f"{self._path}: {why}")


def is_module(path: str) -> bool:
    with open(path, "rb") as f:
        return f.read(4) == MAGIC


def load(path: str) -> WasmModule:
    with open(path, "rb") as f:
        return WasmModule(f.read(), path)
