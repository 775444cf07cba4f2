"""The names under which a library exports its interface, as docs/interface-records.md writes
them down. They are not in the records: they follow from the namespace record's `library` field
and the operation names.
"""

from __future__ import annotations

from . import model


def record_symbol(library: str, kind: str, name: str) -> str:
    """The description record of one element: BIND_META_<LIBRARY>_<KIND>_<NAME>."""
    if kind == "namespace":
        return f"BIND_META_NAMESPACE_{library.upper()}"
    word = {"function": "FUNC", "record": "RECORD", "enum": "ENUM", "error": "ERROR"}[kind]
    return f"BIND_META_{library.upper()}_{word}_{name.upper()}"


def symbols(library: str, soname: str | None, operations: list[str]) -> model.Symbols:
    return model.Symbols(
        soname=soname or f"lib{library}.so",
        contract_version=f"ffi_{library}_contract_version",
        buffer_alloc=f"ffi_{library}_buffer_alloc",
        buffer_from_bytes=f"ffi_{library}_buffer_from_bytes",
        buffer_free=f"ffi_{library}_buffer_free",
        functions={op: f"bind_{library}_fn_func_{op}" for op in operations},
        checksums={op: f"bind_{library}_checksum_func_{op}" for op in operations},
    )


def record_prefix(library: str) -> str:
    """What the records of a namespace's elements start with: BIND_META_<LIBRARY>_."""
    return f"BIND_META_{library.upper()}_"


def namespace_symbols(names) -> list[str]:
    """The namespaces whose records are among `names`, by their namespace records, in lower case."""
    head = "BIND_META_NAMESPACE_"
    return sorted(n[len(head):].lower() for n in names if n.startswith(head))
