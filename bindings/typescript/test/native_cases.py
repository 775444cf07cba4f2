"""Cases for the comparison of the WebAssembly module with the native library: WAV files, keys
and arguments (the test vectors' keys on the recording in tests/data, and random ones from a
fixed seed), each with what the native library makes of them through its Python binding.

    python3 native_cases.py OUT.json      (ORSENA_FFI_LIBRARY and PYTHONPATH name the native build)
"""

import base64
import dataclasses
import enum
import hashlib
import json
import os
import random
import struct
import sys

import orsena

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "..")


def wav_file(rate, channels, frames, rng, extra_chunk=False, bits=16):
    audio = rng.randbytes(frames * channels * bits // 8)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
    if extra_chunk:
        note = b"INFOICMT" + struct.pack("<I", 5) + b"hello\0"
        body += b"LIST" + struct.pack("<I", len(note)) + note
    body += b"data" + struct.pack("<I", len(audio)) + audio + (b"\0" if len(audio) % 2 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def plain(value):
    if isinstance(value, enum.Enum):
        return value.name
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def report(r):
    # Keys as the TypeScript binding names the fields; 64-bit numbers as text.
    out = {}
    for f in dataclasses.fields(r):
        head, *rest = f.name.split("_")
        name = head + "".join(p.capitalize() for p in rest)
        v = getattr(r, f.name)
        out[name] = str(v) if f.name in ("created_unix", "n_frames") and v is not None else plain(v)
    return out


def outcome(call):
    try:
        return {"report": report(call())}
    except orsena.OrsenaError as e:
        return {"error": type(e).__name__, "reason": e.reason}


def case(name, wav, mode, key, key_id, created, counter, chunk_frames, other_key):
    entry = {"name": name, "wav": base64.b64encode(wav).decode(), "mode": mode.name, "key": key.hex(),
             "otherKey": other_key.hex(), "keyId": key_id, "createdUnix": str(created), "counter": counter,
             "chunkFrames": chunk_frames}
    try:
        sealed = orsena.seal_wav(wav, mode, key, key_id, created, counter, chunk_frames)
    except orsena.OrsenaError as e:
        entry["sealError"] = [type(e).__name__, e.reason]
        return entry
    entry["sealedSha256"] = hashlib.sha256(sealed).hexdigest()

    def trust(k):
        if mode == orsena.SealMode.CIRCLE:
            return orsena.Trust(circle_key=k, circle_key_id=key_id)
        return orsena.Trust(pinned_public_key=orsena.public_key(k))

    entry["verify"] = outcome(lambda: orsena.verify_wav(sealed, trust(key)))
    entry["verifyOtherKey"] = outcome(lambda: orsena.verify_wav(sealed, trust(other_key)))
    entry["verifyUnsealed"] = outcome(lambda: orsena.verify_wav(wav, trust(key)))
    # One bit of one sample, in the middle of the audio.
    data = sealed.index(b"data") + 8
    (audio_len,) = struct.unpack("<I", sealed[data - 4 : data])
    if audio_len > 0:
        entry["flipAt"] = data + audio_len // 2
        edited = bytearray(sealed)
        edited[entry["flipAt"]] ^= 0x01
        entry["verifyFlipped"] = outcome(lambda: orsena.verify_wav(bytes(edited), trust(key)))
    return entry


def main(out_path):
    rng = random.Random(20261219)
    voice = open(os.path.join(ROOT, "tests", "data", "voice_16k.wav"), "rb").read()
    circle = open(os.path.join(ROOT, "tests", "data", "example_circle.key"), "rb").read()
    vectors = json.load(open(os.path.join(ROOT, "tests", "data", "rfc8032_ed25519.json")))["tests"]
    cases = [case(f"voice, public, {v['name']}", voice, orsena.SealMode.PUBLIC, bytes.fromhex(v["secret_key"]),
                  0, 1766052000, i, 16000, circle) for i, v in enumerate(vectors)]
    cases.append(case("voice, circle, example key", voice, orsena.SealMode.CIRCLE, circle,
                      orsena.circle_key_id(circle), 1766052000, 7, 4000, rng.randbytes(32)))
    for i in range(24):
        rate = rng.choice([8000, 16000, 22050, 44100, 48000])
        channels = rng.choice([1, 2])
        frames = rng.choice([0, 1, rng.randrange(1, 3000), rng.randrange(3000, 60000)])
        wav = wav_file(rate, channels, frames, rng, extra_chunk=rng.random() < 0.5)
        mode = rng.choice(list(orsena.SealMode))
        cases.append(case(f"random {i}: {rate} Hz, {channels} ch, {frames} frames, {mode.name}", wav, mode,
                          rng.randbytes(32), rng.randrange(2**32), rng.randrange(2**64), rng.randrange(2**32),
                          rng.choice([1, rng.randrange(1, 5000), rate]), rng.randbytes(32)))
    # Files that cannot be sealed: 24-bit, and a truncated header.
    cases.append(case("24-bit", wav_file(16000, 1, 100, rng, bits=24), orsena.SealMode.PUBLIC,
                      rng.randbytes(32), 0, 0, 0, 16000, rng.randbytes(32)))
    cases.append(case("cut short", voice[:30], orsena.SealMode.CIRCLE, circle, 0, 0, 0, 16000, rng.randbytes(32)))
    with open(out_path, "w") as f:
        json.dump(cases, f)


if __name__ == "__main__":
    main(sys.argv[1])
