"""The emitters on an interface with types the real one lacks, and the command line."""

import importlib
import os
import struct
import subprocess
import sys

import pytest

from bindgen import constants, emit_kotlin, emit_python, emit_typescript, reader
from bindgen.model import InterfaceError
import fixtures as fx

RUNTIME = os.path.join(os.path.dirname(__file__), "..", "..", "bindings", "python", "orsena")

# Stands in for the loaded library: records each call and answers with `reply`.
FAKE_LIBRARY = """

class Library:
    def __init__(self, **settings):
        self.settings, self.calls, self.reply = settings, [], None

    def call(self, op, args, result, error):
        self.calls.append((op, args, result, error))
        return self.reply
"""


@pytest.fixture
def demo(tmp_path, monkeypatch):
    """The demo interface's Python binding, imported over the real runtime with a fake library."""
    iface = reader.read(fx.demo_library(tmp_path / "libdemo.so"))
    iface.contract_version, iface.checksums = 7, {"ping": 1, "count": 2}
    package = tmp_path / "demo_binding"
    package.mkdir()
    (package / "__init__.py").write_text(emit_python.emit(iface)["__init__.py"])
    (package / "_runtime.py").write_text(open(os.path.join(RUNTIME, "_runtime.py")).read() + FAKE_LIBRARY)
    (package / "_values.py").write_text(open(os.path.join(RUNTIME, "_values.py")).read())
    monkeypatch.syspath_prepend(str(tmp_path))
    yield importlib.import_module("demo_binding")
    for name in [m for m in sys.modules if m.startswith("demo_binding")]:
        del sys.modules[name]


def test_python_documentation_links_name_python_elements(demo):
    assert demo.ping.__doc__ == "Pings `color`; see :func:`count`, :class:`Point` and [`nothing`]."


def test_python_arguments_are_encoded_in_their_wire_form(demo):
    point = demo.Point(tags=["a", "bc"], note=b"\x09")
    assert (point.x, point.label) == (-1, "origin")  # the records' defaults
    assert repr(point) == "Point(x=-1, label='origin', tags=['a', 'bc'], note=<secret>)"
    demo.ping(demo.Color.DARK_BLUE, point, b"tok", 2**64 - 1)
    (op, args, _, _), = demo._lib.calls
    assert op == "ping"
    assert bytes(args[0].data) == struct.pack(">i", 2)
    assert bytes(args[1].data) == (struct.pack(">h", -1) + fx.s("origin") + struct.pack(">i", 2) + fx.s("a")
                                   + fx.s("bc") + b"\x01" + fx.s("\x09"))
    assert bytes(args[2].view) == b"tok" and args[3] == 2**64 - 1
    assert bytes(args[4].data) == b"\x00"  # `other` left at its default: absent
    assert demo._lib.settings["checks"][0] == ("ffi_demo_contract_version", "u32", 7)


def test_python_results_and_errors_are_decoded(demo):
    demo.ping(demo.Color.RED, demo.Point(tags=[]), b"", 0)
    _, _, result, error = demo._lib.calls[0]
    wire = struct.pack(">i", 1) + struct.pack(">h", 5) + fx.s("p") + struct.pack(">i", 0) + b"\x00"
    r = demo._runtime.Reader(wire)
    assert result(r) == [demo.Point(x=5, label="p", tags=[], note=None)]
    e = error(demo._runtime.Reader(struct.pack(">i", 2) + b"\x03" + fx.s("hidden")))
    assert type(e) is demo.DemoError.Worse and (e.code, e.token) == (3, "hidden")
    assert "hidden" not in str(e) + repr(e)
    with pytest.raises(OverflowError, match=r"^point\.x: 40000 is out of range \(-32768 to 32767\)$"):
        demo.ping(demo.Color.RED, demo.Point(x=40000, tags=[]), b"", 0)
    with pytest.raises(TypeError, match=r"^point\.tags\[1\]: expected str, got int$"):
        demo.ping(demo.Color.RED, demo.Point(tags=["a", 1]), b"", 0)
    with pytest.raises(TypeError, match=r"^point\.tags: expected list or tuple, got str$"):
        demo.ping(demo.Color.RED, demo.Point(tags="ab"), b"", 0)


def test_kotlin_maps_the_same_interface(tmp_path):
    iface = reader.read(fx.demo_library(tmp_path / "libdemo.so"))
    iface.contract_version, iface.checksums = 7, {"ping": 1, "count": 2}
    source = emit_kotlin.emit(iface, "demo")["Demo.kt"]
    assert ("data class Point @JvmOverloads constructor(\n    val x: Short = (-1).toShort(),\n"
            "    val label: String = \"origin\",") in source
    assert "sealed class DemoException(message: String) : Exception(message)" in source
    assert "class Worse(val code: UByte, val token: String) : DemoException(\"code=$code\")" in source
    assert "fun ping(color: Color, point: Point, token: ByteArray, `when`: ULong, other: Point? = null): List<Point>" in source
    # Java cannot call a function with unsigned parameters by its name: it gets an overload over
    # the wider signed types, range-checked, which Kotlin callers are refused (opt-in).
    assert ("@JavaCallers\n@Throws(DemoException::class)\n@JvmOverloads\n"
            "fun ping(color: Color, point: Point, token: ByteArray, `when`: Long, other: Point? = null): List<Point> = "
            "ping(color, point, token, checkU64(`when`, \"when\"), other)") in source
    assert "@Throws(DemoException::class)\nfun ping(color: Color, point: Point, token: ByteArray, `when`: ULong" in source
    assert "Pings `color`; see [demo.count], [demo.Point] and [`nothing`]." in source  # KDoc links


def test_typescript_maps_the_same_interface_and_type_checks(tmp_path):
    iface = reader.read(fx.demo_library(tmp_path / "libdemo.so"))
    iface.contract_version, iface.checksums = 7, {"ping": 1, "count": 2}
    source = emit_typescript.emit(iface, "demo")["demo.ts"]
    assert "    this.x = init.x === undefined ? -1 : init.x;" in source  # the record's default
    assert '["note", this.note, true]' in source  # a secret field, masked in every text
    assert ("export function ping(color: Color, point: Point, token: Uint8Array, when: bigint, "
            "other: Point | null = null): readonly Point[]") in source
    assert "Pings `color`; see {@link count}, {@link Point} and [`nothing`]." in source
    # With the compiler at hand (scripts/web.sh gives it), the module and the runtime it is
    # written against must type-check under the package's own settings.
    tsc = os.environ.get("ORSENA_TSC")
    if not tsc:
        pytest.skip("ORSENA_TSC names no TypeScript compiler")
    runtime = os.path.join(os.path.dirname(__file__), "..", "..", "bindings", "typescript", "src", "runtime.ts")
    (tmp_path / "demo.ts").write_text(source)
    (tmp_path / "runtime.ts").write_text(open(runtime).read())
    # The package's copies of the module, which scripts/web.sh generates beside the runtime.
    for variant in ("simd", "portable"):
        (tmp_path / f"module_{variant}.ts").write_text('const module: string = "";\nexport default module;\n')
    run = subprocess.run([tsc, "--noEmit", "--strict", "--noUnusedLocals", "--noUncheckedIndexedAccess",
                          "--target", "ES2022", "--module", "ES2022", "--moduleResolution", "bundler",
                          "--lib", "ES2022,DOM", str(tmp_path / "demo.ts")], capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_typescript_refuses_a_reserved_word(tmp_path):
    records = fx.demo_records()
    records["BIND_META_DEMO_FUNC_COUNT"] = fx.function("count", [fx.param("new", fx.BOOL)], result=fx.U32)
    iface = reader.read(fx.demo_library(tmp_path / "lib.so", records))
    iface.contract_version, iface.checksums = 7, {"ping": 1, "count": 2}
    with pytest.raises(InterfaceError, match="'new' is a reserved word in TypeScript"):
        emit_typescript.emit(iface, "demo")


def test_a_name_python_cannot_use_is_refused(tmp_path):
    records = fx.demo_records()
    records["BIND_META_DEMO_FUNC_COUNT"] = fx.function("count", [fx.param("lambda", fx.BOOL)], result=fx.U32)
    iface = reader.read(fx.demo_library(tmp_path / "lib.so", records))
    iface.contract_version, iface.checksums = 7, {"ping": 1, "count": 2}
    with pytest.raises(InterfaceError, match="'lambda' is a Python keyword"):
        emit_python.emit(iface)


def test_constants_need_a_library_this_machine_can_load(tmp_path):
    path = fx.demo_library(tmp_path / "libdemo.so", machine=fx.EM_AARCH64)
    iface = reader.read(path)
    with pytest.raises(InterfaceError, match="cannot be loaded to read its contract version and checksums"):
        constants.stamp(iface, path)


def test_the_command_line_reports_a_refusal_and_fails(tmp_path):
    records = fx.demo_records()
    records["BIND_META_DEMO_FUNC_COUNT"] = fx.wrap(2, b"", version=1)
    path = fx.demo_library(tmp_path / "lib.so", records)
    run = subprocess.run([sys.executable, "-B", "-m", "bindgen", "--library", path, "--language", "python",
                          "--out", str(tmp_path / "out")], capture_output=True, text=True,
                         cwd=os.path.join(os.path.dirname(__file__), "..", ".."))
    assert run.returncode == 1
    assert run.stderr == ("bindgen: BIND_META_DEMO_FUNC_COUNT: record format version 1; this generator reads "
                          "version 2 only\n")
    assert not (tmp_path / "out").exists()
