"""The contract version and the interface checksums of a built library.

They are not in the description records but returned by exported functions, so the library is
loaded and asked. A binding bakes in what it was generated from and compares at load time.
"""

from __future__ import annotations

import ctypes
import json
import shutil
import subprocess

from . import model, wasm
from .model import InterfaceError

# Instantiates a module with every import refusing to be called (the constants need none) and
# prints what each named export returns, as unsigned 32-bit numbers.
_NODE_CALLS = """
const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
const imports = {};
for (const i of WebAssembly.Module.imports(m)) {
  (imports[i.module] ??= {})[i.name] = () => { throw new Error(`${i.name} imported`); };
}
const e = new WebAssembly.Instance(m, imports).exports;
console.log(JSON.stringify(process.argv.slice(2).map((n) => e[n]() >>> 0)));
"""


def stamp(iface: model.Interface, path: str) -> None:
    """Fills in `iface.contract_version` and `iface.checksums` from the library at `path`."""
    if wasm.is_module(path):
        _stamp_module(iface, path)
        return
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


def _stamp_module(iface: model.Interface, path: str) -> None:
    """The same for a WebAssembly module, which Node runs."""
    node = shutil.which("node")
    if node is None:
        raise InterfaceError(f"{path}: reading a module's contract version and checksums needs Node")
    ops = sorted(iface.symbols.checksums)
    names = [iface.symbols.contract_version] + [iface.symbols.checksums[op] for op in ops]
    run = subprocess.run([node, "-e", _NODE_CALLS, path, *names], capture_output=True, text=True)
    if run.returncode != 0:
        raise InterfaceError(f"{path}: cannot be run to read its contract version and checksums "
                             f"({run.stderr.strip().splitlines()[-1:]})")
    values = json.loads(run.stdout)
    iface.contract_version = values[0]
    iface.checksums = {op: v & 0xFFFF for op, v in zip(ops, values[1:])}
