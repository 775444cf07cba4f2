"""The load-time check: a binding generated for another library refuses to run."""

import importlib
import re
import shutil
import sys

import pytest

import orsena  # the package the stale copy is made from


@pytest.mark.parametrize("symbol", ["ffi_orsena_ffi_contract_version", "bind_orsena_ffi_checksum_func_seal_wav"])
def test_a_binding_made_for_another_library_is_refused(tmp_path, monkeypatch, symbol):
    # A copy of the package as it would have been generated for a library whose constant differs.
    stale = tmp_path / "orsena_stale"
    shutil.copytree(orsena.__path__[0], stale)
    init = stale / "_binding.py"  # the generated module
    pattern = re.compile(rf"\('{symbol}', '(u16|u32)', (\d+)\)")
    actual = int(pattern.search(init.read_text()).group(2))
    init.write_text(pattern.sub(lambda m: f"('{symbol}', '{m.group(1)}', {actual + 1})", init.read_text()))
    monkeypatch.syspath_prepend(str(tmp_path))
    with pytest.raises(ImportError) as caught:
        importlib.import_module("orsena_stale")
    sys.modules.pop("orsena_stale", None)
    assert type(caught.value).__name__ == "IncompatibleLibrary"
    message = str(caught.value)
    assert f"{symbol}() is {actual}," in message
    assert f"generated for a library where it is {actual + 1};" in message
