"""What every emitter does the same way, whatever the host language: the order in which the
interface's elements are written, the helper functions the written code asks for (each once,
in name order, including those that helpers ask for in turn), and what the binding checks and
looks up when it loads the library.

An emitter subclasses `Walker` and supplies the hooks: `head`, `enum`, `error`, `record`,
`function`, `helper` and `library`. Its hooks call `need` for each helper the code they write
calls; `source` then writes the helpers after the declarations.
"""

from __future__ import annotations

from . import model


class Walker:
    # What stands between two parts of the written source.
    separator = "\n"

    def __init__(self, iface: model.Interface) -> None:
        self.iface = iface
        self._needed: dict[str, model.Type] = {}  # helper name -> the type it encodes or decodes
        functions = {f.name for f in iface.functions}
        types = {x.name: kind for kind, xs in (("enum", iface.enums), ("record", iface.records),
                                                ("error", iface.errors)) for x in xs}
        # Element name -> "function", "enum", "record" or "error": what a documentation link names.
        self.elements = {**types, **{name: "function" for name in functions}}

    # ---- hooks ----

    def head(self) -> str:
        raise NotImplementedError

    def enum(self, e: model.Enum) -> str:
        raise NotImplementedError

    def error(self, er: model.Error) -> str:
        raise NotImplementedError

    def record(self, r: model.Record) -> str:
        raise NotImplementedError

    def function(self, f: model.Function) -> str:
        raise NotImplementedError

    def helper(self, name: str, t: model.Type) -> list[str]:
        """The lines of the helper `name` for `t`, as `need` was asked for it."""
        raise NotImplementedError

    def library(self) -> str:
        raise NotImplementedError

    # ---- what the hooks share ----

    def need(self, name: str, t: model.Type) -> None:
        """The code being written calls the helper `name`, which encodes or decodes `t`."""
        self._needed[name] = t

    def holds_secret(self, t: model.Type) -> bool:
        """Whether a value of type `t` can carry a secret field."""
        if t.kind in model.WRAPPERS:
            return self.holds_secret(t.inner)
        if t.kind != "record":
            return False
        return any(f.secret or self.holds_secret(f.type) for f in self.iface.lookup(t).fields)

    def checks(self) -> list[tuple[str, str, int]]:
        """(symbol, wire type, value) of what the binding compares at load: the contract
        version first, then the checksum of each operation by name."""
        s, iface = self.iface.symbols, self.iface
        out = [(s.contract_version, "u32", iface.contract_version)]
        return out + [(s.checksums[op], "u16", iface.checksums[op]) for op in sorted(s.checksums)]

    @staticmethod
    def passing(t: model.Type) -> str:
        """How a value of type `t` crosses the C interface: an integer as its own kind,
        anything else encoded in a buffer."""
        return t.kind if t.is_integer else "buffer"

    def entry_points(self) -> list[tuple[model.Function, str]]:
        """Each operation with its exported function, in the records' order."""
        return [(f, self.iface.symbols.functions[f.name]) for f in self.iface.functions]

    # ---- the walk ----

    def declarations(self) -> list[str]:
        iface = self.iface
        out = [self.enum(e) for e in sorted(iface.enums, key=lambda x: x.name)]
        out += [self.error(e) for e in sorted(iface.errors, key=lambda x: x.name)]
        out += [self.record(r) for r in sorted(iface.records, key=lambda x: x.name)]
        return out + [self.function(f) for f in sorted(iface.functions, key=lambda x: x.name)]

    def helpers(self) -> str:
        out, done = [], set()
        while True:
            todo = sorted(name for name in self._needed if name not in done)
            if not todo:
                return "\n".join(out)
            done.add(todo[0])
            out += self.helper(todo[0], self._needed[todo[0]])

    def source(self) -> str:
        # The declarations first: writing them is what asks for the helpers.
        body = self.declarations()
        return self.separator.join([self.head()] + body + [self.helpers(), self.library()])
