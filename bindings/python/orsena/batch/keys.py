"""The keys and contact options of a run, read and checked in the client exactly as `orsena verify`
reads and checks its own, so that the same arguments are refused with the same words."""

from __future__ import annotations

import os
import stat
import string
from dataclasses import dataclass, field
from typing import Optional

KEY_SIZE = 32


class Refused(Exception):
    """A key or option the tool would refuse; the message is the tool's."""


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


def read_key_file(path: str, warn) -> bytes:
    """The 32 bytes of a key file. Like the tool, reads one byte more than a key holds, so a longer
    file or a device that never ends is told from a key, and warns (through `warn`) when other
    users can read the file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as e:
        raise Refused(e.strerror) from None
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise Refused("is a directory")
        if stat.S_ISREG(st.st_mode) and st.st_size != KEY_SIZE:
            raise Refused(f"a key file holds exactly 32 bytes, this one holds {st.st_size}")
        held = bytearray()
        while len(held) < KEY_SIZE + 1:
            try:
                piece = os.read(fd, KEY_SIZE + 1 - len(held))
            except InterruptedError:
                continue
            except OSError as e:
                raise Refused(e.strerror) from None
            if not piece:
                break
            held += piece
    finally:
        os.close(fd)
    if len(held) != KEY_SIZE:
        raise Refused("a key file holds exactly 32 bytes, this one holds "
                        + ("more" if len(held) > KEY_SIZE else str(len(held))))
    if stat.S_ISREG(st.st_mode) and st.st_mode & 0o077:
        warn(path, f"other users can access this key file (mode {st.st_mode & 0o7777:04o}); "
                   f"make it private with: chmod 600 {path}")
    return bytes(held)


def parse_pin(text: str) -> bytes:
    if len(text) == 2 * KEY_SIZE and all(c in string.hexdigits for c in text):
        return bytes.fromhex(text)
    raise Refused("--pin takes a public key of 32 bytes in hex (64 digits)")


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
