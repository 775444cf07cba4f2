"""Reading description records out of ELF files into the model, and refusing what is unknown,
corrupt or cannot be mapped."""

import os
import struct

import pytest

from bindgen import constants, model, reader
from bindgen.model import Absent, InterfaceError, Type
import fixtures as fx


@pytest.mark.parametrize("machine", [fx.EM_X86_64, fx.EM_AARCH64])
def test_the_records_of_a_library_become_the_model(tmp_path, machine):
    iface = reader.read(fx.demo_library(tmp_path / "libdemo.so", machine=machine))
    assert (iface.library, iface.namespace, iface.symbols.soname) == ("demo", "demo_api", "libdemo.so.1")
    assert [e.name for e in iface.enums] == ["Color"]
    assert [(v.name, v.docs) for v in iface.enums[0].variants] == [("Red", "Warm."), ("DarkBlue", "Cold.")]
    point = iface.records[0]
    assert [(f.name, f.type, f.default, f.secret) for f in point.fields] == [
        ("x", Type("i16"), -1, False),
        ("label", Type("string"), "origin", False),
        ("tags", Type("list", Type("string")), None, False),
        ("note", Type("optional", Type("bytes")), Absent(), True),
    ]
    assert point.fields[1].docs == "Its name,\non two lines."
    ping = next(f for f in iface.functions if f.name == "ping")
    assert [(p.name, p.secret) for p in ping.params] == [
        ("color", False), ("point", False), ("token", True), ("when", False), ("other", False)]
    assert (ping.result, ping.error) == (Type("list", Type("record", name="Point")), Type("error", name="DemoError"))
    worse = iface.errors[0].variants[1]
    assert [(f.name, f.secret) for f in worse.fields] == [("code", False), ("token", True)]
    assert iface.symbols.functions["ping"] == "bind_demo_fn_func_ping"
    assert iface.symbols.checksums["count"] == "bind_demo_checksum_func_count"


def test_the_real_library():
    # The library this build made, for whatever processor it was built.
    iface = reader.read(os.environ["ORSENA_FFI_LIBRARY"])
    assert sorted(f.name for f in iface.functions) == [
        "circle_key_id", "decide", "public_key", "public_key_id", "seal_wav", "verify_wav"]
    secrets = {f"{f.name}.{p.name}" for f in iface.functions for p in f.params if p.secret}
    secrets |= {f"{r.name}.{x.name}" for r in iface.records for x in r.fields if x.secret}
    assert secrets == {"seal_wav.key", "public_key.seed", "circle_key_id.key", "Trust.circle_key"}


def test_the_real_librarys_own_interface_beside_the_contract():
    # orsena_ext is read only when asked for, and each of its checksums is its shape's, so that
    # a change of shape cannot keep the old checksum.
    path = os.environ["ORSENA_FFI_LIBRARY"]
    ext = reader.read(path, "orsena_ext")
    assert ext.symbols.functions["verify_with"] == "bind_orsena_ext_fn_func_verify_with"
    assert ext.symbols.buffer_alloc == "ffi_orsena_ext_buffer_alloc"
    assert reader.read(path).namespace == "orsena_ffi"
    with pytest.raises(InterfaceError, match="describes no namespace 'nothing'"):
        reader.read(path, "nothing")
    if os.environ.get("ORSENA_FFI_LOADABLE") == "0":
        return  # read only: a sanitized or cross-built library is not loaded here
    constants.stamp(ext, path)
    assert ext.contract_version == 1
    assert {f.name: model.shape_checksum(f) for f in ext.functions} == ext.checksums


def _with(symbol, raw):
    records = fx.demo_records()
    records[symbol] = raw
    return records


def _body(symbol):
    return fx.demo_records()[symbol][10:]


COUNT = "BIND_META_DEMO_FUNC_COUNT"
POINT = "BIND_META_DEMO_RECORD_POINT"
COUNT_BODY = _body(COUNT)


@pytest.mark.parametrize(
    "records, message",
    [
        # format and framing
        (_with(COUNT, fx.wrap(2, COUNT_BODY, version=1)),
         "BIND_META_DEMO_FUNC_COUNT: record format version 1; this generator reads version 2 only"),
        (_with(COUNT, fx.wrap(2, COUNT_BODY, version=3)), "record format version 3; this generator reads version 2"),
        (_with(COUNT, b"ORSX" + fx.wrap(2, COUNT_BODY)[4:]), "corrupt record: the magic is 4f525358"),
        (_with(COUNT, fx.wrap(9, COUNT_BODY)), "record kind 9 is unknown to this generator"),
        (_with(COUNT, b"ORSM\x02\x02"), "corrupt record: 6 bytes, shorter than a head"),
        (_with(COUNT, fx.wrap(2, COUNT_BODY)[:-1]),
         f"its head announces {10 + len(COUNT_BODY)} bytes, the symbol holds {9 + len(COUNT_BODY)}"),
        (_with(COUNT, b"ORSM\x02\x02" + struct.pack(">i", -5) + COUNT_BODY), "negative body length -5"),
        # bodies
        (_with(COUNT, fx.wrap(2, COUNT_BODY + b"\0")), "corrupt record: 1 bytes left over after the body"),
        (_with(COUNT, fx.wrap(2, COUNT_BODY[:20])), "corrupt record: ends inside"),
        (_with(COUNT, fx.function("count", [fx.s("on") + b"\x09\x00\x07"], result=fx.U32)),
         "the secret flag of parameter on of count is the byte 0x07, not a boolean"),
        (_with(COUNT, fx.function("count", [fx.param("on", b"\x0c")], result=fx.U32)),
         "the type of parameter on of count has the unknown tag 0x0c"),
        (_with(COUNT, fx.function("count", [fx.param("on", fx.BOOL, b"\x01\x09")], result=fx.U32)),
         "the default of parameter on of count has the unknown literal tag 0x09"),
        (_with(COUNT, fx.wrap(2, fx.s("demo") + struct.pack(">i", -1))), "the count of the function name is negative"),
        (_with(COUNT, fx.wrap(2, fx.s("demo") + struct.pack(">i", 2) + b"\xff\xfe" + COUNT_BODY[12:])),
         "the function name is not UTF-8"),
        (_with(COUNT, fx.function("count", [fx.param("on", fx.opt(fx.opt(fx.BOOL)))], result=fx.U32)),
         "cannot map an optional optional value"),
        (_with(COUNT, fx.function("count", [fx.param("on", b"\x11" * 40 + fx.BOOL)], result=fx.U32)),
         "nests more than 16 deep"),
        # meaning
        (_with(COUNT, fx.function("count", [], result=fx.U32, is_async=True)), "function count is asynchronous"),
        (_with(COUNT, fx.function("count", [fx.param("on", fx.enum_t("Colour"))], result=fx.U32)),
         "count.on: refers to the enum Colour, which no record describes"),
        (_with(COUNT, fx.function("count", [fx.param("on", fx.error_t("DemoError"))], result=fx.U32)),
         "count.on: an error type cannot be a value"),
        (_with(COUNT, fx.function("count", [], result=fx.U32, error=fx.record_t("Point"))),
         "the error of count is a record Point, not an error type"),
        (_with(COUNT, fx.function("count", [fx.param("on", fx.U8, fx.unsigned(256))], result=fx.U32)),
         "count.on: the default 256 does not fit the type u8"),
        (_with(COUNT, fx.function("count", [fx.param("on", fx.BOOL, fx.ABSENT)], result=fx.U32)),
         "count.on: the default Absent() does not fit the type bool"),
        (_with(COUNT, fx.function("count", [fx.param("on", fx.BOOL), fx.param("on", fx.U8)], result=fx.U32)),
         "count: the member on appears twice"),
        (_with(COUNT, fx.function("count", [fx.param("on-off", fx.BOOL)], result=fx.U32)),
         "count.on-off: 'on-off' is not an identifier"),
        (_with(COUNT, fx.function("count", [], result=fx.U32, module="other")), "count: module path 'other', not the namespace 'demo_api'"),
        (_with("BIND_META_DEMO_ENUM_COLOR", fx.enum("Color", [])), "Color has no variants"),
        (_with("BIND_META_DEMO_ENUM_COLOUR", fx.enum("Color", [("Red", "")])),
         "BIND_META_DEMO_ENUM_COLOUR: holds the enum Color, which belongs in BIND_META_DEMO_ENUM_COLOR"),
        (_with("BIND_META_NAMESPACE_OTHER", fx.namespace("other", "other")), "describes the namespaces demo, other; name one with --namespace"),
    ],
)
def test_records_that_cannot_be_read_are_refused(tmp_path, records, message):
    with pytest.raises(InterfaceError) as caught:
        reader.read(fx.demo_library(tmp_path / "lib.so", records))
    assert message in str(caught.value)


def test_a_library_that_lacks_a_described_function_is_refused(tmp_path):
    records = fx.demo_records()
    path = tmp_path / "lib.so"
    path.write_bytes(fx.elf(records, [n for n in fx.exported_functions(records) if n != "bind_demo_fn_func_ping"]))
    with pytest.raises(InterfaceError, match="the records describe functions it does not export: bind_demo_fn_func_ping"):
        reader.read(str(path))


@pytest.mark.parametrize(
    "mutate, message",
    [
        (lambda b: b"\x7fELX" + b[4:], "not an ELF file"),
        (lambda b: b[:4] + b"\x01" + b[5:], "not a 64-bit ELF file"),
        (lambda b: b[:5] + b"\x03" + b[6:], "unknown byte order 3"),
        (lambda b: b[:200], "the file is cut short"),
        (lambda b: b[:0x28] + struct.pack("<Q", 0) + b[0x30:], "no dynamic symbol table"),
    ],
)
def test_files_that_are_not_usable_elf_are_refused(tmp_path, mutate, message):
    path = tmp_path / "lib.so"
    path.write_bytes(mutate(fx.elf(fx.demo_records(), fx.exported_functions(fx.demo_records()))))
    with pytest.raises(InterfaceError, match=message):
        reader.read(str(path))


def test_a_library_without_records_is_refused(tmp_path):
    path = tmp_path / "lib.so"
    path.write_bytes(fx.elf({"something_else": b"1234"}))
    with pytest.raises(InterfaceError, match=r"exports no description records \(BIND_META_\*\)"):
        reader.read(str(path))


def test_a_webassembly_module_gives_the_same_model_as_a_shared_library(tmp_path):
    from_module = reader.read(fx.demo_module(tmp_path / "demo.wasm"))
    from_library = reader.read(fx.demo_library(tmp_path / "libdemo.so"))
    assert from_module.symbols.soname == "demo.wasm"
    for part in ("functions", "records", "enums", "errors"):
        assert getattr(from_module, part) == getattr(from_library, part)


_MODULE = fx.wasm(fx.demo_records(), fx.exported_functions(fx.demo_records()))
_DATA_AT = _MODULE.rindex(b"\x0b", 0, _MODULE.index(b"ORSM")) - 3  # the segment's i32.const


@pytest.mark.parametrize(
    "module, message",
    [
        (_MODULE[:9], "the file is cut short"),
        (_MODULE[:4] + b"\x02" + _MODULE[5:], "not a version 1 WebAssembly module"),
        (_MODULE[:-40], "runs past the end of the file"),
        # The data moved away from the addresses its globals hold.
        (_MODULE[:_DATA_AT] + b"\x41" + fx.sleb(4096) + _MODULE[_DATA_AT + 3 :],
         "outside the module's data"),
    ],
)
def test_modules_that_cannot_be_read_are_refused(tmp_path, module, message):
    path = tmp_path / "demo.wasm"
    path.write_bytes(module)
    with pytest.raises(InterfaceError, match=message):
        reader.read(str(path))
