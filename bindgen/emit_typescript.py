"""The TypeScript binding: one module over the hand-written runtime.ts, calling the WebAssembly
module of the library.

Enumerations become numeric enums with UPPER_SNAKE members valued by their wire index, records
immutable classes with camelCase fields built from one object (the records' defaults filled
in), the error type a class with one nested subclass per variant, and each operation a function
that checks its arguments (64-bit integers as bigint, the others as numbers, each in its wire
type's range), encodes them and calls through the runtime.
"""

from __future__ import annotations

import json

from . import model, naming, walker
from .model import InterfaceError

_RESERVED = {"break", "case", "catch", "class", "const", "continue", "debugger", "default",
             "delete", "do", "else", "enum", "export", "extends", "false", "finally", "for",
             "function", "if", "import", "in", "instanceof", "new", "null", "return", "super",
             "switch", "this", "throw", "true", "try", "typeof", "var", "void", "while", "with",
             "let", "static", "yield", "await", "implements", "interface", "package", "private",
             "protected", "public"}


def emit(iface: model.Interface, package: str) -> dict[str, str]:
    return {f"{package}.ts": _Module(iface).source()}


def _ident(snake: str, what: str) -> str:
    name = naming.camel(snake)
    if name in _RESERVED:
        raise InterfaceError(f"{what}: {name!r} is a reserved word in TypeScript")
    return name


def _slug(t: model.Type) -> str:
    if t.kind in model.WRAPPERS:
        return f"{'opt' if t.kind == 'optional' else 'list'}_{_slug(t.inner)}"
    return t.name if t.kind in model.REFERENCES else t.kind


def _doc(text: str, indent: str, tags: list[str] = ()) -> str:
    text = text + "\n\n" + "\n".join(tags) if tags else text
    lines = naming.block_comment_safe(text).split("\n")
    if len(lines) == 1:
        return f"{indent}/** {lines[0]} */"
    body = "\n".join(f"{indent} * {ln}".rstrip() for ln in lines)
    return f"{indent}/**\n{body}\n{indent} */"


def _string(s: str) -> str:
    return json.dumps(s, ensure_ascii=False)


class _Module(walker.Walker):
    def __init__(self, iface: model.Interface) -> None:
        super().__init__(iface)
        self.temporaries = 0

    def refer(self, name: str) -> str | None:
        kind = self.elements.get(name)
        if kind is None:
            return None
        return "{@link " + (naming.camel(name) if kind == "function" else name) + "}"

    def doc(self, text: str, indent: str, tags: list[str] = ()) -> str:
        return _doc(naming.links(text, self.refer), indent, [naming.links(t, self.refer) for t in tags])

    # ---- types and literals ----

    def type(self, t: model.Type, argument: bool = False) -> str:
        if t.is_integer:
            return "bigint" if t.kind in ("u64", "i64") else "number"
        if t.kind == "optional":
            return f"{self.type(t.inner, argument)} | null"
        if t.kind == "list":
            inner = self.type(t.inner, argument)
            return f"readonly ({inner})[]" if " " in inner else f"readonly {inner}[]"
        return {"bool": "boolean", "string": "string", "bytes": "Uint8Array"}.get(t.kind, t.name)

    @staticmethod
    def literal(t: model.Type, d) -> str:
        if isinstance(d, model.Absent):
            return "null"
        if isinstance(d, bool):
            return "true" if d else "false"
        if isinstance(d, str):
            return _string(d)
        return f"{d}n" if t.kind in ("u64", "i64") else str(d)

    # ---- encoding: statements that write `v` under the path expression `p` to `w` ----

    def put(self, t: model.Type, v: str, p: str, indent: str) -> list[str]:
        if t.is_integer:
            return [f'{indent}w.int("{t.kind}", {v}, {p});']
        if t.kind in ("bool", "string", "bytes"):
            method = {"bool": "boolean", "string": "string", "bytes": "byteString"}[t.kind]
            return [f"{indent}w.{method}({v}, {p});"]
        if t.kind == "enum":
            return [f'{indent}w.variant({v}, {t.name}_NAMES, "{t.name}", {p});']
        if t.kind == "record":
            self.need(f"put_{t.name}", t)
            return [f"{indent}put_{t.name}(w, {v}, {p});"]
        self.temporaries += 1
        x = f"x{self.temporaries}"
        if t.kind == "optional":
            return ([f"{indent}const {x} = {v};", f"{indent}w.tag({x} != null);", f"{indent}if ({x} != null) {{"]
                    + self.put(t.inner, x, p, indent + "  ") + [f"{indent}}}"])
        i = f"i{self.temporaries}"
        return ([f"{indent}let {i} = 0;", f"{indent}for (const {x} of w.list({v}, {p})) {{"]
                + self.put(t.inner, x, f"`${{{p}}}[${{{i}}}]`", indent + "  ")
                + [f"{indent}  {i}++;", f"{indent}}}"])

    # ---- decoding: an expression that reads one value from `r` ----

    def get(self, t: model.Type) -> str:
        if t.is_integer:
            return f'(r.int("{t.kind}") as {self.type(t)})'
        if t.kind in ("bool", "string", "bytes"):
            return {"bool": "r.boolean()", "string": "r.string()", "bytes": "r.byteString()"}[t.kind]
        if t.kind == "enum":
            return f'(r.variant({t.name}_NAMES, "{t.name}") as {t.name})'
        if t.kind in ("record", "error"):
            if t.kind == "record":
                self.need(f"get_{t.name}", t)
            return f"get_{t.name}(r)"
        if t.kind == "optional":
            return f"(r.tag() ? {self.get(t.inner)} : null)"
        return f"Array.from({{ length: r.count() }}, () => {self.get(t.inner)})"

    # ---- declarations ----

    def head(self) -> str:
        iface = self.iface
        return (f"// TypeScript binding of {iface.library} (namespace {iface.namespace}), generated from\n"
                f"// the description records of {iface.symbols.soname}; do not edit.\n\n"
                'import * as rt from "./runtime.js";\n\n'
                'export { IncompatibleLibrary, InternalError } from "./runtime.js";\n'
                'export type { ModuleSource } from "./runtime.js";\n')

    def enum(self, e: model.Enum) -> str:
        members = ",\n".join(f"{self.doc(v.docs, '  ')}\n  {naming.upper_snake(v.name)} = {i}"
                             for i, v in enumerate(e.variants, 1))
        names = ", ".join(_string(naming.upper_snake(v.name)) for v in e.variants)
        return (f"{self.doc(e.docs, '')}\nexport enum {e.name} {{\n{members},\n}}\n\n"
                f"const {e.name}_NAMES = [{names}] as const;\n")

    def init_type(self, fields) -> str:
        entries = []
        for f in fields:
            optional = "?" if f.default is not None else ""
            entries.append(f"{_ident(f.name, f.name)}{optional}: {self.type(f.type)}")
        return "{ " + "; ".join(entries) + " }" if entries else "Record<string, never>"

    def record(self, r: model.Record) -> str:
        out = [self.doc(r.docs, ""), f"export class {r.name} extends rt.RecordBase {{"]
        for f in r.fields:
            out += [self.doc(f.docs, "  "), f"  readonly {_ident(f.name, r.name)}: {self.type(f.type)};"]
        all_default = all(f.default is not None for f in r.fields)
        out += ["", f"  constructor(init: {self.init_type(r.fields)}{' = {}' if all_default else ''}) {{",
                "    super();"]
        for f in r.fields:
            name = _ident(f.name, r.name)
            if f.default is None:
                out.append(f"    this.{name} = init.{name};")
            else:
                out.append(f"    this.{name} = init.{name} === undefined ? {self.literal(f.type, f.default)} : init.{name};")
        shown = ", ".join(f"[{_string(_ident(f.name, r.name))}, this.{_ident(f.name, r.name)}, "
                          f"{'true' if f.secret else 'false'}]" for f in r.fields)
        out += ["    this.seal();", "  }", "",
                "  protected fields(): readonly [string, unknown, boolean][] {",
                f"    return [{shown}];", "  }", "}", ""]
        return "\n".join(out)

    def error(self, er: model.Error) -> str:
        out = [self.doc(er.docs, ""), f"export class {er.name} extends rt.InterfaceErrorBase {{}}", "",
               f"export namespace {er.name} {{"]
        for v in er.variants:
            params = ", ".join(f"{_ident(f.name, v.name)}: {self.type(f.type)}" for f in v.fields)
            fields = ", ".join(_ident(f.name, v.name) for f in v.fields)
            secrets = ", ".join(_string(_ident(f.name, v.name)) for f in v.fields if f.secret)
            out += [self.doc(v.docs, "  "), f"  export class {v.name} extends {er.name} {{"]
            for f in v.fields:
                out += [self.doc(f.docs, "    "), f"    declare readonly {_ident(f.name, v.name)}: {self.type(f.type)};"]
            out += [f"    constructor({params}) {{", f"      super({{ {fields} }}, [{secrets}]);",
                    f'      this.name = "{er.name}.{v.name}";', "    }", "  }"]
        out += ["}", "", f"function get_{er.name}(r: rt.Reader): {er.name} {{",
                '  const index = r.int("i32");', "  switch (index) {"]
        for i, v in enumerate(er.variants, 1):
            args = ", ".join(self.get(f.type) for f in v.fields)
            out.append(f"    case {i}: return new {er.name}.{v.name}({args});")
        out += ["  }", f'  throw new rt.InternalError(`the library\'s error holds ${{index}} as a {er.name}`);',
                "}", ""]
        return "\n".join(out)

    def argument(self, p: model.Param) -> str:
        name = _ident(p.name, p.name)
        path = _string(name)
        if p.type.is_integer:
            return f'rt.intArg({name}, "{p.type.kind}", {path})'
        secret = ", true" if p.secret or self.holds_secret(p.type) else ""
        if p.type.kind == "bytes":
            return f"rt.byteStringArg({name}, {path}{secret})"
        self.need(f"put_{_slug(p.type)}", p.type)
        return f"rt.encodedArg(put_{_slug(p.type)}, {name}, {path}{secret})"

    def result(self, t) -> str:
        if t is None or t.is_integer:
            return "null"
        if t.kind == "bytes":
            return '"bytes"'
        if t.kind in ("record", "error"):
            if t.kind == "record":
                self.need(f"get_{t.name}", t)
            return f"get_{t.name}"
        self.need(f"get_{_slug(t)}", t)
        return f"get_{_slug(t)}"

    def function(self, f: model.Function) -> str:
        params, seen_default = [], False
        for p in f.params:
            if p.default is None and seen_default:
                raise InterfaceError(f"{f.name}.{p.name}: a parameter without a default follows "
                                     "one with a default, which TypeScript cannot express")
            seen_default = seen_default or p.default is not None
            default = f" = {self.literal(p.type, p.default)}" if p.default is not None else ""
            params.append(f"{_ident(p.name, f.name)}: {self.type(p.type, argument=True)}{default}")
        returns = self.type(f.result) if f.result is not None else "void"
        args = "".join(f"      {self.argument(p)},\n" for p in f.params)
        error = f"get_{f.error.name}" if f.error is not None else "null"
        tags = [f"@throws {{{f.error.name}}}"] if f.error is not None else []
        return (f"{self.doc(f.docs, '', tags)}\n"
                f"export function {_ident(f.name, f.name)}({', '.join(params)}): {returns} {{\n"
                f'  return lib.call(\n    "{f.name}",\n    [\n{args}    ],\n'
                f"    {self.result(f.result)},\n    {error},\n  ) as {returns};\n}}\n")

    def helper(self, name: str, t: model.Type) -> list[str]:
        if name.startswith("put_"):
            out = [f"function {name}(w: rt.Writer, v: unknown, p: string): void {{"]
            if t.kind == "record":
                r = self.iface.lookup(t)
                out.append(f"  const x = rt.instance(v, {t.name}, p);")
                for f in r.fields:
                    field = _ident(f.name, r.name)
                    out += self.put(f.type, f"x.{field}", f'p + ".{field}"', "  ")
            else:
                out += self.put(t, "v", "p", "  ")
            return out + ["}", ""]
        if t.kind == "record":
            fields = self.iface.lookup(t).fields
            args = "".join(f"    {_ident(f.name, t.name)}: {self.get(f.type)},\n" for f in fields)
            return [f"function {name}(r: rt.Reader): {t.name} {{\n  return new {t.name}({{\n{args}  }});\n}}", ""]
        return [f"function {name}(r: rt.Reader): {self.type(t)} {{", f"  return {self.get(t)};", "}", ""]

    def library(self) -> str:
        s, iface = self.iface.symbols, self.iface
        checks = "".join(f"    [{_string(sym)}, {_string(kind)}, {value}],\n" for sym, kind, value in self.checks())

        fns = "".join(
            f"    {f.name}: [{_string(symbol)}, [{', '.join(_string(self.passing(p.type)) for p in f.params)}], "
            f"{_string(self.passing(f.result)) if f.result is not None else 'null'}],\n"
            for f, symbol in self.entry_points())
        buffers = ", ".join(_string(x) for x in (s.buffer_alloc, s.buffer_from_bytes, s.buffer_free))
        return (f"const lib = new rt.Library({{\n  library: {_string(iface.library)},\n"
                f"  module: {_string(s.soname)},\n  checks: [\n{checks}  ],\n  buffers: [{buffers}],\n"
                f"  functions: {{\n{fns}  }},\n}});\n\n"
                "/** Compiles and instantiates the library's module, and checks that it is the one this\n"
                " * binding was generated for: once, before the first call. Without `source`, the copy\n"
                " * the package carries, in its SIMD variant where the engine has SIMD. */\n"
                "export async function init(source?: rt.ModuleSource): Promise<void> {\n"
                "  await lib.load(source);\n}\n")
