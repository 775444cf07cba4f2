"""The contract version and the interface checksums of a built library.

They are not in the description records but returned by exported functions, so the library is
loaded and asked. A binding bakes in what it was generated from and compares at load time.
"""

from __future__ import annotations

import ctypes

from . import model
from .model import InterfaceError


def stamp(iface: model.Interface, path: str) -> None:
    """Fills in `iface.contract_version` and `iface.checksums` from the library at `path`."""
    try:
        lib = ctypes.CDLL(path)
    except OSError as e:
        raise InterfaceError(
            f"{path}: cannot be loaded to read its contract version and checksums ({e}); "
            "generate from a library built for this machine"
        ) from None
    iface.contract_version = _call(lib, iface.symbols.contract_version, ctypes.c_uint32)
    iface.checksums = {
        op: _call(lib, symbol, ctypes.c_uint16) for op, symbol in iface.symbols.checksums.items()
    }


def _call(lib: ctypes.CDLL, symbol: str, restype) -> int:
    fn = getattr(lib, symbol)
    fn.argtypes = []
    fn.restype = restype
    return int(fn())
