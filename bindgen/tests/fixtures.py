"""Hand-made inputs for the generator's tests: description records written byte by byte after
docs/interface-records.md (format version 2), and minimal ELF shared objects that export them.
The ELF files place their data at an address other than its file offset, as real ones do."""

from __future__ import annotations

import struct

EM_X86_64, EM_AARCH64 = 62, 183
_BASE = 0x10000  # virtual address of file offset 0


# ---- records ----

def s(text: str) -> bytes:
    raw = text.encode("utf-8")
    return struct.pack(">i", len(raw)) + raw


def flag(value: bool) -> bytes:
    return b"\x01" if value else b"\x00"


def count(items) -> bytes:
    return struct.pack(">i", len(items)) + b"".join(items)


U8, I16, U32, U64, BOOL, STRING, BYTES = b"\x01", b"\x04", b"\x05", b"\x07", b"\x09", b"\x0a", b"\x0b"


def opt(t: bytes) -> bytes:
    return b"\x10" + t


def seq(t: bytes) -> bytes:
    return b"\x11" + t


def enum_t(name: str) -> bytes:
    return b"\x20" + s(name)


def record_t(name: str) -> bytes:
    return b"\x21" + s(name)


def error_t(name: str) -> bytes:
    return b"\x22" + s(name)


NO_DEFAULT, ABSENT = b"\x00", b"\x01\x01"


def unsigned(v: int) -> bytes:
    return b"\x01\x02" + struct.pack(">Q", v)


def signed(v: int) -> bytes:
    return b"\x01\x03" + struct.pack(">q", v)


def text(v: str) -> bytes:
    return b"\x01\x05" + s(v)


def wrap(kind: int, body: bytes, version: int = 2) -> bytes:
    return b"ORSM" + bytes([version, kind]) + struct.pack(">i", len(body)) + body


def param(name: str, t: bytes, default: bytes = NO_DEFAULT, secret: bool = False) -> bytes:
    return s(name) + t + default + flag(secret)


def field(name: str, t: bytes, default: bytes = NO_DEFAULT, secret: bool = False, docs: str = "") -> bytes:
    return s(name) + t + default + flag(secret) + s(docs)


def opt_type(t) -> bytes:
    return b"\x00" if t is None else b"\x01" + t


def namespace(library: str = "demo", name: str = "demo_api") -> bytes:
    return wrap(1, s(library) + s(name))


def function(name, params, result=None, error=None, docs="", is_async=False, module="demo_api") -> bytes:
    return wrap(2, s(module) + s(name) + flag(is_async) + count(params) + opt_type(result)
                + opt_type(error) + s(docs))


def record(name, fields, docs="", module="demo_api") -> bytes:
    return wrap(3, s(module) + s(name) + count(fields) + s(docs))


def enum(name, variants, docs="", module="demo_api") -> bytes:
    return wrap(4, s(module) + s(name) + count([s(n) + s(d) for n, d in variants]) + s(docs))


def error(name, variants, docs="", module="demo_api") -> bytes:
    body = [s(n) + count(fields) + s(d) for n, fields, d in variants]
    return wrap(5, s(module) + s(name) + count(body) + s(docs))


def demo_records() -> dict[str, bytes]:
    """A small interface with one of everything the real one has, and a few things it has not."""
    return {
        "BIND_META_NAMESPACE_DEMO": namespace(),
        "BIND_META_DEMO_ENUM_COLOR": enum("Color", [("Red", "Warm."), ("DarkBlue", "Cold.")], "A colour."),
        "BIND_META_DEMO_RECORD_POINT": record("Point", [
            field("x", I16, signed(-1), docs="Across."),
            field("label", STRING, text("origin"), docs="Its name,\non two lines."),
            field("tags", seq(STRING), docs="Tags."),
            field("note", opt(BYTES), ABSENT, secret=True, docs="Private."),
        ], "A point."),
        "BIND_META_DEMO_ERROR_DEMOERROR": error("DemoError", [
            ("Bad", [field("reason", STRING, docs="What was wrong.")], "Bad input."),
            ("Worse", [field("code", U8, docs="A code."), field("token", STRING, secret=True, docs="Hidden.")],
             "Worse."),
        ], "Why a call failed."),
        "BIND_META_DEMO_FUNC_PING": function("ping", [
            param("color", enum_t("Color")),
            param("point", record_t("Point")),
            param("token", BYTES, secret=True),
            param("when", U64),
            param("other", opt(record_t("Point")), ABSENT),
        ], result=seq(record_t("Point")), error=error_t("DemoError"),
            docs="Pings `color`; see [`count`], [`Point`] and [`nothing`]."),
        "BIND_META_DEMO_FUNC_COUNT": function("count", [param("on", BOOL)], result=U32, docs="Counts."),
    }


def exported_functions(records: dict[str, bytes]) -> list[str]:
    """The functions the calling conventions say a library with these records exports."""
    ops = []
    for symbol, raw in records.items():
        if symbol.startswith("BIND_META_DEMO_FUNC_"):
            ops.append(symbol[len("BIND_META_DEMO_FUNC_"):].lower())
    names = ["ffi_demo_contract_version", "ffi_demo_buffer_alloc", "ffi_demo_buffer_from_bytes",
             "ffi_demo_buffer_free"]
    for op in ops:
        names += [f"bind_demo_fn_func_{op}", f"bind_demo_checksum_func_{op}"]
    return names


# ---- ELF ----

def elf(objects: dict[str, bytes], functions: list[str] = (), machine: int = EM_X86_64,
        soname: str = "libdemo.so.1") -> bytes:
    """A 64-bit little-endian ELF shared object exporting `objects` (name -> bytes) as data and
    `functions` as function symbols; laid out as header, one loadable segment, then sections."""
    header_size, phdr_size = 64, 56
    data = bytearray()
    symbols = []  # (name, offset, size, type)
    for name, raw in objects.items():
        symbols.append((name, header_size + phdr_size + len(data), len(raw), 1))
        data += raw
    for name in functions:
        symbols.append((name, header_size + phdr_size + len(data), 4, 2))
        data += b"\xc3\x00\x00\x00"
    dynstr = bytearray(b"\0")
    dynsym = bytearray(24)
    for name, offset, size, kind in symbols:
        dynsym += struct.pack("<IBBHQQ", len(dynstr), 0x10 | kind, 0, 1, _BASE + offset, size)
        dynstr += name.encode() + b"\0"
    dynamic = struct.pack("<qQ", 14, len(dynstr)) + struct.pack("<qQ", 0, 0)
    dynstr += soname.encode() + b"\0"
    shstrtab = b"\0.rodata\0.dynstr\0.dynsym\0.dynamic\0.shstrtab\0"

    body = bytearray(data)
    at = header_size + phdr_size
    offsets = {}
    for key, blob in (("dynstr", dynstr), ("dynsym", dynsym), ("dynamic", dynamic), ("shstrtab", shstrtab)):
        offsets[key] = at + len(body)
        body += blob
    shoff = at + len(body)
    sections = [
        (0, 0, 0, 0, 0, 0),
        (1, 1, at, len(data), 0, 0),  # .rodata: PROGBITS
        (9, 3, offsets["dynstr"], len(dynstr), 0, 0),
        (17, 11, offsets["dynsym"], len(dynsym), 2, 1),
        (25, 6, offsets["dynamic"], len(dynamic), 2, 0),
        (34, 3, offsets["shstrtab"], len(shstrtab), 0, 0),
    ]
    total = shoff + 64 * len(sections)
    out = bytearray(b"\x7fELF\x02\x01\x01" + bytes(9))
    out += struct.pack("<HHIQQQIHHHHHH", 3, machine, 1, 0, header_size, shoff, 0, header_size,
                       phdr_size, 1, 64, len(sections), 5)
    out += struct.pack("<IIQQQQQQ", 1, 4, 0, _BASE, _BASE, shoff, shoff, 0x1000)
    out += body
    for name, kind, offset, size, link, info in sections:
        addr = _BASE + offset if kind else 0
        out += struct.pack("<IIQQQQIIQQ", name, kind, 0, addr, offset, size, link, info, 1, 0)
    assert len(out) == total
    return bytes(out)


def demo_library(path, records: dict[str, bytes] | None = None, machine: int = EM_X86_64) -> str:
    records = demo_records() if records is None else records
    with open(path, "wb") as f:
        f.write(elf(records, exported_functions(records), machine))
    return str(path)


# ---- WebAssembly modules ----

def uleb(v: int) -> bytes:
    out = bytearray()
    while True:
        b, v = v & 0x7F, v >> 7
        out.append(b | (0x80 if v else 0))
        if not v:
            return bytes(out)


def sleb(v: int) -> bytes:
    out = bytearray()
    while True:
        b, v = v & 0x7F, v >> 7
        done = (v == 0 and not b & 0x40) or (v == -1 and b & 0x40)
        out.append(b | (0 if done else 0x80))
        if done:
            return bytes(out)


def _section(kind: int, items: list[bytes]) -> bytes:
    body = uleb(len(items)) + b"".join(items)
    return bytes([kind]) + uleb(len(body)) + body


def _name(text: str) -> bytes:
    raw = text.encode()
    return uleb(len(raw)) + raw


def wasm(objects: dict[str, bytes], functions: list[str] = (), base: int = 1024) -> bytes:
    """A module as wasm-ld lays one out: one imported global first (so that indices are offset),
    each object an immutable i32 global holding its address, all objects in one active data
    segment at `base`, and the functions exported (their bodies are never read, so none)."""
    data, globals_, exports = bytearray(), [], []
    for i, (name, raw) in enumerate(objects.items()):
        globals_.append(b"\x7f\x00\x41" + sleb(base + len(data)) + b"\x0b")
        exports.append(_name(name) + b"\x03" + uleb(1 + i))
        data += raw
    # The stack pointer: mutable, and no data symbol.
    globals_.append(b"\x7f\x01\x41" + sleb(65536) + b"\x0b")
    exports.append(_name("__stack_pointer") + b"\x03" + uleb(1 + len(objects)))
    exports += [_name(f) + b"\x00" + uleb(i) for i, f in enumerate(functions)]
    imports = [_name("env") + _name("imported") + b"\x03\x7f\x00"]
    segment = b"\x00\x41" + sleb(base) + b"\x0b" + uleb(len(data)) + bytes(data)
    return (b"\0asm\x01\x00\x00\x00" + _section(2, imports) + _section(6, globals_)
            + _section(7, exports) + _section(11, [segment]))


def demo_module(path, records: dict[str, bytes] | None = None) -> str:
    records = demo_records() if records is None else records
    with open(path, "wb") as f:
        f.write(wasm(records, exported_functions(records)))
    return str(path)
