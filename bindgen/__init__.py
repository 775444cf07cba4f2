"""Generates host-language bindings of orsena_ffi from the description records of the built
library: reader (ELF symbols, records, constants) -> model -> one emitter per language."""
