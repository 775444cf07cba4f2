"""The dynamic symbols of a 64-bit ELF shared object, and the bytes they point at.

Reading the file instead of loading it means a library built for another processor (the aarch64
cross build) is read exactly like a native one: a symbol's address is turned into a file offset
through the loadable segments, so nothing is run and nothing needs to be loadable.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass

from .model import InterfaceError

_SHT_DYNSYM = 11
_SHT_DYNAMIC = 6
_PT_LOAD = 1
_DT_NULL = 0
_DT_SONAME = 14
_SHN_UNDEF = 0


@dataclass(frozen=True)
class Symbol:
    name: str
    value: int  # virtual address
    size: int
    type: int  # STT_*: 1 object, 2 function
    defined: bool


class ElfFile:
    def __init__(self, data: bytes, path: str = "library") -> None:
        self._data = data
        self._path = path
        if data[:4] != b"\x7fELF":
            self._fail("not an ELF file")
        if len(data) < 64 or data[4] != 2:
            self._fail("not a 64-bit ELF file")
        if data[5] not in (1, 2):
            self._fail(f"unknown byte order {data[5]}")
        self._order = "<" if data[5] == 1 else ">"
        (self.machine,) = self._unpack("H", 18)
        phoff, shoff = self._unpack("QQ", 32)
        phentsize, phnum, shentsize, shnum = self._unpack("HHHH", 54)
        self._segments = []
        for i in range(phnum):
            p_type, _, p_offset, p_vaddr, _, p_filesz = self._unpack("IIQQQQ", phoff + i * phentsize)
            if p_type == _PT_LOAD:
                self._segments.append((p_vaddr, p_offset, p_filesz))
        self._sections = [
            self._unpack("IIQQQQII", shoff + i * shentsize) for i in range(shnum)
        ]
        self.symbols = self._dynamic_symbols()
        self.soname = self._soname()

    def read(self, address: int, size: int) -> bytes:
        """`size` bytes at virtual address `address`, which must lie in one loaded segment."""
        for vaddr, offset, filesz in self._segments:
            if vaddr <= address and address + size <= vaddr + filesz:
                start = offset + address - vaddr
                if start + size > len(self._data):
                    break
                return self._data[start : start + size]
        self._fail(f"{size} bytes at address {address:#x} are outside the file's loaded data")

    def _dynamic_symbols(self) -> list[Symbol]:
        table = next((s for s in self._sections if s[1] == _SHT_DYNSYM), None)
        if table is None:
            self._fail("no dynamic symbol table")
        _, _, _, _, offset, size, link, _ = table
        strings = self._section_bytes(link)
        symbols = []
        for at in range(offset, offset + size - size % 24, 24):
            st_name, st_info, _, st_shndx, st_value, st_size = self._unpack("IBBHQQ", at)
            symbols.append(
                Symbol(
                    name=self._string(strings, st_name),
                    value=st_value,
                    size=st_size,
                    type=st_info & 0xF,
                    defined=st_shndx != _SHN_UNDEF,
                )
            )
        return symbols

    def _soname(self) -> str | None:
        dynamic = next((s for s in self._sections if s[1] == _SHT_DYNAMIC), None)
        if dynamic is None:
            return None
        _, _, _, _, offset, size, link, _ = dynamic
        strings = self._section_bytes(link)
        for at in range(offset, offset + size - size % 16, 16):
            tag, value = self._unpack("qQ", at)
            if tag == _DT_NULL:
                break
            if tag == _DT_SONAME:
                return self._string(strings, value)
        return None

    def _section_bytes(self, index: int) -> bytes:
        if index >= len(self._sections):
            self._fail(f"section {index} does not exist")
        _, _, _, _, offset, size, _, _ = self._sections[index]
        if offset + size > len(self._data):
            self._fail(f"section {index} runs past the end of the file")
        return self._data[offset : offset + size]

    def _string(self, table: bytes, offset: int) -> str:
        end = table.find(b"\0", offset)
        if offset >= len(table) or end < 0:
            self._fail("a symbol name runs past its string table")
        return table[offset:end].decode("utf-8", errors="replace")

    def _unpack(self, fmt: str, offset: int) -> tuple:
        fmt = self._order + fmt
        if offset < 0 or offset + struct.calcsize(fmt) > len(self._data):
            self._fail("the file is cut short")
        return struct.unpack_from(fmt, self._data, offset)

    def _fail(self, why: str):
        raise InterfaceError(f"{self._path}: {why}")


def load(path: str) -> ElfFile:
    with open(path, "rb") as f:
        return ElfFile(f.read(), path)
