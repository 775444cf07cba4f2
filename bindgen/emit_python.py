"""The Python binding: one module, the package's __init__.py, over the hand-written _runtime.py.

Enumerations become enum.Enum with UPPER_SNAKE members valued by their wire index, records
frozen dataclasses, the error type an exception class with one subclass per variant, and each
operation a function that checks its arguments, encodes them and calls through the runtime.
"""

from __future__ import annotations

import itertools
import keyword
from typing import Iterator

from . import model, naming, walker
from .model import InterfaceError

_STRUCT = {"u8": ">B", "i8": ">b", "u16": ">H", "i16": ">h", "u32": ">I", "i32": ">i", "u64": ">Q",
           "i64": ">q"}
_SIZE = {"u8": 1, "i8": 1, "u16": 2, "i16": 2, "u32": 4, "i32": 4, "u64": 8, "i64": 8}


def emit(iface: model.Interface) -> dict[str, str]:
    return {"__init__.py": _Module(iface).source()}


def _range(kind: str) -> tuple[int, int]:
    signed, bits = model.INTEGERS[kind]
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)


def _slug(t: model.Type) -> str:
    if t.kind in model.WRAPPERS:
        return f"{'opt' if t.kind == 'optional' else 'list'}_{_slug(t.inner)}"
    return t.name if t.kind in model.REFERENCES else t.kind


def _docstring(text: str, indent: str) -> str:
    body = text.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    lines = body.split("\n")
    out = [f'{indent}"""{lines[0]}'] + [f"{indent}{ln}" if ln else "" for ln in lines[1:]]
    if len(lines) > 1:
        out.append(f'{indent}"""')
    else:
        out[0] += '"""'
    return "\n".join(out)


def _hanging(text: str, indent: str) -> str:
    return text.replace("\n", "\n" + indent)


def _name(name: str, what: str) -> str:
    if keyword.iskeyword(name) or keyword.issoftkeyword(name):
        raise InterfaceError(f"{what}: {name!r} is a Python keyword, which cannot be a name")
    return name


class _Module(walker.Walker):
    separator = "\n\n"

    def refer(self, name: str) -> str | None:
        kind = self.elements.get(name)
        if kind is None:
            return None
        return f":func:`{name}`" if kind == "function" else f":class:`{name}`"

    # ---- type hints and literals ----

    def hint(self, t: model.Type, argument: bool = False) -> str:
        if t.is_integer:
            return "int"
        if t.kind == "optional":
            return f"{self.hint(t.inner, argument)} | None"
        if t.kind == "list":
            return f"list[{self.hint(t.inner, argument)}]"
        if t.kind == "bytes":
            return "bytes | bytearray | memoryview" if argument else "bytes"
        return {"bool": "bool", "string": "str"}.get(t.kind, t.name)

    @staticmethod
    def literal(d) -> str:
        return "None" if isinstance(d, model.Absent) else repr(d)

    # ---- encoding: statements that write value `v` under the path expression `p` to `w` ----

    def put(self, t: model.Type, v: str, p: str, indent: str,
            numbers: Iterator[int] | None = None) -> list[str]:
        """`numbers` numbers the locals of one helper: each value gets its own, so that each
        keeps one type for a type checker."""
        numbers = itertools.count() if numbers is None else numbers
        if t.is_integer:
            low, high = _range(t.kind)
            return [f'{indent}w.fixed("{_STRUCT[t.kind]}", {v}, {low}, {high}, {p})']
        if t.kind in ("bool", "string", "bytes"):
            method = {"bool": "boolean", "string": "string", "bytes": "byte_string"}[t.kind]
            return [f"{indent}w.{method}({v}, {p})"]
        if t.kind == "enum":
            return [f"{indent}w.variant({v}, {t.name}, {p})"]
        if t.kind == "record":
            self.need(f"_put_{t.name}", t)
            return [f"{indent}_put_{t.name}(w, {v}, {p})"]
        n = next(numbers)
        x = f"x{n}"
        if t.kind == "optional":
            return [f"{indent}{x} = {v}", f"{indent}w.tag({x} is not None)",
                    f"{indent}if {x} is not None:"] + self.put(t.inner, x, p, indent + "    ",
                                                               numbers)
        return [f"{indent}{x} = _rt.instance({v}, (list, tuple), {p})",
                f"{indent}w.count(len({x}), {p})",
                f"{indent}for i{n}, e{n} in enumerate({x}):"] + self.put(
            t.inner, f"e{n}", f'{p} + f"[{{i{n}}}]"', indent + "    ", numbers)

    # ---- decoding: an expression that reads one value from `r` ----

    def get(self, t: model.Type) -> str:
        if t.is_integer:
            return f'r.fixed("{_STRUCT[t.kind]}", {_SIZE[t.kind]})'
        if t.kind in ("bool", "string", "bytes"):
            return {"bool": "r.boolean()", "string": "r.string()", "bytes": "r.byte_string()"}[t.kind]
        if t.kind == "enum":
            return f"r.variant({t.name})"
        if t.kind in ("record", "error"):
            self.decoded(t.name, t)
            return f"_get_{t.name}(r)"
        if t.kind == "optional":
            return f"({self.get(t.inner)} if r.tag() else None)"
        return f"[{self.get(t.inner)} for _ in range(r.count())]"

    # ---- declarations ----

    def enum(self, e: model.Enum) -> str:
        docs = e.docs + "\n\n" + "\n".join(
            f"{naming.upper_snake(v.name)}: {v.docs}" for v in e.variants)
        docs = naming.links(docs, self.refer)
        members = "\n".join(f"    {naming.upper_snake(v.name)} = {i}"
                            for i, v in enumerate(e.variants, 1))
        return f"class {e.name}(_enum.Enum):\n{_docstring(docs, '    ')}\n\n{members}\n"

    def docstring(self, text: str, indent: str) -> str:
        return _docstring(naming.links(text, self.refer), indent)

    def fields_doc(self, fields, heading: str) -> str:
        if not fields:
            return ""
        lines = [f"    {f.name}: {_hanging(f.docs, '        ')}" for f in fields]
        return f"\n\n{heading}:\n" + "\n".join(lines)

    def record(self, r: model.Record) -> str:
        kw_only = any(a.default is not None and b.default is None
                      for a, b in zip(r.fields, r.fields[1:]))
        lines = [f"@_dataclass(frozen=True, repr=False{', kw_only=True' if kw_only else ''})",
                 f"class {r.name}:",
                 self.docstring(r.docs + self.fields_doc(r.fields, "Attributes"), "    "), ""]
        for f in r.fields:
            decl = f"    {_name(f.name, r.name)}: {self.hint(f.type)}"
            extra = [f"default={self.literal(f.default)}"] if f.default is not None else []
            if f.secret:
                extra.append("metadata=_rt.SECRET")
                decl += f" = _field({', '.join(extra)})"
            elif f.default is not None:
                decl += f" = {self.literal(f.default)}"
            lines.append(decl)
        lines += ["", "    __repr__ = _rt.record_repr", ""]
        return "\n".join(lines)

    def put_fields(self, fields, v: str, p: str) -> list[str]:
        out = []
        numbers = itertools.count()
        for f in fields:
            out += self.put(f.type, f"{v}.{f.name}", f'{p} + ".{f.name}"', "    ", numbers)
        return out

    def error(self, er: model.Error) -> str:
        docs = er.docs + "\n\n" + "\n".join(f"{v.name}: {v.docs}" for v in er.variants)
        # Each variant is set on the error type once its class exists (_rt.nest), and declared
        # here, so that type checkers know `Error.Variant` as any class attribute.
        variants = [f"    {v.name}: _typing.ClassVar[type[_{er.name}_{v.name}]]"
                    for v in er.variants]
        out = [f"class {er.name}(_rt.InterfaceErrorBase):", self.docstring(docs, "    "), ""]
        out += variants + ([""] if variants else [])
        for v in er.variants:
            cls = f"_{er.name}_{v.name}"
            params = ", ".join(f"{_name(f.name, v.name)}: {self.hint(f.type)}" for f in v.fields)
            secrets = ", ".join(repr(f.name) for f in v.fields if f.secret)
            out += ["", f"class {cls}({er.name}):",
                    self.docstring(v.docs + self.fields_doc(v.fields, "Attributes"), "    "), ""]
            out += [f"    {f.name}: {self.hint(f.type)}" for f in v.fields]
            out += [f"    _fields = ({''.join(repr(f.name) + ', ' for f in v.fields)})",
                    f"    _secrets = frozenset(({secrets}{',' if secrets else ''}))", "",
                    f"    def __init__(self{', ' if params else ''}{params}) -> None:",
                    f"        super().__init__({', '.join(f'{f.name}={f.name}' for f in v.fields)})",
                    "", "", f'_rt.nest({er.name}, {cls}, "{v.name}")', ""]
        out += ["", f"def _get_{er.name}(r: _rt.Reader) -> {er.name}:", "    index = r.fixed(\">i\", 4)"]
        for i, v in enumerate(er.variants, 1):
            args = ", ".join(f"{f.name}={self.get(f.type)}" for f in v.fields)
            out += [f"    if index == {i}:", f"        return {er.name}.{v.name}({args})"]
        out += [f'    raise _rt.InternalError(f"the library\'s error holds {{index}} as a {er.name}")', ""]
        return "\n".join(out)

    def argument(self, p: model.Param) -> str:
        if p.type.is_integer:
            low, high = _range(p.type.kind)
            return f'_rt.integer({p.name}, {low}, {high}, "{p.name}")'
        if p.type.kind == "bytes":
            return f'_rt.byte_string_arg({p.name}, "{p.name}")'
        if p.type.kind == "enum":
            return f'_rt.enum_arg({p.name}, {p.type.name}, "{p.name}")'
        self.need(f"_put_{_slug(p.type)}", p.type)
        secret = ", secret=True" if p.secret or self.holds_secret(p.type) else ""
        return f'_rt.encoded_arg(_put_{_slug(p.type)}, {p.name}, "{p.name}"{secret})'

    def result(self, t) -> str:
        if t is None or t.is_integer:
            return "None"
        if t.kind == "bytes":
            return "_rt.TAKE_BYTE_STRING"
        if t.kind in ("record", "error"):
            self.decoded(t.name, t)
            return f"_get_{t.name}"
        self.decoded(_slug(t), t)
        return f"_get_{_slug(t)}"

    def decoded(self, slug: str, t: model.Type) -> None:
        # An error's decoder is written beside its classes, not among the helpers.
        if t.kind != "error":
            self.need(f"_get_{slug}", t)

    def function(self, f: model.Function) -> str:
        seen_default = False
        params = []
        for p in f.params:
            _name(p.name, f.name)
            if p.default is None and seen_default:
                raise InterfaceError(f"{f.name}.{p.name}: a parameter without a default follows "
                                     "one with a default, which Python cannot express")
            seen_default = seen_default or p.default is not None
            default = f" = {self.literal(p.default)}" if p.default is not None else ""
            params.append(f"    {p.name}: {self.hint(p.type, argument=True)}{default},")
        returns = self.hint(f.result) if f.result is not None else "None"
        args = "".join(f"            {self.argument(p)},\n" for p in f.params)
        error = f"_get_{f.error.name}" if f.error is not None else "None"
        call = (f'_lib.call(\n        "{f.name}",\n        (\n{args}        ),\n'
                f"        {self.result(f.result)},\n        {error},\n    )")
        # An integer result is the plain integer the library returns; without a result, None.
        plain = f.result is None or f.result.is_integer
        call = f"    return {f'_typing.cast({returns}, {call})' if plain else call}\n"
        # None is no value of most parameters' types, but only for this frame's last moment.
        secrets = [(p.name, "" if p.type.kind == "optional" else "  # type: ignore[assignment]")
                   for p in f.params if p.secret]
        if secrets:
            # An exception leaves without this frame's secret parameters, nor the frames below
            # that saw them, for a traceback that shows locals to print.
            call = ("    try:\n" + call.replace("\n    ", "\n        ").replace("    return", "        return", 1)
                    + "    except BaseException as e:\n"
                    + "".join(f"        {n} = None{ignore}  # noqa: F841\n" for n, ignore in secrets)
                    + "        raise _rt.scrubbed(e) from None\n")
        return (f"def {f.name}(\n" + "\n".join(params) + f"\n) -> {returns}:\n"
                f"{self.docstring(f.docs, '    ')}\n" + call)

    def helper(self, name: str, t: model.Type) -> list[str]:
        """The _put_ and _get_ functions that the arguments and results need. Errors have their
        own decoder beside their classes."""
        out = []
        if name.startswith("_put_"):
            value = self.hint(t, argument=True)
            out.append(f"def {name}(w: _rt.Writer, v: {value}, p: str) -> None:")
            if t.kind == "record":
                r = self.iface.lookup(t)
                out += [f"    _rt.instance(v, {t.name}, p)"] + self.put_fields(r.fields, "v", "p")
            else:
                out += self.put(t, "v", "p", "    ")
        elif t.kind == "record":
            fields = self.iface.lookup(t).fields
            args = "".join(f"        {f.name}={self.get(f.type)},\n" for f in fields)
            out.append(f"def {name}(r: _rt.Reader) -> {t.name}:\n    return {t.name}(\n{args}    )")
        else:
            out += [f"def {name}(r: _rt.Reader) -> {self.hint(t)}:", f"    return {self.get(t)}"]
        return out + [""]

    def library(self) -> str:
        s, iface = self.iface.symbols, self.iface
        check_lines = "".join(f"        ({sym!r}, {kind!r}, {value}),\n" for sym, kind, value in self.checks())

        fn_lines = "".join(
            f"        {f.name!r}: ({symbol!r}, "
            f"({''.join(repr(self.passing(p.type)) + ', ' for p in f.params)}), "
            f"{repr(self.passing(f.result)) if f.result is not None else None}),\n"
            for f, symbol in self.entry_points())
        return (f"_lib = _rt.Library(\n    library={iface.library!r},\n    soname={s.soname!r},\n"
                f"    checks=(\n{check_lines}    ),\n"
                f"    buffers=({s.buffer_alloc!r}, {s.buffer_from_bytes!r}, {s.buffer_free!r}),\n"
                f"    functions={{\n{fn_lines}    }},\n)\n")

    def head(self) -> str:
        iface = self.iface
        names = sorted(x.name for x in iface.enums + iface.errors + iface.records)
        names += sorted(f.name for f in iface.functions) + ["IncompatibleLibrary", "InternalError"]
        exported = "".join(f"    {n!r},\n" for n in names)
        return (f'"""Python binding of {iface.library} (namespace {iface.namespace}).\n\n'
                f"Generated from the description records of {iface.symbols.soname}; do not edit.\n"
                '"""\n\nfrom __future__ import annotations\n\nimport enum as _enum\nimport typing as _typing\n'
                "from dataclasses import dataclass as _dataclass, field as _field\n\n"
                "from . import _runtime as _rt\n"
                "from ._runtime import IncompatibleLibrary, InternalError\n\n"
                f"__all__ = [\n{exported}]\n")
