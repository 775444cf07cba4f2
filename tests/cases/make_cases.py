"""The cases every binding is held to: recordings, keys and contacts made with the orsena tool,
each verified by the tool, whose JSON line is the expected outcome. The tests of each language
read cases.json and verify every case through their own layer; any difference from the tool's
line is a rule that language keeps a copy of.

    python3 tests/cases/make_cases.py ORSENA_TOOL OUT_DIR

Writes OUT_DIR/cases.json: a list of {name, file, seal (a detached seal's file, only in the
cases that check against one), circle_keys: [{key_file, key_id}], pins: [hex],
contacts: [{name, public_key (hex) | key_file, key_id, always_seals, strict}], claimed,
always_seals, strict, expected: the tool's JSON line}. Key files are the tool's own (typed, as
keygen writes them), so reading them is part of what each language is held to. Also
OUT_DIR/seal_cases.json: a list of {name, file, circle (else a seed), key_file, key_id,
chunk_frames, replace, created_unix, expected: {sealed: the tool's sealed file} or {refused: the
words of the tool's refusal of a sealed file}}. And OUT_DIR/contacts.tool, a contacts file made
by `orsena contacts add`, with OUT_DIR/contacts_tool.json: {file, contacts: [{name, public_key
(hex) | key_file, key_id, always_seals, strict}] as added}, which
each language reads through the library.
"""

from __future__ import annotations

import json
import math
import os
import struct
import subprocess
import sys


def wav(frames: int, rate: int, channels: int = 1) -> bytes:
    samples = [int(8000 * math.sin(2 * math.pi * 220 * (i // channels) / rate))
               for i in range(frames * channels)]
    data = struct.pack(f"<{len(samples)}h", *samples)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def edited(path: str, frame: int, channels: int = 1) -> None:
    """One bit of one sample changed, in place."""
    with open(path, "r+b") as f:
        raw = f.read()
        at = raw.index(b"data") + 8 + 2 * channels * frame
        f.seek(at)
        f.write(bytes([raw[at] ^ 1]))


def main(tool: str, out: str) -> int:
    os.makedirs(out, exist_ok=True)

    def run(*args: str, check: bool = True) -> subprocess.CompletedProcess[str]:
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(out, "no-config"))
        return subprocess.run([tool, *args], capture_output=True, text=True, check=check, env=env)

    def at(name: str) -> str:
        return os.path.join(out, name)

    for name in ("a.key", "b.key", "family.key", "alice.seed", "alice.pub", "bob.seed", "bob.pub"):
        if os.path.exists(at(name)):
            os.unlink(at(name))
    run("keygen", "--circle", "-o", at("a.key"))
    run("keygen", "--circle", "-o", at("b.key"))
    run("keygen", "--circle", "-o", at("family.key"))
    run("keygen", "-o", at("alice.seed"))
    run("keygen", "-o", at("bob.seed"))
    alice = run("pubkey", at("alice.seed")).stdout.split("public key:")[1].split()[0]
    bob = run("pubkey", at("bob.seed")).stdout.split("public key:")[1].split()[0]

    with open(at("plain.wav"), "wb") as f:
        f.write(wav(3 * 16000 + 500, 16000))
    with open(at("odd.wav"), "wb") as f:
        f.write(wav(3 * 2001, 2000))

    def seal(src: str, dst: str, *key: str) -> str:
        if os.path.exists(at(dst)):
            os.unlink(at(dst))
        run("seal", at(src), "-o", at(dst), "--created", "1766052000", *key)
        return dst

    seal("plain.wav", "by_b_id7.wav", "--circle-key", at("b.key"), "--key-id", "7")
    seal("plain.wav", "by_family.wav", "--circle-key", at("family.key"))
    seal("plain.wav", "by_alice.wav", "--seed", at("alice.seed"))
    seal("plain.wav", "by_alice_edited.wav", "--seed", at("alice.seed"))
    edited(at("by_alice_edited.wav"), 16000 + 7)
    seal("odd.wav", "odd_edited.wav", "--circle-key", at("b.key"), "--chunk-frames", "2001")
    edited(at("odd_edited.wav"), 2001 + 3)

    # Detached seals: the recording left as it was, the seal beside it; a copy whose seal chunk
    # an editor dropped, and one also edited, checked against it.
    def detached(src: str, dst: str, *key: str) -> str:
        if os.path.exists(at(dst)):
            os.unlink(at(dst))
        run("seal", at(src), "--detached", "-o", at(dst), "--created", "1766052000", *key)
        return dst

    detached("plain.wav", "plain.wav.orsn", "--circle-key", at("b.key"), "--key-id", "7")
    with open(at("plain_edited.wav"), "wb") as f:
        f.write(wav(3 * 16000 + 500, 16000))
    edited(at("plain_edited.wav"), 2 * 16000 + 11)

    # Excerpts: chunks of a sealed recording with the proof of where they came from, as cut;
    # one edited, one cut from an excerpt, one whose proof is cut short.
    def cut(src: str, dst: str, *args: str) -> str:
        if os.path.exists(at(dst)):
            os.unlink(at(dst))
        run("cut", at(src), "-o", at(dst), *args)
        return dst

    cut("by_alice.wav", "clip.wav", "--from", "1", "--to", "3")
    cut("by_alice.wav", "clip_edited.wav", "--from", "1", "--to", "3")
    edited(at("clip_edited.wav"), 16000 + 5)
    cut("clip.wav", "clip_of_clip.wav", "--from", "1", "--to", "2")
    cut("plain.wav", "clip_detached.wav", "--from", "2", "--to", "3", "--seal", at("plain.wav.orsn"))
    with open(at("clip.wav"), "rb") as f:
        raw = bytearray(f.read())
    proof = raw.rindex(b"ORSX", 0, len(raw) - 8) + 8  # the proof's body, after its chunk header
    raw[proof + 16] ^= 0x40  # the low byte of the seal's length: a proof cut short
    with open(at("clip_short_proof.wav"), "wb") as f:
        f.write(raw)

    alice_c = {"name": "Alice", "public_key": alice, "always_seals": True, "strict": False}
    strict_alice = dict(alice_c, strict=True)
    bob_c = {"name": "Bob", "public_key": bob, "always_seals": False, "strict": False}
    family_c = {"name": "Family", "key_file": "family.key", "always_seals": False, "strict": False}
    cases = [
        # name, file, circle keys (file, id), pins, contacts, --from, --always-seals, --strict
        ("B's seal under A then B, both id 7", "by_b_id7.wav", [("a.key", 7), ("b.key", 7)], [], [], None, False, False),
        ("B's seal under B then A, both id 7", "by_b_id7.wav", [("b.key", 7), ("a.key", 7)], [], [], None, False, False),
        ("B's seal under A alone, id 7", "by_b_id7.wav", [("a.key", 7)], [], [], None, False, False),
        ("B's seal under B at its own id", "by_b_id7.wav", [("b.key", None)], [], [], None, False, False),
        ("a chunk of 2001 frames at 2000 Hz, changed", "odd_edited.wav", [("b.key", None)], [], [], None, False, False),
        ("Alice's seal, pinned after Bob", "by_alice.wav", [], [bob, alice], [], None, False, False),
        ("Alice's seal, not pinned", "by_alice.wav", [("a.key", None)], [bob], [], None, False, False),
        ("Alice's seal, edited, pinned", "by_alice_edited.wav", [], [alice], [], None, False, False),
        ("Alice's seal, a contact", "by_alice.wav", [], [], [alice_c, bob_c], None, False, False),
        ("Alice's seal said to be Bob's", "by_alice.wav", [], [], [alice_c, bob_c], "Bob", False, False),
        ("Alice's seal said to be Bob's, who always seals", "by_alice.wav", [], [], [alice_c, dict(bob_c, always_seals=True)], "Bob", False, False),
        ("no seal, said to be Alice's, who always seals", "plain.wav", [], [], [alice_c], "Alice", False, False),
        ("no seal, said to be Alice's, strictly", "plain.wav", [], [], [strict_alice], "Alice", False, False),
        ("no seal, always-seals and strict given", "plain.wav", [], [], [], None, True, True),
        ("the circle Family's seal", "by_family.wav", [], [], [family_c, alice_c], None, False, False),
        ("the circle Family's seal with its key given too", "by_family.wav", [("family.key", None)], [], [family_c], None, False, False),
    ]
    # Cases with a detached seal: name, file, seal file, then as above.
    sealed_apart = [
        ("a recording checked against its detached seal", "plain.wav", "plain.wav.orsn", [("b.key", 7)], [], [], None, False, False),
        ("an edited copy checked against the detached seal", "plain_edited.wav", "plain.wav.orsn", [("b.key", 7)], [], [], None, False, False),
        ("a detached seal under a key not given", "plain.wav", "plain.wav.orsn", [("a.key", 7)], [], [], None, False, False),
        ("an excerpt, pinned", "clip.wav", None, [], [alice], [], None, False, False),
        ("an excerpt from a contact", "clip.wav", None, [], [], [alice_c, bob_c], None, False, False),
        ("an excerpt, edited", "clip_edited.wav", None, [], [alice], [], None, False, False),
        ("an excerpt of an excerpt", "clip_of_clip.wav", None, [], [alice], [], None, False, False),
        ("an excerpt of a recording sealed apart", "clip_detached.wav", None, [("b.key", 7)], [], [], None, False, False),
        ("an excerpt whose proof is cut short", "clip_short_proof.wav", None, [], [alice], [], None, False, False),
    ]
    cases = [(c[0], c[1], None, *c[2:]) for c in cases] + sealed_apart
    table = []
    for name, file, seal_file, circles, pins, contacts, claimed, always, strict in cases:
        args = ["verify", "--json", at(file)]
        if seal_file:
            args += ["--seal", at(seal_file)]
        for key_file, key_id in circles:
            args += ["--circle-key", at(key_file)] + (["--key-id", str(key_id)] if key_id is not None else [])
        for p in pins:
            args += ["--pin", p]
        book = at("contacts." + str(len(table)))
        lines = []
        for c in contacts:
            options = ",".join(o for o, on in (("always-seals", c["always_seals"]), ("strict", c["strict"])) if on)
            where = f'speaker {c["public_key"]}' if "public_key" in c else f'circle {at(c["key_file"])}'
            lines.append(f'"{c["name"]}" {where} {options}'.rstrip())
        with open(book, "w") as f:
            f.write("".join(line + "\n" for line in lines))
        args += ["--contacts", book]
        if claimed:
            args += ["--from", claimed]
        if always:
            args.append("--always-seals")
        if strict:
            args.append("--strict")
        line = run(*args, check=False).stdout
        expected = json.loads(line)
        expected.pop("file")
        table.append({"name": name, "file": file, **({"seal": seal_file} if seal_file else {}),
                      "circle_keys": [{"key_file": k, "key_id": i} for k, i in circles],
                      "pins": pins, "contacts": contacts, "claimed": claimed,
                      "always_seals": always, "strict": strict, "expected": expected})
    with open(at("cases.json"), "w") as f:
        json.dump(table, f, indent=1)

    # Sealing: each row sealed by the tool, its expected outcome the sealed file the tool wrote,
    # or the words of its refusal of a sealed file (each language then says how it replaces).
    sealings = [
        # name, file, key option, key file, --key-id, --chunk-frames, --replace-seal
        ("a circle seal, the tool's defaults", "plain.wav", "--circle-key", "family.key", None, None, False),
        ("a circle seal under id 7 in chunks of 2001 frames", "odd.wav", "--circle-key", "b.key", 7, 2001, False),
        ("a public seal at 2000 Hz, one-second chunks", "odd.wav", "--seed", "alice.seed", None, None, False),
        ("Alice's sealed file, sealed again", "by_alice.wav", "--circle-key", "family.key", None, None, False),
        ("B's sealed file, its seal replaced by Alice's", "by_b_id7.wav", "--seed", "alice.seed", None, None, True),
    ]
    seal_table = []
    for i, (name, file, option, key_file, key_id, frames, replace) in enumerate(sealings):
        sealed = f"sealed.{i}.wav"
        if os.path.exists(at(sealed)):
            os.unlink(at(sealed))
        args = ["seal", at(file), "-o", at(sealed), "--created", "1766052000", option, at(key_file)]
        args += ["--key-id", str(key_id)] if key_id is not None else []
        args += ["--chunk-frames", str(frames)] if frames is not None else []
        args += ["--replace-seal"] if replace else []
        done = run(*args, check=False)
        if done.returncode == 0:
            expected = {"sealed": sealed}
        else:
            # "orsena: FILE: WORDS; --replace-seal replaces it"
            expected = {"refused": done.stderr.split(": ", 2)[2].split("; --replace-seal")[0]}
        seal_table.append({"name": name, "file": file, "circle": option == "--circle-key",
                           "key_file": key_file, "key_id": key_id, "chunk_frames": frames,
                           "replace": replace, "created_unix": 1766052000, "expected": expected})
    with open(at("seal_cases.json"), "w") as f:
        json.dump(seal_table, f, indent=1)

    # A contacts file as the tool writes it: a speaker, a circle under an id of its own, and a
    # circle under its key's.
    book = at("contacts.tool")
    if os.path.exists(book):
        os.unlink(book)
    added = [
        {"name": "Alice", "public_key": alice, "key_id": None, "always_seals": True, "strict": False},
        {"name": "the family", "key_file": "family.key", "key_id": 7, "always_seals": True, "strict": True},
        {"name": "B", "key_file": "b.key", "key_id": None, "always_seals": False, "strict": False},
    ]
    for c in added:
        args = ["contacts", "add", c["name"], "--contacts", book]
        args += ["--pin", c["public_key"]] if "public_key" in c else ["--circle-key", at(c["key_file"])]
        args += ["--key-id", str(c["key_id"])] if c["key_id"] is not None else []
        args += ["--always-seals"] if c["always_seals"] else []
        args += ["--strict"] if c["strict"] else []
        run(*args)
    with open(at("contacts_tool.json"), "w") as f:
        json.dump({"file": "contacts.tool", "contacts": added}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
