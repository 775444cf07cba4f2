"""bindgen --library LIB --language {python,kotlin,typescript} --out DIR [--package NAME] [--namespace NS]

Reads the description records of LIB, a shared library or a WebAssembly module (and, by loading
it, its contract version and interface checksums) and writes the binding's generated sources into
DIR. Files whose contents are unchanged are left alone, so a build does not recompile what did not
change.
"""

from __future__ import annotations

import argparse
import os
import sys

from . import constants, emit_kotlin, emit_python, emit_typescript, reader
from . import model
from .model import InterfaceError

EMITTERS = {
    "python": lambda iface, package, runtime: emit_python.emit(iface),
    "kotlin": lambda iface, package, runtime: emit_kotlin.emit(iface, package, runtime),
    "typescript": lambda iface, package, runtime: emit_typescript.emit(iface, package),
}


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="bindgen", description=__doc__.split("\n\n")[1])
    parser.add_argument("--library", required=True, help="the built shared library or WebAssembly module")
    parser.add_argument("--language", choices=sorted(EMITTERS))
    parser.add_argument("--out", help="directory for the generated sources")
    parser.add_argument("--signatures", action="store_true",
                        help="print each operation's shape and the checksum it gives, instead of "
                        "generating (how orsena_ext's checksums are chosen)")
    parser.add_argument("--package", default="orsena", help="package of the generated code")
    parser.add_argument("--runtime-package", help="Kotlin: the package of the hand-written runtime, "
                        "where it is not --package")
    parser.add_argument("--namespace", help="the namespace to generate, where the library "
                        "describes several (default: the one named after the library)")
    args = parser.parse_args(argv)
    if not args.signatures and (args.language is None or args.out is None):
        parser.error("--language and --out are needed to generate a binding")
    try:
        iface = reader.read(args.library, args.namespace)
        if args.signatures:
            for f in sorted(iface.functions, key=lambda f: f.name):
                print(f"0x{model.shape_checksum(f):04X} {model.shape(f)}")
            return 0
        constants.stamp(iface, args.library)
        files = EMITTERS[args.language](iface, args.package, args.runtime_package)
    except InterfaceError as e:
        print(f"bindgen: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(args.out, name)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
