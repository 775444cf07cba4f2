"""The Kotlin/JVM binding: one file over the hand-written Runtime.kt, calling through JNA.

Enumerations become enum classes with UPPER_SNAKE constants, records data classes with camelCase
properties, the error type a sealed exception class with one subclass per variant, and each
operation a top-level function. Unsigned integers map to Kotlin's unsigned types, so every value
of the wire type, and no other, can be passed.

Java callers get ordinary names: `@Throws` on everything that raises, `@JvmOverloads` for
defaults, and beside each function or record constructor with unsigned parameters (which Kotlin
compiles to names Java cannot call) one taking the wider signed types with a range check, marked
`@JavaCallers` so that Kotlin callers keep the unsigned types.
"""

from __future__ import annotations

from . import model, naming, walker

_KOTLIN = {"u8": "UByte", "i8": "Byte", "u16": "UShort", "i16": "Short", "u32": "UInt",
           "i32": "Int", "u64": "ULong", "i64": "Long", "bool": "Boolean", "string": "String",
           "bytes": "ByteArray"}
_WIDTH = {"u8": 1, "i8": 1, "u16": 2, "i16": 2, "u32": 4, "i32": 4, "u64": 8, "i64": 8}
# The JVM type JNA passes an integer of each width as, and the conversion to it.
_NATIVE = {1: ("Byte", "toByte()"), 2: ("Short", "toShort()"), 4: ("Int", "toInt()"),
           8: ("Long", "toLong()")}
# Java has no unsigned types: its callers pass the next wider signed type, range-checked.
_JAVA = {"u8": ("Int", "checkU8"), "u16": ("Int", "checkU16"), "u32": ("Long", "checkU32"),
         "u64": ("Long", "checkU64")}
_KEYWORDS = {"as", "break", "class", "continue", "do", "else", "false", "for", "fun", "if", "in",
             "interface", "is", "null", "object", "package", "return", "super", "this", "throw",
             "true", "try", "typealias", "typeof", "val", "var", "when", "while"}


def emit(iface: model.Interface, package: str, runtime: str | None = None) -> dict[str, str]:
    """The binding in `package`. `runtime` is the package of the hand-written runtime it calls
    (NativeBinding, Writer, Reader...), when that is another: a second namespace of a library goes
    into a package of its own, so that its types may share names with the first one's."""
    return {f"{_type_name(iface.library)}.kt": _File(iface, package, runtime).source()}


def _type_name(snake: str) -> str:
    c = naming.camel(snake)
    return c[:1].upper() + c[1:]


def _ident(snake: str) -> str:
    name = naming.camel(snake)
    return f"`{name}`" if name in _KEYWORDS else name


def _error_name(name: str) -> str:
    return (name[: -len("Error")] if name.endswith("Error") else name) + "Exception"


def _kdoc(text: str, indent: str, tags: list[str] = ()) -> str:
    text = text + "\n\n" + "\n".join(tags) if tags else text
    lines = naming.block_comment_safe(text).split("\n")
    if len(lines) == 1:
        return f"{indent}/** {lines[0]} */"
    body = "\n".join(f"{indent} * {ln}".rstrip() for ln in lines)
    return f"{indent}/**\n{body}\n{indent} */"


def _string(s: str) -> str:
    escaped = s.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$").replace("\n", "\\n")
    return f'"{escaped}"'


class _File(walker.Walker):
    def __init__(self, iface: model.Interface, package: str, runtime: str | None = None) -> None:
        super().__init__(iface)
        self.runtime = runtime if runtime and runtime != package else None
        names = {f.name: _ident(f.name) for f in iface.functions}
        names.update({x.name: x.name for x in iface.enums + iface.records})
        names.update({x.name: _error_name(x.name) for x in iface.errors})
        # Qualified, so that a link inside a class cannot resolve to a member of the same name
        # (Trust.circleKeyId's documentation links the function circleKeyId).
        self.refer = lambda name: f"[{package}.{names[name]}]" if name in names else None
        self.package = package
        self.temporaries = 0

    def kdoc(self, text: str, indent: str, tags: list[str] = ()) -> str:
        return _kdoc(naming.links(text, self.refer), indent, [naming.links(t, self.refer) for t in tags])

    def type(self, t: model.Type) -> str:
        if t.kind == "optional":
            return f"{self.type(t.inner)}?"
        if t.kind == "list":
            return f"List<{self.type(t.inner)}>"
        if t.kind == "error":
            return _error_name(t.name)
        return _KOTLIN.get(t.kind, t.name)

    def unsigned(self, t: model.Type) -> bool:
        """Whether Kotlin compiles a parameter of this type to a name Java cannot call."""
        if t.kind in ("optional", "list"):
            return self.unsigned(t.inner)
        return t.kind in _JAVA

    def erases_alike(self, t: model.Type) -> bool:
        """Whether the Kotlin and the Java forms of an unsigned type are one JVM type (ULong and
        Long are both a long; every list is a List), so that two constructors differing only
        there would clash."""
        return t.kind == "list" or t.kind == "u64"

    def java_type(self, t: model.Type) -> str:
        if t.kind == "optional":
            return f"{self.java_type(t.inner)}?"
        if t.kind == "list":
            return f"List<{self.java_type(t.inner)}>"
        return _JAVA[t.kind][0] if t.kind in _JAVA else self.type(t)

    def from_java(self, t: model.Type, v: str, name: str) -> str:
        """The expression that range-checks the Java form `v` and converts it to the Kotlin one."""
        if not self.unsigned(t):
            return v
        if t.kind == "optional":
            return f"{v}?.let {{ {self.from_java(t.inner, 'it', name)} }}"
        if t.kind == "list":
            return f"{v}.map {{ {self.from_java(t.inner, 'it', name)} }}"
        return f'{_JAVA[t.kind][1]}({v}, "{name}")' if t.kind in _JAVA else v

    @staticmethod
    def literal(t: model.Type, d) -> str:
        if isinstance(d, model.Absent):
            return "null"
        if isinstance(d, bool):
            return "true" if d else "false"
        if isinstance(d, str):
            return _string(d)
        if t.kind.startswith("u"):
            return f"{d}uL" if t.kind == "u64" else f"{d}u"
        if t.kind == "i64":
            return "Long.MIN_VALUE" if d == -(1 << 63) else f"{d}L"
        return f"{d}" if t.kind == "i32" else f"({d}).to{_KOTLIN[t.kind]}()"

    # ---- encoding: statements that write `v` to the Writer `w` ----

    def put(self, t: model.Type, v: str, p: str, indent: str) -> list[str]:
        if t.is_integer:
            return [f"{indent}w.be({v}.toLong(), {_WIDTH[t.kind]})"]
        if t.kind == "bool":
            return [f"{indent}w.boolean({v})"]
        if t.kind in ("string", "bytes"):
            return [f"{indent}w.{'string' if t.kind == 'string' else 'byteString'}({v}, {p})"]
        if t.kind == "enum":
            return [f"{indent}w.be(({v}.ordinal + 1).toLong(), 4)"]
        if t.kind == "record":
            self.need(f"lower{t.name}", t)
            return [f"{indent}lower{t.name}(w, {v}, {p})"]
        self.temporaries += 1
        x = f"x{self.temporaries}"
        if t.kind == "optional":
            return ([f"{indent}val {x} = {v}", f"{indent}w.tag({x} != null)", f"{indent}if ({x} != null) {{"]
                    + self.put(t.inner, x, p, indent + "    ") + [f"{indent}}}"])
        return ([f"{indent}w.count({v}.size.toLong(), {p})", f"{indent}for ({x} in {v}) {{"]
                + self.put(t.inner, x, p, indent + "    ") + [f"{indent}}}"])

    # ---- decoding: an expression that reads one value from the Reader `r` ----

    def get(self, t: model.Type) -> str:
        if t.is_integer:
            return f"r.be({_WIDTH[t.kind]}).to{_KOTLIN[t.kind]}()" if t.kind != "i64" else "r.be(8)"
        if t.kind in ("bool", "string", "bytes"):
            return {"bool": "r.boolean()", "string": "r.string()", "bytes": "r.byteString()"}[t.kind]
        if t.kind == "enum":
            return f'r.variant({t.name}.values(), "{t.name}")'
        if t.kind == "record":
            self.need(f"lift{t.name}", t)
            return f"lift{t.name}(r)"
        if t.kind == "optional":
            return f"(if (r.tag()) {self.get(t.inner)} else null)"
        return f"List(r.count()) {{ {self.get(t.inner)} }}"

    # ---- declarations ----

    def enum(self, e: model.Enum) -> str:
        constants = ",\n".join(f"{self.kdoc(v.docs, '    ')}\n    {naming.upper_snake(v.name)}"
                               for v in e.variants)
        return f"{self.kdoc(e.docs, '')}\nenum class {e.name} {{\n{constants}\n}}\n"

    def properties(self, fields) -> list[str]:
        return [f"@property {_ident(f.name)} {f.docs}".replace("\n", "\n    ") for f in fields]

    def record(self, r: model.Record) -> str:
        params = []
        for f in r.fields:
            default = f" = {self.literal(f.type, f.default)}" if f.default is not None else ""
            # Java sees the getter of an unsigned property by its plain name (the raw bits).
            getter = f'@get:JvmName("get{_type_name(f.name)}") ' if self.unsigned(f.type) else ""
            params.append(f"    {getter}val {_ident(f.name)}: {self.type(f.type)}{default}")
        names = [_ident(f.name) for f in r.fields]
        java = any(self.unsigned(f.type) for f in r.fields)
        # Kotlin hides a constructor with unsigned parameters from Java: Java callers get one that
        # takes every field in its wider signed form, range-checked.
        head = ("data class " + r.name + ("(\n" if java or all(f.default is None for f in r.fields)
                                          else " @JvmOverloads constructor(\n"))
        secondary = ""
        companion = "    /** Where the hand-written layer adds named constructors. */\n    companion object\n"
        if java:
            jparams = ", ".join(f"{_ident(f.name)}: {self.java_type(f.type)}" for f in r.fields)
            jargs = ", ".join(self.from_java(f.type, _ident(f.name), naming.camel(f.name)) for f in r.fields)
            jdoc = ("/** For Java callers, with every field given: unsigned ones as the wider signed type,\n"
                    "     * range-checked ([IllegalArgumentException] names the field). */\n")
            if all(self.erases_alike(f.type) for f in r.fields if self.unsigned(f.type)):
                # A constructor would have the JVM signature of the one Kotlin hides: a factory.
                companion = (f"    /** Where the hand-written layer adds named constructors. */\n"
                             f"    companion object {{\n        {jdoc.replace(chr(10) + '     ', chr(10) + '         ')}"
                             f"        @JavaCallers\n        @JvmStatic\n"
                             f"        fun of({jparams}): {r.name} = {r.name}({jargs})\n    }}\n")
            else:
                secondary = (f"    {jdoc}    @JavaCallers\n    constructor({jparams}) : this({jargs})\n\n")
        shown = ", ".join(f"{n}=${{show({n}{', secret = true' if f.secret else ''})}}"
                          for n, f in zip(names, r.fields))
        same = " &&\n            ".join(f"java.util.Objects.deepEquals({n}, other.{n})" for n in names)
        return (f"{self.kdoc(r.docs, '', self.properties(r.fields))}\n"
                + head + ",\n".join(params) + "\n) {\n" + secondary +
                f'    override fun toString(): String = "{r.name}({shown})"\n\n'
                f"    override fun equals(other: Any?): Boolean = other is {r.name} &&\n"
                f"            {same or 'true'}\n\n"
                f"    override fun hashCode(): Int = java.util.Arrays.deepHashCode(arrayOf<Any?>({', '.join(names)}))\n\n"
                + companion + "}\n")

    def error(self, er: model.Error) -> str:
        name = _error_name(er.name)
        out = [self.kdoc(er.docs, ""), f"sealed class {name}(message: String) : Exception(message) {{"]
        for v in er.variants:
            params = ", ".join(f"val {_ident(f.name)}: {self.type(f.type)}" for f in v.fields)
            shown = [f for f in v.fields if not f.secret]
            if len(shown) == 1 and shown[0].type.kind == "string":
                message = _ident(shown[0].name)
            else:
                message = '"' + ", ".join(f"{_ident(f.name)}=${_ident(f.name)}" for f in shown) + '"'
            out += [self.kdoc(v.docs, "    ", self.properties(v.fields)),
                    f"    class {v.name}({params}) : {name}({message})"]
        out += ["}", "", f"private fun lift{er.name}(r: Reader): {name} = when (val index = r.i32()) {{"]
        for i, v in enumerate(er.variants, 1):
            out.append(f"    {i} -> {name}.{v.name}({', '.join(self.get(f.type) for f in v.fields)})")
        out += [f'    else -> throw InternalException("the library\'s error holds $index as a {er.name}")',
                "}", ""]
        return "\n".join(out)

    def argument(self, p: model.Param) -> str:
        t, name = p.type, _ident(p.name)
        if t.is_integer:
            return f"{name}.{_NATIVE[_WIDTH[t.kind]][1]}"
        if t.kind == "bytes":
            return f"Arg.ByteString({name})"
        lines = self.put(t, name, _string(p.name), "            ")
        return "encoded { w ->\n" + "\n".join(lines) + "\n        }"

    def function(self, f: model.Function) -> str:
        params = ", ".join(
            f"{_ident(p.name)}: {self.type(p.type)}"
            + (f" = {self.literal(p.type, p.default)}" if p.default is not None else "")
            for p in f.params)
        result = f.result
        if result is None:
            returns, native, finish = "Unit", "null", "{}"
        elif result.is_integer:
            jvm = _NATIVE[_WIDTH[result.kind]][0]
            returns, native = self.type(result), f"{jvm}::class.javaPrimitiveType"
            finish = f"(out as {jvm}).to{_KOTLIN[result.kind]}()" if result.kind.startswith("u") else f"out as {jvm}"
        else:
            returns, native = self.type(result), "FfiBuffer.ByValue::class.java"
            finish = ("native.lib.takeByteString(out)" if result.kind == "bytes"
                      else f"native.lib.decode(out) {{ r -> {self.get(result)} }}")
        error = f"::lift{f.error.name}" if f.error is not None else "null"
        tags = [f"@throws {_error_name(f.error.name)}"] if f.error is not None else []
        throws = f"@Throws({_error_name(f.error.name)}::class)\n" if f.error is not None else ""
        defaults = any(p.default is not None for p in f.params)
        java = any(self.unsigned(p.type) for p in f.params)
        overloads = "@JvmOverloads\n" if defaults and not java else ""
        args = ",\n".join(f"        {self.argument(p)}" for p in f.params)
        out = (f"{self.kdoc(f.docs, '', tags)}\n{throws}{overloads}"
               f"fun {_ident(f.name)}({params}): {returns} {{\n"
               f"    val out = native.lib.call(native.{_ident(f.name)}, arrayOf(\n{args}\n    ), {native}, {error})\n"
               f"    return {finish}\n}}\n")
        if java:
            # Kotlin gives a function with unsigned parameters a name Java cannot call; Java
            # callers get this one, which takes the wider signed types and checks their range.
            # Without defaults if an unsigned parameter has one, so that no call of the other
            # can also match this one.
            keep = not any(self.unsigned(p.type) and p.default is not None for p in f.params)
            jparams = ", ".join(
                f"{_ident(p.name)}: {self.java_type(p.type)}"
                + (f" = {self.literal(p.type, p.default)}" if keep and p.default is not None else "")
                for p in f.params)
            jargs = ", ".join(self.from_java(p.type, _ident(p.name), naming.camel(p.name)) for p in f.params)
            jdoc = self.kdoc(f.docs + "\n\nFor Java callers: unsigned arguments as the wider signed type, "
                             "range-checked (IllegalArgumentException names the argument).", "", tags)
            out += (f"\n{jdoc}\n@JavaCallers\n{throws}{'@JvmOverloads' + chr(10) if keep and defaults else ''}"
                    f"fun {_ident(f.name)}({jparams}): {returns} = {_ident(f.name)}({jargs})\n")
        return out

    def helper(self, name: str, t: model.Type) -> list[str]:
        r = self.iface.lookup(t)
        if name.startswith("lower"):
            body = []
            for f in r.fields:
                body += self.put(f.type, f"v.{_ident(f.name)}", f'p + ".{f.name}"', "    ")
            out = []
            if not any("p + " in line for line in body):  # only strings and bytes need a path
                out.append('@Suppress("UNUSED_PARAMETER")')
            return out + [f"private fun {name}(w: Writer, v: {r.name}, p: String) {{", *body, "}", ""]
        args = ",\n".join(f"    {_ident(f.name)} = {self.get(f.type)}" for f in r.fields)
        return [f"private fun {name}(r: Reader) = {r.name}(\n{args}\n)", ""]

    def library(self) -> str:
        s, iface = self.iface.symbols, self.iface
        jvm = {"u32": "Int", "u16": "Short"}
        check_lines = ",\n".join(f"        Check({_string(sym)}, {jvm[kind]}::class.javaPrimitiveType!!, {value}L)"
                                 for sym, kind, value in self.checks())
        fns = "\n".join(f"    val {_ident(f.name)} = lib.function({_string(symbol)})"
                        for f, symbol in self.entry_points())
        buffers = ", ".join(_string(x) for x in (s.buffer_alloc, s.buffer_free))
        # Java's Arrays.asList, not Kotlin's listOf, whose first use loads Kotlin's CollectionsKt
        # and ArraysKt facades whole (6 MiB of a JVM's memory) on a program's first call.
        return (f"private class Functions(val lib: NativeBinding) {{\n{fns}\n}}\n\n"
                "private val native: Functions by lazy {\n    Functions(NativeBinding.open(\n"
                f"        {_string(iface.library)}, {_string(s.soname)},\n"
                f"        java.util.Arrays.asList(\n{check_lines}\n        ),\n        java.util.Arrays.asList({buffers})\n    ))\n}}\n")

    def head(self) -> str:
        iface = self.iface
        return (f"// Kotlin binding of {iface.library} (namespace {iface.namespace}), generated from the\n"
                f"// description records of {iface.symbols.soname}; do not edit.\n"
                f'@file:JvmName("{_type_name(iface.library)}")\n\npackage {self.package}\n'
                + (f"\nimport {self.runtime}.*\n" if self.runtime else ""))
