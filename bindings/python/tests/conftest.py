"""Recordings and keys for the binding's tests, made here rather than read from files."""

import io
import math
import os
import struct
import sys
import wave

SEED = bytes(range(32))  # the RFC 8032 test seed 00 01 .. 1f; a fixture, never a key to use
CIRCLE_KEY = bytes(range(0x40, 0x60))
RATE = 16000


def make_wav(frames: int = 2 * RATE, channels: int = 1) -> bytes:
    """A 16-bit PCM WAV file holding a 220 Hz tone."""
    samples = [int(8000 * math.sin(2 * math.pi * 220 * (i // channels) / RATE))
               for i in range(frames * channels)]
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack(f"<{len(samples)}h", *samples))
    return out.getvalue()


def tamper(wav: bytes, frame: int) -> bytes:
    """The file with one bit of one sample (mono) changed."""
    at = 12
    while wav[at : at + 4] != b"data":
        at += 8 + struct.unpack_from("<I", wav, at + 4)[0]
        at += at & 1
    edited = bytearray(wav)
    edited[at + 8 + 2 * frame] ^= 0x01
    return bytes(edited)


# The interpreter a test starts again in a process of its own: this one, or, where it runs
# emulated and cannot be started by its path (an aarch64 interpreter under qemu-user), the
# command that starts it, which the run names in ORSENA_TEST_PYTHON.
PYTHON = os.environ.get("ORSENA_TEST_PYTHON") or sys.executable
