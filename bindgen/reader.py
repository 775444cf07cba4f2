"""From a built shared library to the model: its description records, checked for consistency,
and the exported names the calling conventions give them.
"""

from __future__ import annotations

import os
import re

from . import conventions, elf, model, records, wasm
from .model import InterfaceError

_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
_STT_FUNC = 2


def read(path: str, namespace: str | None = None) -> model.Interface:
    """The interface of one namespace of the library at `path`. A library may describe several
    (the contract and an interface of the project's own beside it); without `namespace`, the one
    named after the library's file (liborsena_ffi.so: orsena_ffi) is read, or the only one."""
    image = wasm.load(path) if wasm.is_module(path) else elf.load(path)
    found = sorted(
        (s for s in image.symbols if s.defined and s.name.startswith(records.SYMBOL_PREFIX)),
        key=lambda s: s.name,
    )
    if not found:
        raise InterfaceError(f"{path}: exports no description records ({records.SYMBOL_PREFIX}*)")
    found = _of_namespace(path, found, namespace)
    decoded = [(s.name, *records.decode(s.name, _record_bytes(image, s))) for s in found]

    namespaces = [(sym, item) for sym, kind, item in decoded if kind == "namespace"]
    if len(namespaces) != 1:
        raise InterfaceError(f"{path}: {len(namespaces)} namespace records, expected exactly one")
    _, (library, namespace) = namespaces[0]
    for what, name in (("library", library), ("namespace", namespace)):
        _identifier(name, f"the {what} name")
    iface = model.Interface(library=library, namespace=namespace)
    lists = {"function": iface.functions, "record": iface.records, "enum": iface.enums,
             "error": iface.errors}
    for sym, kind, item in decoded:
        if kind == "namespace":
            continue
        expected = conventions.record_symbol(library, kind, item.name)
        if sym != expected:
            raise InterfaceError(f"{sym}: holds the {kind} {item.name}, which belongs in {expected}")
        lists[kind].append(item)
    check(iface)

    iface.symbols = conventions.symbols(library, image.soname, [f.name for f in iface.functions])
    exported = {s.name for s in image.symbols if s.defined and s.type == _STT_FUNC}
    s = iface.symbols
    needed = [s.contract_version, s.buffer_alloc, s.buffer_from_bytes, s.buffer_free]
    needed += list(s.functions.values()) + list(s.checksums.values())
    missing = [n for n in needed if n not in exported]
    if missing:
        raise InterfaceError(f"{path}: the records describe functions it does not export: "
                             + ", ".join(missing))
    return iface


def _of_namespace(path: str, found: list, namespace: str | None) -> list:
    heads = conventions.namespace_symbols(s.name for s in found)
    if namespace is None:
        stem = os.path.basename(path).split(".")[0]
        stem = stem[3:] if stem.startswith("lib") else stem
        if len(heads) == 1:
            namespace = heads[0]
        elif stem in heads:
            namespace = stem
        else:
            raise InterfaceError(f"{path}: describes the namespaces {', '.join(heads)}; "
                                 "name one with --namespace")
    if namespace not in heads:
        raise InterfaceError(f"{path}: describes no namespace {namespace!r} "
                             f"(it describes {', '.join(heads) or 'none'})")
    mine = conventions.record_prefix(namespace)
    others = [conventions.record_prefix(n) for n in heads if n != namespace]
    head = conventions.record_symbol(namespace, "namespace", "")
    return [s for s in found if s.name == head
            or (s.name.startswith(mine) and not any(s.name.startswith(o) for o in others
                                                    if len(o) > len(mine)))]


def _record_bytes(image: elf.ElfFile | wasm.WasmModule, symbol: elf.Symbol) -> bytes:
    if symbol.size and symbol.size < records.HEAD_SIZE:
        raise InterfaceError(f"{symbol.name}: corrupt record: {symbol.size} bytes, shorter than a head")
    _, length = records.split_head(symbol.name, image.read(symbol.value, records.HEAD_SIZE))
    size = records.HEAD_SIZE + length
    if symbol.size and symbol.size != size:
        raise InterfaceError(
            f"{symbol.name}: corrupt record: its head announces {size} bytes, "
            f"the symbol holds {symbol.size}"
        )
    return image.read(symbol.value, size)


def check(iface: model.Interface) -> None:
    """Refuses what no binding could express: dangling or misplaced type names, duplicate names,
    defaults that do not fit their type, empty enumerations."""
    named = iface.enums + iface.records + iface.errors
    _unique([x.name for x in named], "the type")
    _unique([f.name for f in iface.functions], "the function")
    for x in named + iface.functions:
        if x.module_path != iface.namespace:
            raise InterfaceError(
                f"{x.name}: module path {x.module_path!r}, not the namespace {iface.namespace!r}")
    for x in named + iface.functions:
        _identifier(x.name, f"the name {x.name!r}")
    for e in iface.enums:
        _variants([v.name for v in e.variants], e.name)
    for r in iface.records:
        _members(iface, r.fields, r.name)
    for er in iface.errors:
        _variants([v.name for v in er.variants], er.name)
        for v in er.variants:
            _members(iface, v.fields, f"{er.name}.{v.name}")
    for f in iface.functions:
        _members(iface, f.params, f.name)
        if f.result is not None:
            _value_type(iface, f.result, f"the result of {f.name}")
        if f.error is not None and f.error.kind != "error":
            raise InterfaceError(f"the error of {f.name} is a {f.error.describe()}, not an error type")
        if f.error is not None:
            _resolve(iface, f.error, f"the error of {f.name}")


def _members(iface, members, owner: str) -> None:
    _unique([m.name for m in members], f"{owner}: the member")
    for m in members:
        what = f"{owner}.{m.name}"
        _identifier(m.name, what)
        _value_type(iface, m.type, what)
        if m.default is not None:
            _check_default(m.type, m.default, what)


def _value_type(iface, t: model.Type, what: str) -> None:
    if t.kind == "error":
        raise InterfaceError(f"{what}: an error type cannot be a value")
    if t.kind == "optional" and t.inner.kind == "optional":
        raise InterfaceError(f"{what}: cannot map an optional optional value")
    if t.kind in model.WRAPPERS:
        _value_type(iface, t.inner, what)
    elif t.kind in model.REFERENCES:
        _resolve(iface, t, what)


def _resolve(iface, t: model.Type, what: str) -> None:
    try:
        iface.lookup(t)
    except StopIteration:
        raise InterfaceError(f"{what}: refers to the {t.kind} {t.name}, which no record describes")


def _check_default(t: model.Type, d, what: str) -> None:
    if isinstance(d, model.Absent):
        fits = t.kind == "optional"
    elif isinstance(d, bool):
        fits = t.kind == "bool"
    elif isinstance(d, int):
        fits = t.is_integer and _in_range(t.kind, d)
    else:
        fits = t.kind == "string"
    if not fits:
        raise InterfaceError(f"{what}: the default {d!r} does not fit the type {t.describe()}")


def _in_range(kind: str, value: int) -> bool:
    signed, bits = model.INTEGERS[kind]
    low = -(1 << (bits - 1)) if signed else 0
    high = (1 << (bits - 1 if signed else bits)) - 1
    return low <= value <= high


def _variants(names: list[str], owner: str) -> None:
    if not names:
        raise InterfaceError(f"{owner} has no variants")
    _unique(names, f"{owner}: the variant")
    for n in names:
        _identifier(n, f"{owner}.{n}")


def _unique(names: list[str], what: str) -> None:
    seen = set()
    for n in names:
        if n in seen:
            raise InterfaceError(f"{what} {n} appears twice")
        seen.add(n)


def _identifier(name: str, what: str) -> None:
    if not _IDENTIFIER.match(name):
        raise InterfaceError(f"{what}: {name!r} is not an identifier")
