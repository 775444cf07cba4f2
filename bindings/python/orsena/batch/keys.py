"""The keys and contact options of a run, read and checked in the client exactly as `orsena verify`
reads and checks its own, so that the same arguments are refused with the same words."""

from __future__ import annotations

import os
import stat
import string
from dataclasses import dataclass, field
from typing import Optional

KEY_SIZE = 32
HEX_SIZE = 2 * KEY_SIZE  # a key written as hex digits
_HEX_DIGITS = frozenset(string.hexdigits.encode())


class Refused(Exception):
    """A key or option the tool would refuse, in the tool's words: `why` and what it concerns (the
    command, or a key file)."""

    def __init__(self, why: str, what: str = "verify") -> None:
        super().__init__(why)
        self.why, self.what = why, what


@dataclass(frozen=True)
class CircleKey:
    key: bytes = field(repr=False)
    key_id: int


@dataclass(frozen=True)
class Keys:
    """What the person verifying trusts: circle keys with the ids they answer to, pinned public
    keys, and what they know of the speaker (with neither flag, not a known contact). Its text never
    shows a circle key."""

    circle_keys: tuple[CircleKey, ...] = ()
    pins: tuple[bytes, ...] = ()
    always_seals: bool = False
    strict: bool = False

    def __repr__(self) -> str:
        ids = ", ".join(f"0x{c.key_id:08x}" for c in self.circle_keys)
        return f"Keys(circle key ids [{ids}], {len(self.pins)} pinned public keys)"


def _wrong_size(held: str) -> Refused:
    return Refused("a key file holds exactly 32 bytes, 64 hex digits and an optional line feed, "
                   f"or the two lines orsena keygen writes; this one holds {held}")


def read_key_file(path: str, warn) -> bytes:
    """The key in a key file: 32 raw bytes, or 64 hex digits and an optional line feed. Like the
    tool, reads one byte more than the longest key file, so a longer file or a device that never
    ends is told from a key, and warns (through `warn`) when other users can read the file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as e:
        raise Refused(e.strerror) from None
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise Refused("is a directory")
        if stat.S_ISREG(st.st_mode) and st.st_size not in (KEY_SIZE, HEX_SIZE, HEX_SIZE + 1):
            raise _wrong_size(f"{st.st_size} bytes")
        held = bytearray()
        while len(held) < HEX_SIZE + 2:
            try:
                piece = os.read(fd, HEX_SIZE + 2 - len(held))
            except InterruptedError:
                continue
            except OSError as e:
                raise Refused(e.strerror) from None
            if not piece:
                break
            held += piece
    finally:
        os.close(fd)
    try:
        key = _key(held)
    finally:
        held[:] = bytes(len(held))
    if stat.S_ISREG(st.st_mode) and st.st_mode & 0o077:
        warn(path, f"other users can access this key file (mode {st.st_mode & 0o7777:04o}); "
                   f"make it private with: chmod 600 {path}")
    return key


def _key(held: bytearray) -> bytes:
    if len(held) == KEY_SIZE:
        return bytes(held)
    if len(held) == HEX_SIZE or (len(held) == HEX_SIZE + 1 and held[-1:] == b"\n"):
        if not all(c in _HEX_DIGITS for c in held[:HEX_SIZE]):
            raise Refused("a key file of 64 characters holds a key as hex digits, and these are "
                          "not all hex")
        return bytes.fromhex(held[:HEX_SIZE].decode("ascii"))
    raise _wrong_size("more" if len(held) > HEX_SIZE + 1 else f"{len(held)} bytes")


def parse_pin(text: str) -> bytes:
    if len(text) == 2 * KEY_SIZE and all(c in string.hexdigits for c in text):
        return bytes.fromhex(text)
    raise Refused("--pin takes a speaker public key, as 64 hex digits (as orsena pubkey prints "
                  f"it) or a public key file (NAME.pub); {text} is neither")


def parse_key_id(text: str) -> int:
    """0x and up to 8 hex digits, or a decimal number below 2^32, as the tool takes them."""
    value: Optional[int] = None
    if text[:2] in ("0x", "0X"):
        digits = text[2:]
        if 0 < len(digits) <= 8 and all(c in string.hexdigits for c in digits):
            value = int(digits, 16)
    elif 0 < len(text) <= 20 and all(c in string.digits for c in text):
        value = int(text) if int(text) < 2**32 else None
    if value is None:
        raise Refused("--key-id takes a key id, 0x and up to 8 hex digits (0x27df8c06) or a "
                        f"decimal number below 2^32, not {text}")
    return value
