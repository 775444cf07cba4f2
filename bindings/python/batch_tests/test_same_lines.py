"""orsena.batch writes, for every input, the very line `orsena verify --json` writes for it, with
the same keys and contact options, and exits as the tool does."""

import json
import os

import pytest

import orsena
from orsena import SealMode
from conftest import RATE, batch, change_frames, run, seal, split_summary, voice

# Fixtures, never keys to use.
SEED_A, SEED_B, SEED_C = (bytes([n]) * 32 for n in (0xA1, 0xB2, 0xC3))
CIRCLE_1, CIRCLE_2, CIRCLE_3 = (bytes([n]) * 32 for n in (0x11, 0x22, 0x33))
CIRCLE_2_ID = 0x1234


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """A folder of every kind of input, with key files and pins that trust A, B, circle 1 and
    circle 2 (under an id of its own), but not C or circle 3."""
    top = tmp_path_factory.mktemp("archive")
    (top / "keys").mkdir()
    for name, key in (("c1.key", CIRCLE_1), ("c2.key", CIRCLE_2), ("c3.key", CIRCLE_3)):
        (top / "keys" / name).write_bytes(key)
        os.chmod(top / "keys" / name, 0o600)
    id_1 = orsena.circle_key_id(CIRCLE_1)
    sealed_a = seal(SealMode.PUBLIC, SEED_A)
    short = seal(SealMode.CIRCLE, CIRCLE_2, CIRCLE_2_ID, RATE // 4)
    body = sealed_a.index(b"ORSN") + 8
    files = {
        "pub_a.wav": sealed_a,
        "pub_b.wav": seal(SealMode.PUBLIC, SEED_B),  # the second pin
        "pub_c.wav": seal(SealMode.PUBLIC, SEED_C),  # signed, but by no one pinned
        "circle_1.wav": seal(SealMode.CIRCLE, CIRCLE_1, id_1),
        "circle_3.wav": seal(SealMode.CIRCLE, CIRCLE_3, 77),  # an id nobody answers to
        "forged.wav": seal(SealMode.CIRCLE, CIRCLE_3, id_1),  # circle 1's id, not its tag
        "plain.wav": voice(),
        "edited.wav": change_frames(sealed_a, 20000),
        # Quarter-second chunks, three changed in two runs: two time ranges.
        "sub/edited_2.wav": change_frames(short, 8000, 12000, 28000),
        "sub/deeper/circle_2.wav": seal(SealMode.CIRCLE, CIRCLE_2, CIRCLE_2_ID),
        "malformed.wav": sealed_a[:body] + bytes([sealed_a[body] ^ 1]) + sealed_a[body + 1:],
        "bad_signature.wav": sealed_a[:-1] + bytes([sealed_a[-1] ^ 1]),
        "truncated.wav": sealed_a[: len(sealed_a) // 2],
        "not_a_recording.wav": b"these are not the bytes of a recording\n",
        "UPPER.WAV": voice(),
        "notes.txt": b"not a .wav name: left out",
        # Names the JSON must escape, or write as they are.
        'quote"back\\slash.wav': sealed_a,
        "new\nline\t.wav": sealed_a,
        "ünïcödé ‮.wav": sealed_a,
        "unreadable.wav": sealed_a,
    }
    for name, data in files.items():
        (top / name).parent.mkdir(parents=True, exist_ok=True)
        (top / name).write_bytes(data)
    (top / os.fsdecode(b"stray \xff byte.wav")).write_bytes(sealed_a)
    os.chmod(top / "unreadable.wav", 0)  # unreadable unless the tests run as root
    # Contacts who add trust of their own: C, said to always seal, and circle 3 under its id.
    (top / "people").write_text(f"Carol speaker {orsena.public_key(SEED_C).hex()} always-seals\n"
                                f"Team circle {top}/keys/c3.key key-id=77\n")
    os.chmod(top / "people", 0o600)
    (top / "empty").mkdir()
    (top / "link.wav").symlink_to("plain.wav")  # a link to a file is followed
    (top / "dangling.wav").symlink_to("nowhere.wav")  # a link to nothing is an error line
    (top / "loop.wav").symlink_to("loop.wav")  # and so is a loop
    (top / "linked_folder").symlink_to("sub")  # a link to a folder is not followed
    yield top
    os.chmod(top / "unreadable.wav", 0o600)


def keys(*extra: str) -> list:
    pins = [orsena.public_key(s).hex() for s in (SEED_A, SEED_B)]
    return ["--circle-key", "keys/c1.key", "--circle-key", "keys/c2.key", "--key-id",
            hex(CIRCLE_2_ID), "--pin", pins[0], "--pin", pins[1], *extra]


# The folder and, named on their own, files and folders that give error lines.
NAMES = [".", "missing.wav", "plain.wav/under_a_file.wav", "empty", "sub/deeper/circle_2.wav"]


@pytest.mark.parametrize("options", [[], ["--always-seals"], ["--always-seals", "--strict"],
                                     ["--contacts", "people", "--from", "Carol"]],
                         ids=["no contact", "always seals", "strict", "contacts"])
def test_ordered_lines_are_the_tools(archive, cluster, tool, options):
    expected = run([tool, "verify", "--json", *NAMES, *keys(*options)], archive)
    got = batch([*NAMES, *keys(*options), "--ordered", "--batch", "3"], archive,
                cluster.scheduler_address)
    lines, summary = split_summary(got.stdout)
    assert expected.stdout.count(b"\n") > 20
    assert lines == expected.stdout.splitlines(keepends=True)
    assert got.returncode == expected.returncode
    assert json.loads(summary)["summary"]["exit_status"] == got.returncode


def test_unordered_lines_are_the_tools_once_each(archive, cluster, tool):
    expected = run([tool, "verify", "--json", *NAMES, *keys()], archive)
    got = batch([*NAMES, *keys(), "--batch", "1"], archive, cluster.scheduler_address)
    lines, summary = split_summary(got.stdout)
    assert sorted(lines) == sorted(expected.stdout.splitlines(keepends=True))
    counts = json.loads(summary)["summary"]
    verdicts = [json.loads(line).get("verdict", "error") for line in lines]
    assert counts == {"files": len(lines), "verified": verdicts.count("Verified"),
                      "unsealed": verdicts.count("Unsealed"),
                      "warnings": verdicts.count("Warning"), "alerts": verdicts.count("Alert"),
                      "errors": verdicts.count("error"), "exit_status": expected.returncode}


def test_a_listing_is_the_tools_arguments(archive, cluster, tool):
    shown = [json.loads(line)["file"] for line in
             run([tool, "verify", "--json", ".", *keys()], archive).stdout.splitlines()]
    paths = [os.fsencode(p) for p in shown if "\n" not in p] + [b"missing.wav", b"empty"]
    (archive / "listing").write_bytes(b"".join(p + b"\n" for p in paths))
    expected = run([tool, "verify", "--json", *map(os.fsdecode, paths), *keys()], archive)
    got = batch(["--files-from", "listing", *keys(), "--ordered"], archive,
                cluster.scheduler_address)
    assert split_summary(got.stdout)[0] == expected.stdout.splitlines(keepends=True)


@pytest.mark.parametrize("names, verdict, status", [
    (["pub_a.wav", "circle_1.wav"], "Verified", 0),
    (["pub_a.wav", "plain.wav"], "Unsealed", 2),
    (["plain.wav", "edited.wav"], "Alert", 1),
])
def test_exit_status_is_the_tools(archive, cluster, tool, names, verdict, status):
    expected = run([tool, "verify", "--json", *names, *keys()], archive)
    got = batch([*names, *keys()], archive, cluster.scheduler_address)
    assert (got.returncode, expected.returncode) == (status, status)
    assert verdict.encode() in got.stdout


def test_typed_key_files_and_a_pub_pin_are_the_tools(tmp_path, cluster, tool):
    # The key files keygen writes today, which the batch once refused: a circle key, and a
    # speaker's seed with the .pub beside it that others pin.
    (tmp_path / "voice.wav").write_bytes(voice())
    for args in (["keygen", "-o", "alice.seed"], ["keygen", "--circle", "-o", "family.key"],
                 ["seal", "voice.wav", "-o", "alice.wav", "--seed", "alice.seed"],
                 ["seal", "voice.wav", "-o", "family.wav", "--circle-key", "family.key"]):
        assert run([tool, *args], tmp_path).returncode == 0
    options = ["--circle-key", "family.key", "--pin", "alice.pub"]
    names = ["alice.wav", "family.wav", "voice.wav"]
    expected = run([tool, "verify", "--json", *names, *options], tmp_path)
    got = batch([*names, *options, "--ordered"], tmp_path, cluster.scheduler_address)
    lines, _ = split_summary(got.stdout)
    assert lines == expected.stdout.splitlines(keepends=True), got.stderr
    assert [json.loads(line)["verdict"] for line in lines] == ["Verified", "Verified", "Unsealed"]
    assert got.returncode == expected.returncode == 2
