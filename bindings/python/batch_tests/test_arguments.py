"""Arguments the tool refuses are refused in its words and with its exit status, before any cluster
is started or any key leaves the client."""

import os

import pytest

import orsena
from orsena import SealMode
from orsena.batch.cli import main
from conftest import batch, run, seal

KEY = bytes([0x44]) * 32  # a fixture, never a key to use


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    d = tmp_path_factory.mktemp("arguments")
    for name, data in (("k.key", KEY), ("hex.key", KEY.hex().encode() + b"\n"),
                       ("short.key", KEY[:5]), ("long.key", KEY + b"\n"),
                       ("bad_hex.key", b"zz" * 32)):
        (d / name).write_bytes(data)
        os.chmod(d / name, 0o600)
    return d


def _cause(stderr: bytes, program: str) -> str:
    """What the first line of standard error says after the program's name and its subject."""
    line = stderr.decode().splitlines()[0]
    assert line.startswith(program + ": "), line
    return line.split(": ", 2)[2]


@pytest.mark.parametrize("args", [
    ["x.wav", "--strict"],
    ["x.wav", "--key-id", "5", "--circle-key", "k.key"],
    ["x.wav", "--circle-key", "k.key", "--key-id", "1", "--key-id", "2"],
    ["x.wav", "--circle-key", "k.key", "--key-id", "0xZZ"],
    ["x.wav", "--circle-key", "k.key", "--key-id", str(2**32)],
    ["x.wav", "--pin", "ab" * 31],
    ["x.wav", "--circle-key", "short.key"],
    ["x.wav", "--circle-key", "long.key"],
    ["x.wav", "--circle-key", "bad_hex.key"],
    ["x.wav", "--circle-key", "missing.key"],
    ["x.wav", "--circle-key", "."],
], ids=lambda args: " ".join(args[1:]))
def test_refused_as_the_tool_refuses(folder, tool, args, monkeypatch, capsys):
    expected = run([tool, "verify", *args], folder)
    monkeypatch.chdir(folder)
    assert (main(["verify", *args]), expected.returncode) == (3, 3)  # no cluster was started
    got = capsys.readouterr()
    assert _cause(got.err.encode(), "orsena.batch") == _cause(expected.stderr, "orsena")
    assert got.out == ""


def test_a_hex_key_file_is_the_same_key(folder, cluster):
    (folder / "memo.wav").write_bytes(seal(SealMode.CIRCLE, KEY, orsena.circle_key_id(KEY)))
    got = batch(["memo.wav", "--circle-key", "hex.key"], folder, cluster.scheduler_address)
    assert got.returncode == 0, got.stderr
