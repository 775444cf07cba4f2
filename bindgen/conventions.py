"""The names under which a library exports its interface, as its C header and
docs/interface-records.md write them down. They are not in the records: they follow from the
namespace and the operation names.
"""

from __future__ import annotations

from . import model


def record_symbol(namespace: str, kind: str, name: str) -> str:
    """The description record of one element: BIND_META_<NAMESPACE>_<KIND>_<NAME>."""
    if kind == "namespace":
        return f"BIND_META_NAMESPACE_{namespace.upper()}"
    word = {"function": "FUNC", "record": "RECORD", "enum": "ENUM", "error": "ERROR"}[kind]
    return f"BIND_META_{namespace.upper()}_{word}_{name.upper()}"


def symbols(namespace: str, library: str, soname: str | None, operations: list[str]) -> model.Symbols:
    return model.Symbols(
        soname=soname or f"lib{library}.so",
        contract_version=f"ffi_{namespace}_contract_version",
        buffer_alloc=f"ffi_{namespace}_buffer_alloc",
        buffer_from_bytes=f"ffi_{namespace}_buffer_from_bytes",
        buffer_free=f"ffi_{namespace}_buffer_free",
        functions={op: f"bind_{namespace}_fn_func_{op}" for op in operations},
        checksums={op: f"bind_{namespace}_checksum_func_{op}" for op in operations},
    )
