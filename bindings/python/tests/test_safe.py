"""The layer above the generated functions gives what the tool gives: the same sealed bytes for the
same key, time and chunking, and the same verdict, reason and modified ranges for the same file
and keys."""

import json
import os
import platform
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import orsena
from conftest import CIRCLE_KEY, PYTHON, SEED, make_wav, tamper

TOOL = os.environ.get("ORSENA_TOOL") or shutil.which("orsena")
needs_tool = pytest.mark.skipif(TOOL is None, reason="the orsena tool is not on PATH")
CREATED = 1766052000
OTHER_KEY = bytes(range(0x80, 0xA0))
OTHER_SEED = bytes(range(1, 33))


def tool(*args, check=True):
    return subprocess.run([TOOL, *args], capture_output=True, check=check)


@pytest.fixture()
def files(tmp_path):
    def write(name, data):
        path = tmp_path / name
        path.write_bytes(data)
        os.chmod(path, 0o600)
        return str(path)

    write.dir = tmp_path
    return write


def tool_seal(files, wav, key_option, key, *extra):
    src = files("in.wav", wav)
    key_file = files("k.key", key)
    out = str(files.dir / "sealed.wav")
    if os.path.exists(out):
        os.unlink(out)
    tool("seal", src, key_option, key_file, "--created", str(CREATED), "-o", out, *extra)
    with open(out, "rb") as f:
        return f.read()


@needs_tool
@pytest.mark.parametrize("key_option, key, extra, python", [
    ("--circle-key", CIRCLE_KEY, (), dict(circle_key=CIRCLE_KEY)),
    ("--circle-key", CIRCLE_KEY, ("--key-id", "7"), dict(circle_key=CIRCLE_KEY, key_id=7)),
    ("--seed", SEED, (), dict(seed=SEED)),
    ("--seed", SEED, ("--chunk-frames", "4000"), dict(seed=SEED, chunk_frames=4000)),
])
def test_seal_gives_the_tools_bytes(files, key_option, key, extra, python):
    wav = make_wav()
    expected = tool_seal(files, wav, key_option, key, *extra)
    assert orsena.seal(wav, created_unix=CREATED, **python) == expected
    out = files.dir / "by_python.wav"
    orsena.seal_file(files("in.wav", wav), out, created_unix=CREATED, **python)
    assert out.read_bytes() == expected
    assert oct(os.stat(out).st_mode & 0o777) == oct(0o600)


PUBLIC = orsena.public_key(SEED)
CASES = {
    # name: (how it is sealed, how it is changed, circle keys, pins, contact)
    "circle, its key": ("circle", None, [CIRCLE_KEY], [], None),
    "circle, among others": ("circle", None, [OTHER_KEY, CIRCLE_KEY], [PUBLIC], None),
    "circle, under another id": ("circle7", None, [CIRCLE_KEY], [], None),
    "circle, the agreed id": ("circle7", None, [(CIRCLE_KEY, 7)], [], None),
    "circle, two keys of one id": ("circle7", None, [(OTHER_KEY, 7), (CIRCLE_KEY, 7)], [], None),
    "circle, wrong key": ("circle", None, [OTHER_KEY], [], orsena.Contact(True, False)),
    "public, pinned": ("public", None, [], [PUBLIC], None),
    "public, pinned second": ("public", None, [], [orsena.public_key(OTHER_SEED), PUBLIC], None),
    "public, not pinned": ("public", None, [CIRCLE_KEY], [], orsena.Contact(True, True)),
    "public, two ranges changed": ("public", (3000, 17000, 21000), [], [PUBLIC], None),
    "circle, last chunk changed": ("circle", (31999,), [CIRCLE_KEY], [], None),
    "unsealed, a contact who seals": (None, None, [], [PUBLIC], orsena.Contact(True, False)),
}


def tool_options(circles, pins, contact, files):
    args = []
    for i, c in enumerate(circles):
        key, key_id = c if isinstance(c, tuple) else (c, None)
        args += ["--circle-key", files(f"c{i}.key", key)]
        if key_id is not None:
            args += ["--key-id", str(key_id)]
    for p in pins:
        args += ["--pin", p.hex()]
    if contact is not None and contact.always_seals:
        args.append("--always-seals")
        if contact.strict:
            args.append("--strict")
    return args


@needs_tool
@pytest.mark.parametrize("name", CASES)
def test_verify_gives_the_tools_line(files, name):
    sealing, changes, circles, pins, contact = CASES[name]
    wav = make_wav(2 * 16000 + 1000)
    if sealing is not None:
        key_id = {"circle": None, "circle7": 7}.get(sealing)
        kind = dict(seed=SEED) if sealing == "public" else dict(circle_key=CIRCLE_KEY, key_id=key_id)
        wav = orsena.seal(wav, created_unix=CREATED, chunk_frames=4000, **kind)
    for frame in changes or ():
        wav = tamper(wav, frame)
    path = files("checked.wav", wav)
    line = json.loads(tool("verify", "--json", path, *tool_options(circles, pins, contact, files),
                           check=False).stdout)
    for v in (orsena.verify(wav, circle_keys=circles, pinned_public_keys=pins, contact=contact),
              orsena.verify_file(path, circle_keys=circles, pinned_public_keys=pins,
                                 contact=contact)):
        shown = "".join(w.capitalize() for w in v.verdict.name.split("_"))
        assert (shown, v.report.reason, v.report.key_id) == (
            line["verdict"], line["reason"], line["key_id"])
        assert v.report.modified_chunks == line["modified_chunks"]
        assert [(r.first_chunk, r.last_chunk, r.start_seconds, r.end_seconds)
                for r in v.modified_ranges] == [
            (r["first_chunk"], r["last_chunk"], r["start_seconds"], r["end_seconds"])
            for r in line["modified_ranges"]]


BOB = orsena.public_key(OTHER_SEED)
CONTACT_CASES = {
    # name: (how it is sealed, contacts as (name, public key or circle key, always, strict), --from)
    "Alice's seal, a contact": ("public", [("Alice", PUBLIC, True, False)], None),
    "Alice's seal said to be Bob's": (
        "public", [("Alice", PUBLIC, False, False), ("Bob", BOB, False, False)], "Bob"),
    "Alice's seal said to be Carol's, who always seals strictly": (
        "public", [("Alice", PUBLIC, False, False), ("Carol", BOB, True, True)], "Carol"),
    "the circle Family's seal": ("circle", [("Family", CIRCLE_KEY, False, False)], None),
    "no seal, said to be Alice's, who always seals": (
        None, [("Alice", PUBLIC, True, False)], "Alice"),
}


@needs_tool
@pytest.mark.parametrize("name", CONTACT_CASES)
def test_verify_with_contacts_gives_the_tools_line(files, name):
    sealing, contacts, claimed = CONTACT_CASES[name]
    wav = make_wav(16000)
    if sealing is not None:
        kind = dict(seed=SEED) if sealing == "public" else dict(circle_key=CIRCLE_KEY)
        wav = orsena.seal(wav, created_unix=CREATED, **kind)
    lines, ours = [], []
    for i, (who, key, always, strict) in enumerate(contacts):
        options = ",".join(o for o, on in (("always-seals", always), ("strict", strict)) if on)
        if key in (PUBLIC, BOB):
            lines.append(f'"{who}" speaker {key.hex()} {options}'.rstrip())
            ours.append(orsena.ContactKey(name=who, public_key=key, always_seals=always, strict=strict))
        else:
            lines.append(f'"{who}" circle {files(f"contact{i}.key", key)} {options}'.rstrip())
            ours.append(orsena.ContactKey(name=who, circle_key=key, always_seals=always, strict=strict))
    book = files("contacts", ("\n".join(lines) + "\n").encode())
    path = files("checked.wav", wav)
    line = json.loads(tool("verify", "--json", path, "--contacts", book,
                           *(["--from", claimed] if claimed else []), check=False).stdout)
    v = orsena.verify_file(path, contacts=ours, claimed=claimed)
    shown = "".join(w.capitalize() for w in v.verdict.name.split("_"))
    assert (shown, v.report.reason, v.contact, v.refuted_claim) == (
        line["verdict"], line["reason"], line["contact"], line.get("refuted_claim"))


@needs_tool
def test_the_tools_contacts_file_is_read_and_written_as_the_tool_does(files):
    folder = files.dir
    book = folder / "contacts"
    tool("keygen", "--circle", "-o", str(folder / "family.key"))
    tool("keygen", "-o", str(folder / "alice.seed"))
    tool("contacts", "add", "Alice", "--pin", str(folder / "alice.pub"), "--always-seals",
         "--contacts", str(book))
    tool("contacts", "add", "the family", "--circle-key", str(folder / "family.key"),
         "--key-id", "7", "--always-seals", "--strict", "--contacts", str(book))
    alice, family = orsena.read_contacts(book)
    pub = orsena.read_key(folder / "alice.pub", orsena.KeyKind.SPEAKER_PUBLIC_KEY).key
    assert (alice.name, alice.kind, alice.public_key, alice.key_file, alice.always_seals,
            alice.strict) == ("Alice", orsena.KeyKind.SPEAKER_PUBLIC_KEY, pub, None, True, False)
    assert (family.name, family.kind, family.key_file, family.key_id, family.strict) == (
        "the family", orsena.KeyKind.CIRCLE_KEY, str(folder / "family.key"), 7, True)
    assert orsena.read_contacts(book.read_text()) == [alice, family]
    # The lines written here are the tool's own, and what the tool reads.
    lines = [orsena.contacts_line(c) for c in (alice, family)]
    assert "\n".join(lines) + "\n" == book.read_text()
    again = folder / "again"
    again.write_text(lines[1] + "\n")
    os.chmod(again, 0o600)
    listed = tool("contacts", "list", "--contacts", str(again)).stdout.decode()
    assert listed.startswith("the family: circle, key file ") and "key id 0x00000007" in listed
    # Verified through these contacts, a file the family sealed is theirs, as the tool says.
    wav = files("memo.wav", make_wav(16000))
    sealed = str(folder / "memo.sealed.wav")
    tool("seal", wav, "-o", sealed, "--circle-key", str(folder / "family.key"), "--key-id", "7")
    v = orsena.verify_file(sealed, contacts=orsena.contact_keys([alice, family], folder))
    line = json.loads(tool("verify", "--json", sealed, "--contacts", str(book)).stdout)
    assert (line["verdict"], line["contact"]) == ("Verified", "the family")
    assert (v.verdict, v.contact) == (orsena.Verdict.VERIFIED, "the family")


@pytest.mark.parametrize("text, words", [
    ("ann speaker 00\n", "^line 1: a speaker's public key is 64 hex digits, not 00$"),
    ("ann circle a.key\nann circle b.key\n", "^line 2: ann is named twice$"),
    ("ann circle a.key strict\n", "^line 1: strict goes with always-seals only$"),
])
def test_read_contacts_refuses_in_the_tools_words(text, words):
    with pytest.raises(orsena.OrsenaError.InvalidArgument, match=words):
        orsena.read_contacts(text)


def test_contacts_line_and_contact_keys_refuse_what_no_line_or_file_holds(tmp_path):
    with pytest.raises(orsena.OrsenaError.InvalidArgument, match="public_key goes with a speaker"):
        orsena.contacts_line(orsena.ContactLine(name="fam", kind=orsena.KeyKind.CIRCLE_KEY,
                                                key_file="f.key", public_key=bytes(32)))
    with pytest.raises(TypeError, match="text .* or its path"):
        orsena.read_contacts(3)  # type: ignore[arg-type]
    missing = orsena.read_contacts("fam circle nowhere.key\n")
    with pytest.raises(orsena.OrsenaError.InvalidArgument,
                       match="nowhere.key: .* \\(the key file of the contact fam\\)"):
        orsena.contact_keys(missing, tmp_path)


@needs_tool
def test_key_files_the_tool_writes_are_read(files):
    folder = files.dir
    tool("keygen", "--circle", "-o", str(folder / "family.key"))
    tool("keygen", "-o", str(folder / "alice.seed"))
    circle = orsena.read_key(folder / "family.key", orsena.KeyKind.CIRCLE_KEY)
    pub = orsena.read_key(folder / "alice.pub", orsena.KeyKind.SPEAKER_PUBLIC_KEY)
    seed = orsena.read_key(folder / "alice.seed", orsena.KeyKind.SPEAKER_SEED)
    assert circle.typed and len(circle.key) == 32 and circle.key_id == orsena.circle_key_id(circle.key)
    assert orsena.public_key(seed.key) == pub.key
    assert "<secret>" in repr(circle) and circle.key.hex() not in repr(circle)
    # A file sealed by the tool with that key verifies under the key read here.
    wav = files("memo.wav", make_wav(16000))
    tool("seal", wav, "-o", str(folder / "memo.sealed.wav"), "--circle-key", str(folder / "family.key"))
    v = orsena.verify_file(folder / "memo.sealed.wav", circle_keys=[circle.key])
    assert v.verdict is orsena.Verdict.VERIFIED
    with pytest.raises(orsena.OrsenaError.InvalidArgument, match="public key.*speaker seed"):
        orsena.read_key(folder / "alice.pub", orsena.KeyKind.SPEAKER_SEED)
    # What Python writes, the tool reads.
    orsena.write_key_file(folder / "again.key", orsena.KeyKind.CIRCLE_KEY, circle.key)
    assert oct(os.stat(folder / "again.key").st_mode & 0o777) == oct(0o600)
    tool("seal", wav, "-o", str(folder / "memo2.wav"), "--circle-key", str(folder / "again.key"))
    with pytest.raises(FileExistsError):
        orsena.write_key_file(folder / "again.key", orsena.KeyKind.CIRCLE_KEY, circle.key)


@needs_tool
def test_files_past_the_largest_are_refused_by_path_as_the_tool_refuses_them(files):
    # By its path, as much of a file is read as the tool reads: the largest file the library
    # takes is read whole, and one byte more is refused, in the tool's words for the contacts.
    folder = files.dir
    tool("keygen", "--circle", "-o", str(folder / "family.key"))
    key = (folder / "family.key").read_bytes()
    (folder / "long.key").write_bytes(key + b"\n" * 300)
    os.chmod(folder / "long.key", 0o600)
    assert orsena.read_key(folder / "family.key", orsena.KeyKind.CIRCLE_KEY).typed
    with pytest.raises(orsena.OrsenaError.InvalidArgument):
        orsena.read_key(folder / "long.key", orsena.KeyKind.CIRCLE_KEY)
    assert tool("verify", "--check-keys", "--circle-key", str(folder / "long.key"),
                check=False).returncode == 3
    most = (b"#" * 63 + b"\n") * (1 << 14)  # 1 MiB of comments
    for name, text in (("most", most), ("more", most + b"\n")):
        (folder / name).write_bytes(text)
        os.chmod(folder / name, 0o600)
    assert orsena.read_contacts(folder / "most") == []
    with pytest.raises(orsena.OrsenaError.InvalidArgument) as refused:
        orsena.read_contacts(folder / "more")
    said = tool("contacts", "list", "--contacts", str(folder / "more"), check=False)
    assert said.returncode == 3
    assert said.stderr.decode().rstrip("\n").endswith(refused.value.reason.removeprefix("text: "))


@needs_tool
def test_the_reasons_words_are_the_tools(files):
    wav = orsena.seal(make_wav(16000), seed=SEED, created_unix=CREATED)
    path = files("w.wav", wav)
    for pins in ([], [BOB]):
        pin_args = ["--pin", BOB.hex()] if pins else []
        shown = tool("verify", path, *pin_args, check=False).stdout.decode()
        reason = next(line for line in shown.splitlines() if line.strip().startswith("reason:"))
        v = orsena.verify(wav, pinned_public_keys=pins)
        assert reason.strip() == f"reason:    {v.report.reason} ({orsena.reason_text(v.report, bool(pins))})"


@needs_tool
@pytest.mark.skipif(platform.machine() != "x86_64",
                    reason="2.2 GiB is sealed and hashed where the tests run natively, not emulated")
def test_a_recording_past_2_gib_is_verified_in_little_memory(tmp_path):
    # 2.2 GiB of silence (a sparse file, so it costs no disk until sealed), sealed by the tool.
    frames = (2**31 + 2**27) // 2
    raw = tmp_path / "long.wav"
    with open(raw, "wb") as f:
        f.write(make_wav(0)[:40])  # the header of an empty recording, its data size left out
        f.write((2 * frames).to_bytes(4, "little"))
        f.truncate(44 + 2 * frames)
    with open(raw, "r+b") as f:
        f.seek(4)
        f.write((36 + 2 * frames).to_bytes(4, "little"))
    key = tmp_path / "c.key"
    key.write_bytes(CIRCLE_KEY)
    os.chmod(key, 0o600)
    sealed = tmp_path / "long.sealed.wav"
    tool("seal", str(raw), "-o", str(sealed), "--circle-key", str(key))
    raw.unlink()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    v = orsena.verify_file(sealed, circle_keys=[CIRCLE_KEY])
    assert (v.verdict, v.report.n_frames) == (orsena.Verdict.VERIFIED, frames)
    # The peak resident size grew by far less than the file's 2.2 GiB (KiB here).
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 256 * 1024


def test_a_keeper_that_signs_gives_the_seeds_seal():
    wav = make_wav()
    by_seed = orsena.seal(wav, seed=SEED, created_unix=CREATED)
    asked = []

    def keeper(message):
        # The seed's own signature over the message, as a keystore would make it: taken from the
        # seal the seed made, whose chunk ends with it.
        asked.append(message)
        at = by_seed.index(b"ORSN") + 4
        size = int.from_bytes(by_seed[at:at + 4], "little")
        return by_seed[at + 4 + size - 64:at + 4 + size]

    sealed = orsena.seal_with_signer(wav, PUBLIC, keeper, created_unix=CREATED)
    assert sealed == by_seed and len(asked) == 1
    assert orsena.verify(sealed, pinned_public_keys=[PUBLIC]).verdict is orsena.Verdict.VERIFIED
    forged = lambda message: bytes(b ^ 1 if i == 0 else b for i, b in enumerate(keeper(message)))
    with pytest.raises(orsena.OrsenaError.InvalidArgument, match="signature"):
        orsena.seal_with_signer(wav, PUBLIC, forged, created_unix=CREATED)
    with pytest.raises(orsena.AlreadySealed):
        orsena.seal_with_signer(sealed, PUBLIC, keeper, created_unix=CREATED)


@needs_tool
def test_a_detached_seal_checks_a_copy_that_lost_its_seal(files):
    folder = files.dir
    recording = files("memo.wav", make_wav())
    key = files("c.key", CIRCLE_KEY)
    tool("seal", recording, "--detached", "-o", str(folder / "memo.orsn"), "--circle-key", key)
    seal = (folder / "memo.orsn").read_bytes()
    wav = (folder / "memo.wav").read_bytes()
    for v in (orsena.verify(wav, circle_keys=[CIRCLE_KEY], seal=seal),
              orsena.verify_file(recording, circle_keys=[CIRCLE_KEY], seal=seal)):
        assert (v.verdict, v.report.reason) == (orsena.Verdict.VERIFIED, "none")
    edited = tamper(wav, 20000)
    v = orsena.verify(edited, circle_keys=[CIRCLE_KEY], seal=seal)
    line = json.loads(tool("verify", "--json", files("edited.wav", edited), "--seal",
                           str(folder / "memo.orsn"), "--circle-key", key, check=False).stdout)
    assert (v.verdict.name, v.report.reason, v.report.modified_chunks) == (
        "ALERT", line["reason"], line["modified_chunks"])
    with pytest.raises(orsena.OrsenaError.InvalidArgument, match="seal: not a detached seal"):
        orsena.verify(wav, circle_keys=[CIRCLE_KEY], seal=b"not a seal")


@needs_tool
def test_an_excerpt_says_where_it_lies_in_the_original_and_where_it_changed(files):
    """An excerpt the tool cut, whole and read in pieces: the tool's place, and its changes in
    the original's chunks and times; a whole recording is no excerpt."""
    sealed = orsena.seal(make_wav(), seed=SEED, created_unix=CREATED, chunk_frames=4000)
    original = files("memo.wav", sealed)
    clip = str(files.dir / "clip.wav")
    tool("cut", original, "--from", "0.5", "--to", "1", "-o", clip)
    edited = files("clip-edited.wav", tamper(open(clip, "rb").read(), 5000))
    pin = [orsena.public_key(SEED)]
    for path, ranges, in_original in ((clip, [], []), (edited, [(1, 1, 0.25, 0.5)], [(3, 3, 0.75, 1.0)])):
        line = json.loads(tool("verify", "--json", path, "--pin", pin[0].hex(), check=False).stdout)
        for v in (orsena.verify(open(path, "rb").read(), pinned_public_keys=pin),
                  orsena.verify_file(path, pinned_public_keys=pin)):
            e = v.excerpt
            assert e is not None and (v.verdict.name, v.report.reason) == (
                line["verdict"].upper(), line["reason"])
            assert {k: getattr(e, k) for k in line["excerpt"]} == line["excerpt"]
            assert [(m.first_chunk, m.last_chunk, m.start_seconds, m.end_seconds)
                    for m in v.modified_ranges] == ranges
            assert [(m.first_chunk, m.last_chunk, m.start_seconds, m.end_seconds)
                    for m in e.modified_ranges] == in_original
    assert orsena.verify(sealed, pinned_public_keys=pin).excerpt is None


def test_one_base_catches_every_error_of_the_package():
    for kind in (orsena.OrsenaError, orsena.AlreadySealed, orsena.FileChanged, orsena.InternalError,
                 orsena.IncompatibleLibrary):
        assert issubclass(kind, orsena.Error), kind
    with pytest.raises(orsena.Error):
        orsena.seal(orsena.seal(make_wav(), circle_key=CIRCLE_KEY), circle_key=CIRCLE_KEY)
    with pytest.raises(orsena.Error):
        orsena.verify(b"RIFF", circle_keys=[CIRCLE_KEY])


def test_several_keys_are_refused_as_one_key():
    with pytest.raises(TypeError, match="circle_keys takes several keys"):
        orsena.verify(make_wav(), circle_keys=CIRCLE_KEY)
    with pytest.raises(TypeError, match="pinned_public_keys takes several keys"):
        orsena.verify(make_wav(), pinned_public_keys=PUBLIC)


@needs_tool
def test_the_tool_verifies_what_python_seals(files):
    wav = make_wav()
    sealed = files("s.wav", orsena.seal(wav, circle_key=CIRCLE_KEY))
    done = tool("verify", sealed, "--circle-key", files("k.key", CIRCLE_KEY), check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    report = orsena.verify_wav(open(sealed, "rb").read(), orsena.Trust.for_circle(CIRCLE_KEY))
    assert orsena.decide(report.check) == orsena.Verdict.VERIFIED
    public = orsena.seal(wav, seed=SEED)
    report = orsena.verify_wav(public, orsena.Trust.for_speaker(PUBLIC))
    assert orsena.decide(report.check) == orsena.Verdict.VERIFIED


@pytest.mark.parametrize("kwargs, error, words", [
    (dict(), TypeError, "exactly one"),
    (dict(seed=SEED, circle_key=CIRCLE_KEY), TypeError, "exactly one"),
    (dict(seed=SEED, key_id=3), TypeError, "key_id goes with circle_key"),
    (dict(circle_key=CIRCLE_KEY[:31]), orsena.OrsenaError, "^circle_key must be 32 bytes, got 31$"),
    (dict(seed=SEED + b"x"), orsena.OrsenaError, "^seed must be 32 bytes, got 33$"),
])
def test_seal_refuses(kwargs, error, words):
    with pytest.raises(error, match=words):
        orsena.seal(make_wav(), **kwargs)


def test_a_sealed_recording_is_sealed_again_only_when_asked(files):
    sealed = orsena.seal(make_wav(), circle_key=CIRCLE_KEY, key_id=0x1234)
    with pytest.raises(orsena.AlreadySealed, match=r"circle mode, key id 0x00001234 \(4660\)") as e:
        orsena.seal(sealed, seed=SEED)
    assert (e.value.mode, e.value.key_id) == ("circle", 0x1234)
    out = files.dir / "again.wav"
    with pytest.raises(orsena.AlreadySealed):
        orsena.seal_file(files("sealed.wav", sealed), out, seed=SEED)
    assert not out.exists()
    resealed = orsena.seal(sealed, seed=SEED, replace_seal=True)
    assert orsena.verify(resealed, pinned_public_keys=[PUBLIC]).verdict == orsena.Verdict.VERIFIED


def with_chunks(wav, *chunks):
    """`wav` with `chunks` (id, body) between its fmt and data chunks."""
    at = wav.index(b"data")
    extra = b"".join(cid + len(body).to_bytes(4, "little") + body + b"\0" * (len(body) & 1)
                     for cid, body in chunks)
    area = wav[12:at] + extra + wav[at:]
    return b"RIFF" + (len(area) + 4).to_bytes(4, "little") + b"WAVE" + area


@needs_tool
def test_seal_file_in_small_pieces_gives_the_tools_bytes(files, monkeypatch):
    # Read a few bytes at a time, so that the chunk headers take several steps and the audio many
    # calls, around chunks that are kept and copied as they are.
    monkeypatch.setattr(orsena._safe, "_HEAD", 16)
    monkeypatch.setattr(orsena._safe, "_AUDIO_PIECE", 3000)
    wav = with_chunks(make_wav(3 * 16000 + 7), (b"LIST", b"INFOISFT\3\0\0\0ab\0"),
                      (b"junk", bytes(range(256)) * 400))
    for extra, python in [((), {}), (("--chunk-frames", "999"), dict(chunk_frames=999))]:
        expected = tool_seal(files, wav, "--circle-key", CIRCLE_KEY, *extra)
        out = files.dir / "by_python.wav"
        orsena.seal_file(files("in.wav", wav), out, circle_key=CIRCLE_KEY, created_unix=CREATED,
                         overwrite=True, **python)
        assert out.read_bytes() == expected
        assert orsena.seal(wav, circle_key=CIRCLE_KEY, created_unix=CREATED, **python) == expected


def test_a_sealed_file_is_replaced_only_when_asked_and_named_in_the_librarys_words(files):
    wav = make_wav()
    sealed = orsena.seal(wav, seed=SEED, created_unix=CREATED)
    resealed = orsena.seal(wav, circle_key=CIRCLE_KEY, created_unix=CREATED)
    out = files.dir / "again.wav"
    orsena.seal_file(files("sealed.wav", sealed), out, circle_key=CIRCLE_KEY,
                     created_unix=CREATED, replace_seal=True)
    assert out.read_bytes() == resealed
    assert orsena.seal(sealed, circle_key=CIRCLE_KEY, created_unix=CREATED,
                       replace_seal=True) == resealed
    # A seal chunk that is no manifest: refused all the same, with neither mode nor key id.
    broken = with_chunks(wav, (b"ORSN", b"not a manifest"))
    for call in (lambda: orsena.seal(broken, seed=SEED),
                 lambda: orsena.seal_file(files("broken.wav", broken), files.dir / "b.wav",
                                          seed=SEED)):
        with pytest.raises(orsena.AlreadySealed) as e:
            call()
        assert str(e.value) == ("already carries a seal chunk that is malformed; "
                                "replace_seal=True replaces it")
        assert (e.value.mode, e.value.key_id) == (None, None)
    assert not (files.dir / "b.wav").exists()


def test_seal_file_leaves_nothing_behind(files):
    folder = files.dir
    with pytest.raises(orsena.OrsenaError):
        orsena.seal_file(files("text.wav", b"RIFF, but not a WAV file"), folder / "o.wav",
                         seed=SEED)
    existing = files("taken.wav", b"keep me")
    with pytest.raises(FileExistsError):
        orsena.seal_file(files("in.wav", make_wav()), existing, seed=SEED)
    assert open(existing, "rb").read() == b"keep me"
    assert sorted(os.listdir(folder)) == ["in.wav", "taken.wav", "text.wav"]
    with pytest.raises(IsADirectoryError):
        orsena.verify_file(folder)


@pytest.mark.parametrize("wrong, code", [
    ("orsena.seal(b'', seed='a text, not bytes')", "arg-type"),
    ("orsena.verify_file('a.wav', circle_keys=[('key', 1)])", "list-item"),
    ("orsena.verify_wav(b'', orsena.Contact(True, False))", "arg-type"),
    ("orsena.seal_wav(b'', orsena.SealMode.CIRCLE, b'', '0', 0, 0, 1)", "arg-type"),
    ("v: bytes = orsena.verify(b'').verdict", "assignment"),
])
def test_mypy_catches_a_wrong_type_in_a_program(tmp_path, wrong, code):
    pytest.importorskip("mypy")
    program = tmp_path / "app.py"
    program.write_text("import orsena\n"
                       "ok: orsena.Verification = orsena.verify(b'', pinned_public_keys=[b''])\n"
                       f"{wrong}\n")
    env = dict(os.environ)
    here = os.path.dirname(os.path.dirname(os.path.abspath(orsena.__file__)))
    if "-packages" not in here:
        env["MYPYPATH"] = here
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           str(program)], capture_output=True, text=True, env=env, cwd=tmp_path)
    errors = [line for line in done.stdout.splitlines() if line.startswith("app.py:")]
    assert len(errors) == 1 and errors[0].startswith("app.py:3: error: "), done.stdout
    assert errors[0].endswith(f"[{code}]"), done.stdout


@pytest.mark.parametrize("size", [4096, 17 << 20], ids=["small", "read in pieces"])
@pytest.mark.parametrize("change", ["shrunk", "grown"])
def test_a_file_that_changes_while_it_is_read_is_refused(tmp_path, size, change):
    path = tmp_path / "changing.wav"
    with open(path, "wb") as f:
        f.truncate(size)
    fd = os.open(path, os.O_RDONLY)
    try:
        contents = orsena._runtime.FileContents(fd)
        os.truncate(path, size // 2 if change == "shrunk" else size + 1)
        with pytest.raises(orsena.FileChanged):
            orsena.verify_wav(contents, orsena.Trust())
    finally:
        os.close(fd)


@pytest.mark.parametrize("call", ["verify_file", "seal_file"])
@pytest.mark.parametrize("change", ["shrunk", "grown"])
def test_a_file_that_changes_while_its_audio_is_read_is_refused(files, monkeypatch, call, change):
    # Where no lease is had (another user's file, a file system without leases), only the file's
    # size and time stamps tell, for a file that grows as for one that shrinks.
    monkeypatch.delattr(orsena._safe.fcntl, "F_SETLEASE")
    monkeypatch.setattr(orsena._safe, "_AUDIO_PIECE", 3000)
    path = files("changing.wav", orsena.seal(make_wav(), circle_key=CIRCLE_KEY, chunk_frames=1000))
    size = os.path.getsize(path)
    real = orsena._runtime._read_range
    pieces = []

    def changing(*args):
        if len(pieces) == 1:
            os.truncate(path, size // 2 if change == "shrunk" else size + 2)
        pieces.append(args)
        return real(*args)

    monkeypatch.setattr(orsena._runtime, "_read_range", changing)
    with pytest.raises(orsena.FileChanged):
        if call == "verify_file":
            orsena.verify_file(path, circle_keys=[CIRCLE_KEY])
        else:
            orsena.seal_file(path, files.dir / "out.wav", seed=SEED, replace_seal=True,
                             chunk_frames=1000)
    assert 1 < len(pieces) < 32  # refused once it changed, not read to its end
    assert not (files.dir / "out.wav").exists()


@pytest.mark.parametrize("call", ["verify_file", "seal_file"])
def test_a_fifo_is_refused_not_waited_on(tmp_path, call):
    # Opening a FIFO for reading waits for a writer; the file functions must refuse it at once.
    fifo = tmp_path / "recording.wav"
    os.mkfifo(fifo)
    outcome = []

    def run():
        try:
            if call == "verify_file":
                orsena.verify_file(fifo)
            else:
                orsena.seal_file(fifo, tmp_path / "out.wav", seed=SEED)
        except OSError as e:
            outcome.append(e)

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(10)
    if thread.is_alive():
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))  # lets the waiting open go
        thread.join(10)
        pytest.fail(f"{call} waited on a FIFO")
    assert len(outcome) == 1 and "not a regular file" in str(outcome[0]), outcome
    assert sorted(os.listdir(tmp_path)) == ["recording.wav"]


@pytest.mark.parametrize("recording, umask, existing, want", [
    (0o600, 0o022, None, 0o600),
    (0o644, 0o022, None, 0o644),
    (0o666, 0o027, None, 0o640),
    (0o666, 0o000, None, 0o666),
    (0o644, 0o022, 0o600, 0o600),  # replacing never loosens
    (0o600, 0o022, 0o644, 0o600),
], ids=["private", "readable", "umask 027", "umask 000", "over a private file", "over a shared one"])
def test_seal_file_takes_the_recordings_bits_under_the_umask_as_the_tool_does(
        files, recording, umask, existing, want):
    src = files("in.wav", make_wav())
    os.chmod(src, recording)
    out = files.dir / "out.wav"
    if existing is not None:
        out.write_bytes(b"old")
        os.chmod(out, existing)
    old = os.umask(umask)
    try:
        orsena.seal_file(src, out, seed=SEED, overwrite=existing is not None)
    finally:
        os.umask(old)
    assert oct(os.stat(out).st_mode & 0o777) == oct(want)
    assert sorted(os.listdir(files.dir)) == ["in.wav", "out.wav"]


def test_seal_file_replaces_no_link(files):
    target = files("target.wav", b"keep me")
    link = files.dir / "link.wav"
    os.symlink(target, link)
    with pytest.raises(OSError, match="not a regular file, and is not replaced"):
        orsena.seal_file(files("in.wav", make_wav()), link, seed=SEED, overwrite=True)
    assert os.path.islink(link) and open(target, "rb").read() == b"keep me"


# A run of seal_file killed at a step (`at`: os.fsync, the sealed file complete but not yet named,
# or os.replace, the moment a replacing file has a name beside the output), with or without
# unnamed temporary files.
KILLED = """
import os, signal, sys
import orsena
sig, at, tmpfile = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
if not tmpfile:
    del os.O_TMPFILE
real = getattr(os, at)
def killed(*args):
    os.kill(os.getpid(), sig)
setattr(os, at, killed)
orsena.seal_file(sys.argv[4], sys.argv[5], seed=bytes(range(32)), overwrite=True)
"""


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
@pytest.mark.parametrize("at, tmpfile, left", [
    ("fsync", True, False),
    ("fsync", False, True),
    ("replace", True, True),
], ids=["unnamed, while writing", "named, while writing", "unnamed, while replacing"])
def test_seal_file_killed_leaves_nothing_that_outlives_the_next_run(files, sig, at, tmpfile, left):
    src = files("in.wav", make_wav())
    out = files("out.wav", b"old")
    done = subprocess.run([PYTHON, "-c", KILLED, str(int(sig)), at, "1" if tmpfile else "0",
                           src, out], capture_output=True)
    assert done.returncode == -sig, done.stderr
    assert open(out, "rb").read() == b"old"
    names = sorted(os.listdir(files.dir))
    if not left:
        assert names == ["in.wav", "out.wav"]
    else:
        # Where a name was unavoidable, it says whose it is; the next run removes it.
        assert len(names) == 3 and names[0].startswith(".orsena-") and names[0].endswith(".tmp")
        orsena.seal_file(src, files.dir / "next.wav", seed=SEED)
        assert sorted(os.listdir(files.dir)) == ["in.wav", "next.wav", "out.wav"]


# Switches a file between two tamperings through a shared mapping, so that it is never intact,
# keeping its size and time stamps, until the file named second is removed.
FLIPPER = """
import mmap, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
m = mmap.mmap(fd, 0)
os.close(fd)
a, b = 44 + 100, len(m) - 200
m[a] ^= 1
open(sys.argv[2], "w").close()
while os.path.exists(sys.argv[2]):
    m[b] ^= 1; m[a] ^= 1
    time.sleep(0.0001)
    m[a] ^= 1; m[b] ^= 1
"""


def test_a_file_a_writer_holds_or_opens_is_refused(files, monkeypatch):
    sealed = orsena.seal(make_wav(), circle_key=CIRCLE_KEY)
    path = files("mapped.wav", sealed)
    flag = files.dir / "flipping"
    flipper = subprocess.Popen([PYTHON, "-c", FLIPPER, path, str(flag)])
    try:
        while not flag.exists():
            time.sleep(0.01)
        for _ in range(20):
            with pytest.raises(orsena.FileChanged, match="open for writing"):
                orsena.verify_file(path, circle_keys=[CIRCLE_KEY])
        with pytest.raises(orsena.FileChanged, match="open for writing"):
            orsena.seal_file(path, files.dir / "out.wav", seed=SEED, replace_seal=True)
    finally:
        flag.unlink()
        flipper.wait()
    assert not (files.dir / "out.wav").exists()

    # Opened for writing while it is read: the lease is broken (a writer that would not wait is
    # told so), and the file refused.
    path = files("opened.wav", sealed)
    real = orsena._safe._verification

    def opened_meanwhile(*args):
        with pytest.raises(BlockingIOError):
            os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        return real(*args)

    monkeypatch.setattr(orsena._safe, "_verification", opened_meanwhile)
    with pytest.raises(orsena.FileChanged, match="opened for writing while it was read"):
        orsena.verify_file(path, circle_keys=[CIRCLE_KEY])
    monkeypatch.undo()
    assert orsena.verify_file(path, circle_keys=[CIRCLE_KEY]).verdict == orsena.Verdict.VERIFIED
    os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))  # the lease is gone with the call
