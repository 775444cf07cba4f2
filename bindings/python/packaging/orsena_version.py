"""The package's version for its metadata, read from the two places CMake composes it from: the
contract version (the major version, a row of the interface table) and the rest of the project's
version in the top-level CMakeLists.txt. The build reads them this way so that `pip` knows the
version before CMake runs; the package's `__version__` comes from CMake itself, and the package
tests check that the two agree."""

from __future__ import annotations

import pathlib
import re
from typing import Any

_TOP = pathlib.Path(__file__).resolve().parents[3]


def version(top: pathlib.Path = _TOP) -> str:
    rows = (top / "ffi/src/meta/interface.inc").read_text(encoding="utf-8")
    major = re.search(r"^ORSENA_CONTRACT_VERSION\(([0-9]+)\)$", rows, re.MULTILINE)
    cmake = (top / "CMakeLists.txt").read_text(encoding="utf-8")
    rest = re.search(r"project\(orsena VERSION \$\{ORSENA_CONTRACT_VERSION\}((?:\.[0-9]+)+)", cmake)
    if major is None or rest is None:
        raise RuntimeError("cannot find the project's version in interface.inc and CMakeLists.txt")
    return major.group(1) + rest.group(1)


def dynamic_metadata(field: str, settings: dict[str, Any] | None = None) -> str:
    if field != "version":
        raise ValueError(f"this provider gives the version only, not {field}")
    return version()
