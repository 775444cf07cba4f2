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
def folder(tmp_path_factory, tool):
    d = tmp_path_factory.mktemp("arguments")
    for name, data in (("k.key", KEY), ("hex.key", KEY.hex().encode() + b"\n"),
                       ("short.key", KEY[:5]), ("long.key", KEY + b"\n"),
                       ("bad_hex.key", b"zz" * 32)):
        (d / name).write_bytes(data)
        os.chmod(d / name, 0o600)
    # Typed key files, as keygen writes them: a seed with its .pub, and a circle key.
    for args in (["-o", "alice.seed"], ["--circle", "-o", "family.key"]):
        assert run([tool, "keygen", *args], d).returncode == 0
    typed = (d / "family.key").read_bytes()
    (d / "edited.key").write_bytes(typed.replace(b"key id 0x", b"key id 0x0", 1))
    os.chmod(d / "edited.key", 0o600)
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
    ["x.wav", "--circle-key", "alice.seed"],
    ["x.wav", "--circle-key", "alice.pub"],
    ["x.wav", "--circle-key", "edited.key"],
    ["x.wav", "--pin", "alice.seed"],
    ["x.wav", "--pin", "family.key"],
    ["x.wav", "--pin", "missing.pub"],
    ["x.wav", "--circle-key", "/dev/zero"],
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


def test_a_key_others_can_read_is_warned_of_as_the_tool_warns(folder, tool, capsys,
                                                               monkeypatch):
    (folder / "shared.key").write_bytes((folder / "family.key").read_bytes())
    os.chmod(folder / "shared.key", 0o644)
    expected = run([tool, "verify", "--check-keys", "--circle-key", "shared.key"], folder)
    monkeypatch.chdir(folder)
    # Standard input is refused once the keys are read, before any cluster starts.
    assert main(["verify", "-", "--circle-key", "shared.key"]) == 3
    warning = capsys.readouterr().err.splitlines()[0]
    assert expected.stderr.decode().startswith("orsena: warning: shared.key: other users")
    assert warning == "orsena.batch: " + expected.stderr.decode().splitlines()[0][len("orsena: "):]


def test_a_key_on_a_pipe_is_read_once_and_named_as_given(folder, capsys, monkeypatch):
    # A pipe (as a shell's <(...) gives) cannot be read twice: the check reads the bytes the
    # batch read, and its words name the pipe the batch was given.
    r, w = os.pipe()
    os.write(w, (folder / "alice.pub").read_bytes())
    os.close(w)
    monkeypatch.chdir(folder)
    try:
        assert main(["verify", "x.wav", "--circle-key", f"/dev/fd/{r}"]) == 3
    finally:
        os.close(r)
    assert capsys.readouterr().err.splitlines()[0] == (
        f"orsena.batch: /dev/fd/{r}: holds a speaker public key, and --circle-key takes a circle "
        "key")


def test_a_key_file_with_a_blank_line_is_refused_showing_none_of_it(folder, capsys, monkeypatch):
    # What an editor leaves: the key, then a blank line. The refusal names the line, from a file
    # and from a pipe alike, and no 8 hex digits of the key in a row.
    (folder / "blank.key").write_bytes(KEY.hex().encode() + b"\n\n")
    os.chmod(folder / "blank.key", 0o600)
    r, w = os.pipe()
    os.write(w, KEY.hex().encode() + b"\n\n")
    os.close(w)
    monkeypatch.chdir(folder)
    try:
        for name in ("blank.key", f"/dev/fd/{r}"):
            assert main(["verify", "x.wav", "--circle-key", name]) == 3
            got = capsys.readouterr()
            assert got.err.startswith(f"orsena.batch: {name}: line 2 follows the key"), got.err
            shown = (got.err + got.out).lower()
            hex_key = KEY.hex()
            assert not any(hex_key[i:i + 8] in shown for i in range(len(hex_key) - 7)), shown
    finally:
        os.close(r)
