"""Names in the module's own messages are shown as the tool shows them, whatever they hold."""

import os

import pytest

from orsena.batch.names import printable
from conftest import run

NAMES = [
    "plain.wav",
    "back\\slash.wav",
    "line\nfeed\ttab\rreturn.wav",
    "escape\x1b[31m.wav",               # C0: would steer the terminal
    "c1\u0085next.wav",                 # C1
    "zero\u200bwidth\u200djoin.wav",    # unseen, would pass for another name
    "soft\u00adhyphen\ufeffbom.wav",
    "separators\u2028\u2029.wav",
    "bidi\u202eevaw.wav\u2066iso\u2069",  # would show its text in another order
    "invisible\u2061times.wav",
    "caf\u00e9 \u4f60\u597d.wav",       # ordinary letters stay as they are
    os.fsdecode(b"stray\xff\xc3byte.wav"),
]


@pytest.mark.parametrize("name", NAMES, ids=ascii)
def test_a_name_is_shown_as_the_tool_shows_it(tmp_path, tool, name):
    said = run([tool, "verify", name], tmp_path)  # no such file: the tool names it
    line = os.fsdecode(said.stderr).splitlines()[0]
    assert line.startswith("orsena: ") and line.endswith(": No such file or directory"), line
    assert printable(name) == line[len("orsena: "):-len(": No such file or directory")]
